#include "core/verify/verification_plan.h"

#include "core/base/file_identity.h"
#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/verify/implanted_md5.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velkor {

PlannedVerification planVerification(const std::vector<std::string>& inputs, const std::string& outputPath,
                                     const std::vector<std::string>& checksumFiles,
                                     const std::string& imageName) {
    PlannedVerification planned;
    std::vector<std::optional<FileIdentity>> inputIds;
    for (const std::string& input : inputs)
        inputIds.push_back(identityOf(input));
    const std::string outputName = fileNameOf(outputPath);

    for (const std::string& file : checksumFiles) {
        std::string whyNot;
        const auto list = readChecksumList(file, whyNot);
        const std::string shown = displayName(file);
        if (!list) {
            planned.notices.push_back(shown + ": " + whyNot);
            continue;
        }
        for (const std::string& problem : list->problems)
            planned.notices.push_back(shown + ": " + problem);
        const std::string folder = folderOf(file);
        for (const ChecksumEntry& entry : list->entries) {
            const std::string source = fileNameOf(file) + ", line " + std::to_string(entry.line);
            const auto named = identityOf(folder + entry.name);
            std::optional<std::size_t> input;
            for (std::size_t i = 0; i < inputs.size() && named && !input; ++i) {
                if (inputIds[i] == named)
                    input = i;
            }
            if (input) {
                planned.plan.digests.push_back({input, entry.kind, entry.hex, source});
                planned.lines.push_back(std::string(digestName(entry.kind)) + " of " +
                                        displayName(fileNameOf(inputs[*input])) + ", from " + source);
            } else if (entry.name == outputName || (!imageName.empty() && entry.name == imageName)) {
                planned.plan.digests.push_back({std::nullopt, entry.kind, entry.hex, source});
                planned.lines.push_back(std::string(digestName(entry.kind)) + " of the image, from " +
                                        source);
            }
        }
    }
    return planned;
}

PlannedVerification planJoinVerification(const std::vector<std::string>& inputs,
                                         const std::string& outputPath, const std::string& mainFile,
                                         const std::vector<std::string>& given,
                                         const std::vector<DigestKind>& outputDigests) {
    const std::string folder =
        folderOf(mainFile.empty() ? (inputs.empty() ? std::string() : inputs.front()) : mainFile);
    const std::string imageName = mainFile.empty() ? std::string() : baseNameOf(mainFile) + ".iso";
    std::vector<std::string> files = checksumFilesIn(folder);
    for (const std::string& file : given) {
        const auto same = std::find_if(files.begin(), files.end(), [&](const std::string& found) {
            return identityOf(found) && identityOf(found) == identityOf(file);
        });
        if (same == files.end())
            files.push_back(file);
    }
    PlannedVerification planned = planVerification(inputs, outputPath, files, imageName);
    if (auto implanted = implantedMd5Of(inputs)) {
        planned.lines.push_back(implanted->unreadable.empty()
                                    ? "MD5 of the image, implanted in it"
                                    : "MD5 of the image, implanted in it, which cannot be read: " +
                                          implanted->unreadable);
        planned.plan.implanted = std::move(implanted);
    }
    planned.plan.outputDigests = outputDigests;
    return planned;
}

std::optional<std::string> verifyImageFile(const std::string& path, const VerificationPlan& plan,
                                           std::vector<std::string>& verified) {
    // Nothing to compare the bytes with: reading a 4 GiB image for nothing would take minutes.
    if (plan.empty()) {
        verified.clear();
        return std::nullopt;
    }
    JoinVerifier verifier(plan);
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return displayName(path) + ": " + errorText(errno);
    const int error = readPieces(fd.get(), 1 << 20, [&verifier](const char* data, std::size_t size) {
        verifier.feed(reinterpret_cast<const unsigned char*>(data), size);
        return !verifier.failedSoFar();
    });
    if (error != 0)
        return displayName(path) + ": " + errorText(error);
    if (auto mismatch = verifier.endOutput())
        return displayName(path) + ": " + mismatch->reason;
    verified = verifier.verified();
    return std::nullopt;
}

std::string verifiedLine(const std::vector<std::string>& verified) {
    std::string line;
    for (const std::string& what : verified)
        line += (line.empty() ? "verified: " : ", ") + what;
    return line;
}

} // namespace velkor
