/*
 * Identifies files by what stat reports rather than by path, so links and other spellings lead to
 * the same file. An identity tells whether two paths are one file; a stamp adds size, times and
 * link count, for comparing a file with its earlier state.
 */
#include "core/file_identity.h"

namespace velkor {

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

FileStamp stampOf(const struct stat& st) {
    auto ns = [](const struct timespec& t) {
        // Widened before multiplying, so a narrower time_t cannot overflow: 2 s and 5 ns give
        // 2'000'000'005.
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FileStamp{FileIdentity{st.st_dev, st.st_ino}, static_cast<std::int64_t>(st.st_size),
                     ns(st.st_mtim), ns(st.st_ctim), static_cast<std::uint64_t>(st.st_nlink)};
}

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return stampOf(st);
}

std::string stampDifference(const FileStamp& listed, const FileStamp& now) {
    if (listed.identity != now.identity)
        return "this is no longer the file that was listed (it was replaced, moved or swapped for a link)";
    if (listed.size != now.size)
        return "the file changed after it was listed: " + std::to_string(listed.size) + " bytes then, " +
               std::to_string(now.size) + " now";
    // The change time also catches a same-size rewrite whose modification time was set back.
    if (listed.modifiedNs != now.modifiedNs || listed.changedNs != now.changedNs)
        return "the file was modified after it was listed";
    return {};
}

std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& outputPath) {
    const auto output = identityOf(outputPath);
    // Without this return, an input that cannot be looked up would match a missing output, as two
    // empty optionals compare equal.
    if (!output)
        return std::nullopt;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (identityOf(inputs[i]) == output)
            return i;
    }
    return std::nullopt;
}

} // namespace velkor
