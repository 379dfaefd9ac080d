#include "core/join/output_target.h"

#include "core/base/file_identity.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velkor {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder one level up, by the text alone; empty at the top ("/" or ".").
std::string parentFolder(const std::string& folder) {
    if (folder == "/" || folder == ".")
        return {};
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return withoutTrailingSlashes(folder.substr(0, slash));
}

// Whatever the case of its letters: a filesystem that folds case (FAT) takes it for the incomplete file.
bool namedAsIncompleteFile(const std::string& path) {
    return lowerAscii(fileNameOf(path)).ends_with(PartSuffix);
}

} // namespace

bool isReadOnlyFile(const std::string& path, const struct stat& st) {
    // Root may write anything: a file that no one may write was made read-only all the same, as rm asks.
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

std::string defaultOutputPath(std::string_view mainPath) {
    return folderOf(mainPath) + baseNameOf(mainPath) + ".iso";
}

bool namesAFolder(std::string_view output) {
    const std::string name = fileNameOf(output);
    return !output.empty() && (name.empty() || name == "." || name == "..");
}

std::string outputInFolder(std::string_view folder, std::string_view firstInput) {
    std::string path(folder);
    if (!path.ends_with('/'))
        path += '/';
    // disc.iso.001 gives disc.iso, not disc.iso.iso.
    const std::string base = baseNameOf(firstInput);
    return path + (lowerAscii(base).ends_with(".iso") ? base : base + ".iso");
}

std::string withIsoExtension(std::string_view chosen) {
    const std::string name = fileNameOf(chosen);
    if (name.empty() || name.find('.') != std::string::npos)
        return std::string(chosen);
    return std::string(chosen) + ".iso";
}

std::int64_t freeBytesForOutput(const std::string& outputPath) {
    std::string folder = withoutTrailingSlashes(openableFolder(folderOf(outputPath)));
    for (; !folder.empty(); folder = parentFolder(folder)) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            // Only a folder that is not there yet sends us further up; anything else is unmeasurable.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return -1;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        struct statvfs vfs {};
        if (::statvfs(folder.c_str(), &vfs) != 0)
            return -1;
        constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
        const unsigned long long blocks = vfs.f_bavail;
        const unsigned long long blockSize = vfs.f_frsize;
        if (blockSize != 0 && blocks > most / blockSize)
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(blocks * blockSize);
    }
    return -1;
}

bool spaceLooksShort(std::int64_t freeBytes, std::int64_t totalSize) {
    return freeBytes < totalSize;
}

std::optional<FileFailure> resolveOutputPath(std::string& outputPath, ExistingOutput existing) {
    auto keptForIncompleteFiles = [&] {
        return FileFailure{outputPath, "this name is kept for the incomplete file of a join; choose another "
                                       "output name"};
    };
    if (namedAsIncompleteFile(outputPath))
        return keptForIncompleteFiles();
    struct stat st {};
    if (::lstat(outputPath.c_str(), &st) != 0) {
        // A missing folder is reported when the part file cannot be created in it.
        if (errno == ENOENT)
            return std::nullopt;
        return FileFailure{outputPath, errorText(errno)};
    }
    if (S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(outputPath.c_str(), nullptr);
        if (resolved == nullptr)
            return FileFailure{outputPath, errno == ENOENT ? "is a link to a file that does not exist"
                                                           : errorText(errno)};
        outputPath = resolved;
        std::free(resolved);
        if (namedAsIncompleteFile(outputPath))
            return keptForIncompleteFiles();
        if (::lstat(outputPath.c_str(), &st) != 0)
            return FileFailure{outputPath, errorText(errno)};
    }
    if (S_ISDIR(st.st_mode))
        return FileFailure{outputPath, IsAFolderReason};
    if (!S_ISREG(st.st_mode))
        return FileFailure{outputPath, "is not a regular file"};
    if (existing == ExistingOutput::Refuse)
        return FileFailure{outputPath, "the file already exists"};
    // The rename would replace it all the same; a file its owner made read-only is left alone.
    if (isReadOnlyFile(outputPath, st))
        return FileFailure{outputPath, ReadOnlyFileReason};
    if (::access(outputPath.c_str(), W_OK) != 0 && errno != EACCES)
        return FileFailure{outputPath, errorText(errno)};
    return std::nullopt;
}

bool OutputDecision::has(OutputProblem problem) const {
    return std::find(problems.begin(), problems.end(), problem) != problems.end();
}

std::optional<OutputProblem> OutputDecision::refusal(bool replace, bool ignoreSpace) const {
    for (const OutputProblem problem : problems) {
        if (problem == OutputProblem::Exists && replace)
            continue;
        if ((problem == OutputProblem::SpaceShort || problem == OutputProblem::SpaceUnmeasurable) &&
            ignoreSpace)
            continue;
        return problem;
    }
    return std::nullopt;
}

OutputDecision decideOutput(const std::vector<std::string>& inputs, std::int64_t totalSize,
                            const std::string& outputPath) {
    OutputDecision decision;
    decision.path = outputPath;
    decision.folder = folderOf(outputPath);
    if (decision.folder.empty())
        decision.folder = ".";
    decision.neededBytes = totalSize;
    auto found = [&](OutputProblem problem) { decision.problems.push_back(problem); };

    struct stat folderStat {};
    if (::stat(decision.folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        found(OutputProblem::FolderMissing);
    // Said before the free space, which a read-only place would also report as short.
    else if (::access(decision.folder.c_str(), W_OK) != 0 && errno == EROFS)
        found(OutputProblem::ReadOnlyFolder);

    decision.inputIsOutput = inputThatIsOutput(inputs, outputPath);
    if (decision.inputIsOutput)
        found(OutputProblem::InputIsOutput);

    struct stat existing {};
    if (::lstat(outputPath.c_str(), &existing) == 0) {
        struct stat target {};
        const bool reached = ::stat(outputPath.c_str(), &target) == 0;
        const bool folder = reached && S_ISDIR(target.st_mode);
        found(folder ? OutputProblem::IsAFolder : OutputProblem::Exists);
        if (reached && isReadOnlyFile(outputPath, target))
            found(OutputProblem::ReadOnlyFile);
    }

    // The file being replaced stays whole until the new one is, so it gives no space back.
    decision.freeBytes = freeBytesForOutput(outputPath);
    if (spaceLooksShort(decision.freeBytes, totalSize))
        found(decision.freeBytes < 0 ? OutputProblem::SpaceUnmeasurable : OutputProblem::SpaceShort);
    return decision;
}

std::string outputPathFor(const std::string& given, const std::string& mainFile,
                          const std::vector<std::string>& inputs) {
    std::string output = given.empty() && !mainFile.empty() ? defaultOutputPath(mainFile) : given;
    // "-o DIR/" puts the image in that folder under the name it would have had, as cp does.
    if (namesAFolder(output) && (!mainFile.empty() || !inputs.empty()))
        output = outputInFolder(output, mainFile.empty() ? inputs.front() : mainFile);
    return output;
}

std::optional<FileFailure> inputIsOutputRefusal(const std::vector<std::string>& inputs,
                                                const std::string& outputPath) {
    if (const auto same = inputThatIsOutput(inputs, outputPath))
        return FileFailure{inputs[*same], "this input is the output file itself"};
    return std::nullopt;
}

} // namespace velkor
