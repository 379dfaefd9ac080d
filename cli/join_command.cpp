#include "cli/join_command.h"

#include "cli/join_session.h"
#include "core/file_identity.h"
#include "core/gi_parts.h"
#include "core/output_target.h"
#include "core/text_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::cli {

namespace {

std::string bytesText(std::int64_t bytes) {
    return groupThousands(bytes, ",") + " bytes";
}

// Why an input that ProbeFileSize rejected cannot be joined.
std::string whyNotAFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a file";
    return "cannot be read as a file";
}

struct Inputs final {
    std::vector<std::string> files;
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
};

std::optional<Inputs> measureInputs(std::vector<std::string> files) {
    Inputs inputs;
    for (const auto& file : files) {
        const std::int64_t size = ProbeFileSize(file);
        if (size < 0) {
            complain(file + ": " + whyNotAFile(file));
            return std::nullopt;
        }
        // A pipe would block the join in its open, and a device has no size to copy.
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            complain(file + ": not a regular file");
            return std::nullopt;
        }
        inputs.sizes.push_back(size);
        inputs.total += size;
    }
    inputs.files = std::move(files);
    return inputs;
}

void listDryRun(const Inputs& inputs, const std::string& output) {
    std::size_t widest = 0;
    for (auto size : inputs.sizes)
        widest = std::max(widest, groupThousands(size, ",").size());
    widest = std::max(widest, groupThousands(inputs.total, ",").size());
    for (std::size_t i = 0; i < inputs.files.size(); ++i)
        std::printf("%*s  %s\n", static_cast<int>(widest), groupThousands(inputs.sizes[i], ",").c_str(),
                    inputs.files[i].c_str());
    struct stat st {};
    const bool exists = ::lstat(output.c_str(), &st) == 0;
    std::printf("%*s  total of %zu files, to %s%s\n", static_cast<int>(widest),
                groupThousands(inputs.total, ",").c_str(), inputs.files.size(), output.c_str(),
                exists ? " (it exists: joining needs --force)" : "");
}

// Every refusal that can be decided before anything is written; true when the join may go on.
bool outputAccepted(const Inputs& inputs, const std::string& output, const JoinRequest& request) {
    std::string folder = folderOf(output);
    if (folder.empty())
        folder = ".";
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
        complain(output + ": the output's folder " + folder + " does not exist");
        return false;
    }

    // Said before the free space, which a read-only place would also report as short.
    if (::access(folder.c_str(), W_OK) != 0 && errno == EROFS) {
        complain(output + ": the output's folder " + folder + " is on a read-only file system");
        return false;
    }

    // Before the existence check: replacing this output would destroy an input, --force or not.
    if (const auto same = inputThatIsOutput(inputs.files, output)) {
        complain(inputs.files[*same] + ": this input is the output file " + output);
        return false;
    }

    struct stat existing {};
    const bool exists = ::lstat(output.c_str(), &existing) == 0;
    struct stat target {};
    if (exists && ::stat(output.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        complain(output + ": is a folder, not a file");
        return false;
    }
    if (exists && !request.force) {
        complain(output + ": already exists (use --force to replace it)");
        return false;
    }

    std::int64_t freeBytes = freeBytesForOutput(output);
    // The file being replaced gives its space back, unless another name keeps it alive.
    if (exists && freeBytes >= 0 && S_ISREG(existing.st_mode) && existing.st_nlink == 1)
        freeBytes += static_cast<std::int64_t>(existing.st_blocks) * 512;
    if (spaceLooksShort(freeBytes, inputs.total) && !request.ignoreSpace) {
        if (freeBytes < 0)
            complain(output + ": the free space of its volume cannot be measured; " +
                     bytesText(inputs.total) + " are needed (use --ignore-space to go on)");
        else
            complain(output + ": not enough free space: " + bytesText(inputs.total) + " needed, " +
                     bytesText(freeBytes) + " available (use --ignore-space to go on)");
        return false;
    }
    return true;
}

} // namespace

void complain(const std::string& text) {
    std::fprintf(stderr, "velkor-join: %s\n", text.c_str());
}

int runJoinCommand(const JoinRequest& request) {
    std::vector<std::string> files = request.files;
    std::string output = request.output;
    if (!request.mainFile.empty()) {
        PartSet parts = FindGiParts(request.mainFile);
        if (parts.partCount() == 0 && !partBeyondGap(request.mainFile, 0)) {
            complain(request.mainFile + ": no data parts found (looked for " +
                     partFileName(request.mainFile, 1) + ")");
            return Refused;
        }
        // The set found ends at the first missing number; parts past it would be left out silently.
        if (const auto beyond = partBeyondGap(request.mainFile, parts.partCount())) {
            complain(partFileName(request.mainFile, parts.partCount() + 1) + ": this part is missing, but " +
                     *beyond + " exists; the image would be incomplete");
            return Refused;
        }
        files = std::move(parts.files);
        if (output.empty())
            output = defaultOutputPath(request.mainFile);
    }

    const auto inputs = measureInputs(std::move(files));
    if (!inputs)
        return Refused;
    if (request.dryRun) {
        listDryRun(*inputs, output);
        return Joined;
    }
    if (!outputAccepted(*inputs, output, request))
        return Refused;

    SessionOptions options;
    options.showProgress = !request.quiet && ::isatty(STDERR_FILENO);
    options.priority = request.priority;
    options.replaceExisting = request.force;
    options.inputKind = request.mainFile.empty() ? "files" : "parts";
    options.totalSize = inputs->total;
    return runJoinSession(inputs->files, output, options);
}

} // namespace velkor::cli
