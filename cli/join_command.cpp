#include "cli/join_command.h"

#include "cli/join_session.h"
#include "core/file_identity.h"
#include "core/gi_parts.h"
#include "core/image_check.h"
#include "core/implanted_md5.h"
#include "core/output_target.h"
#include "core/path_names.h"
#include "core/text_format.h"
#include "core/verification_plan.h"

#include "core/posix_file.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::cli {

namespace {

std::string bytesText(std::int64_t bytes) {
    return byteCountText(bytes, ",");
}

// Why an input that ProbeFileSize rejected cannot be joined.
std::string whyNotAFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "no such file" : errorText(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a file";
    return "cannot be read as a file";
}

struct Inputs final {
    std::vector<std::string> files;
    std::vector<std::int64_t> sizes;
    // What the join must find again when it opens each file.
    std::vector<std::optional<FileStamp>> stamps;
    std::int64_t total = 0;
};

std::optional<Inputs> measureInputs(std::vector<std::string> files) {
    Inputs inputs;
    for (const auto& file : files) {
        const std::int64_t size = ProbeFileSize(file);
        if (size < 0) {
            complain(displayName(file) + ": " + whyNotAFile(file));
            return std::nullopt;
        }
        // A pipe would block the join in its open, and a device has no size to copy.
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            complain(displayName(file) + ": not a regular file");
            return std::nullopt;
        }
        inputs.stamps.push_back(stampOf(st));
        inputs.sizes.push_back(inputs.stamps.back()->size);
        inputs.total += inputs.sizes.back();
    }
    inputs.files = std::move(files);
    return inputs;
}

void listDryRun(const Inputs& inputs, const std::string& output) {
    std::size_t widest = 0;
    for (auto size : inputs.sizes)
        widest = std::max(widest, groupThousands(size, ",").size());
    widest = std::max(widest, groupThousands(inputs.total, ",").size());
    auto rightAligned = [widest](std::int64_t bytes) {
        const std::string figure = groupThousands(bytes, ",");
        return std::string(widest - figure.size(), ' ') + figure;
    };
    for (std::size_t i = 0; i < inputs.files.size(); ++i)
        say(rightAligned(inputs.sizes[i]) + "  " + displayName(inputs.files[i]));
    struct stat st {};
    const bool exists = ::lstat(output.c_str(), &st) == 0;
    say(rightAligned(inputs.total) + "  total of " + std::to_string(inputs.files.size()) + " files, to " +
        displayName(output) + (exists ? " (it exists: joining needs --force)" : ""));
}

// What the dry run says about the image the inputs make; nothing for one it does not recognise, which is
// joined as any other file.
std::optional<std::string> dryRunImageLine(const ImageVerdict& verdict) {
    if (verdict.state == Completeness::NotRecognised)
        return std::nullopt;
    std::string line = verdict.state == Completeness::CannotCheck
                           ? "cannot check the image: " + verdict.reason
                           : verdictText(verdict, ",");
    if (!joinsUnasked(verdict))
        line += " (joining needs --allow-short)";
    return line;
}

// Why the image the inputs make is not joined unasked: the verdict, and what it means for the inputs.
std::string imageRefusalText(const ImageVerdict& verdict, const char* kind) {
    if (verdict.state == Completeness::CannotCheck)
        return "cannot check the image: " + verdict.reason + "; use --allow-short to join it anyway";
    return std::string("the ") + kind + " hold " + bytesText(verdict.heldBytes) + ": " +
           verdictText(verdict, ",") + "; " + verdictConsequence(verdict, kind) +
           "; use --allow-short to join it anyway";
}

// Every refusal that can be decided before anything is written; true when the join may go on.
bool outputAccepted(const Inputs& inputs, const std::string& output, const JoinRequest& request) {
    std::string folder = folderOf(output);
    if (folder.empty())
        folder = ".";
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
        complain(displayName(output) + ": the output's folder " + displayName(folder) + " does not exist");
        return false;
    }

    // Said before the free space, which a read-only place would also report as short.
    if (::access(folder.c_str(), W_OK) != 0 && errno == EROFS) {
        complain(displayName(output) + ": the output's folder " + displayName(folder) +
                 " is on a read-only file system");
        return false;
    }

    // Before the existence check: replacing this output would destroy an input, --force or not.
    if (const auto same = inputThatIsOutput(inputs.files, output)) {
        complain(displayName(inputs.files[*same]) + ": this input is the output file " + displayName(output));
        return false;
    }

    struct stat existing {};
    const bool exists = ::lstat(output.c_str(), &existing) == 0;
    struct stat target {};
    if (exists && ::stat(output.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        complain(displayName(output) + ": is a folder, not a file");
        return false;
    }
    if (exists && !request.force) {
        complain(displayName(output) + ": already exists (use --force to replace it)");
        return false;
    }

    // The file being replaced stays whole until the new one is, so it gives no space back.
    const std::int64_t freeBytes = freeBytesForOutput(output);
    if (spaceLooksShort(freeBytes, inputs.total) && !request.ignoreSpace) {
        if (freeBytes < 0)
            complain(displayName(output) + ": the free space of its volume cannot be measured; " +
                     bytesText(inputs.total) + " are needed (use --ignore-space to go on)");
        else
            complain(displayName(output) + ": not enough free space: " + bytesText(inputs.total) +
                     " needed, " + bytesText(freeBytes) + " available (use --ignore-space to go on)");
        return false;
    }
    return true;
}

// What the join verifies; none when a checksum file the user gave cannot be used. What could not be used
// in the files found beside the set is said and passed over.
std::optional<PlannedVerification> verificationFor(const Inputs& inputs, const std::string& output,
                                                   const JoinRequest& request) {
    for (const std::string& file : request.verifyFiles) {
        std::string whyNot;
        if (!readChecksumList(file, whyNot)) {
            complain(displayName(file) + ": " + whyNot);
            return std::nullopt;
        }
    }
    std::vector<DigestKind> digests;
    if (request.printSha256)
        digests.push_back(DigestKind::Sha256);
    if (request.printMd5)
        digests.push_back(DigestKind::Md5);
    PlannedVerification planned =
        planJoinVerification(inputs.files, output, request.mainFile, request.verifyFiles, digests);
    for (const std::string& notice : planned.notices)
        complain(notice);
    return planned;
}

} // namespace

namespace {
// The first failed write to standard output, kept for the verdict at the end.
int stdoutError = 0;
} // namespace

void complain(const std::string& text) {
    std::fprintf(stderr, "velkor-join: %s\n", text.c_str());
}

void say(const std::string& line) {
    if ((std::fputs(line.c_str(), stdout) == EOF || std::fputc('\n', stdout) == EOF) && stdoutError == 0)
        stdoutError = errno;
}

int withOutputChecked(int exitCode) {
    if (std::fflush(stdout) != 0 && stdoutError == 0)
        stdoutError = errno;
    if (stdoutError == 0 && std::ferror(stdout))
        stdoutError = EIO;
    if (stdoutError != 0)
        complain("cannot write to standard output: " + errorText(stdoutError));
    // Unbuffered: a failed line has already failed, and there is nowhere left to say so.
    const bool stderrFailed = std::fflush(stderr) != 0 || std::ferror(stderr);
    if ((stdoutError != 0 || stderrFailed) && exitCode == Joined)
        return Refused;
    return exitCode;
}

int runJoinCommand(const JoinRequest& request) {
    std::vector<std::string> files = request.files;
    std::string output = request.output;
    if (!request.mainFile.empty()) {
        PartSet parts = FindGiParts(request.mainFile);
        // The set found ends at the first missing number; parts past it would be left out silently.
        const GapSearch gap = partBeyondGap(request.mainFile, parts.partCount());
        if (gap.beyond) {
            complain(displayName(partFileName(request.mainFile, parts.partCount() + 1)) +
                     ": this part is missing, but " + displayName(*gap.beyond) +
                     " exists; the image would be incomplete");
            return Refused;
        }
        if (parts.partCount() == 0) {
            const auto mainFile = mainFileOfPart(request.mainFile);
            complain(displayName(request.mainFile) + ": no data parts found (looked for " +
                     displayName(partFileName(request.mainFile, 1)) + ")" +
                     (mainFile ? "; this is a data part: give its main file " + displayName(*mainFile)
                               : std::string()));
            return Refused;
        }
        if (gap.probedUpTo) {
            const std::string folder = folderOf(request.mainFile);
            complain(displayName(folder.empty() ? std::string(".") : folder) +
                     ": the folder cannot be listed (" + gap.whyNotListed +
                     "); parts past the last one found were looked for by name up to " +
                     displayName(fileNameOf(partFileName(request.mainFile, *gap.probedUpTo))) + " only");
        }
        files = std::move(parts.files);
        if (output.empty())
            output = defaultOutputPath(request.mainFile);
    }

    // "-o DIR/" puts the image in that folder under the name it would have had, as cp does.
    if (namesAFolder(output))
        output = outputInFolder(output, request.mainFile.empty() ? files.front() : request.mainFile);

    const auto inputs = measureInputs(std::move(files));
    if (!inputs)
        return Refused;
    const char* inputKind = request.mainFile.empty() ? "files" : "parts";
    // A check that cannot run is said and refused like a short image: silence would pass a short one.
    const ImageVerdict image = judgeImage(inspectImage(inputs->files), inputs->total);
    if (request.dryRun) {
        listDryRun(*inputs, output);
        if (const auto verification = verificationFor(*inputs, output, request)) {
            for (const std::string& line : verification->lines)
                say("verify: " + line);
        }
        if (const auto line = dryRunImageLine(image))
            say(*line);
        return Joined;
    }
    if (!joinsUnasked(image) && !request.allowShort) {
        complain((request.mainFile.empty() ? inputs->files.front() : request.mainFile) + ": " +
                 imageRefusalText(image, inputKind));
        return Refused;
    }
    if (!outputAccepted(*inputs, output, request))
        return Refused;
    const auto verification = verificationFor(*inputs, output, request);
    if (!verification)
        return Refused;

    SessionOptions options;
    options.showProgress = !request.quiet && ::isatty(STDERR_FILENO);
    options.quiet = request.quiet;
    options.priority = request.priority;
    options.replaceExisting = request.force;
    options.inputKind = inputKind;
    options.totalSize = inputs->total;
    options.verification = verification->plan;
    return runJoinSession(inputs->files, inputs->stamps, output, options);
}

int runCheckCommand(const std::string& image) {
    const auto measured = measureInputs({image});
    if (!measured)
        return Refused;
    const ImageVerdict verdict = judgeImage(inspectImage(measured->files), measured->total);
    const std::string text = verdictText(verdict, ",");
    if (verdict.state == Completeness::CannotCheck) {
        complain(text);
        return Refused;
    }
    if (verdict.state != Completeness::Complete) {
        complain(displayName(image) + ": " + text);
        return Refused;
    }
    say(displayName(image) + ": " + text);
    // Complete is the length; the checksum files beside it and an implanted MD5 speak for the content.
    PlannedVerification planned = planVerification({}, image, checksumFilesIn(folderOf(image)));
    for (const std::string& notice : planned.notices)
        complain(notice);
    planned.plan.implanted = implantedMd5Of({image});
    std::vector<std::string> verified;
    if (const auto mismatch = verifyImageFile(image, planned.plan, verified)) {
        complain(*mismatch);
        return Refused;
    }
    if (!verified.empty())
        say(displayName(image) + ": " + verifiedLine(verified));
    return Joined;
}

} // namespace velkor::cli
