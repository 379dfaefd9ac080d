#include "core/file_identity.h"

#include <sys/stat.h>

namespace velkor {

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& outputPath) {
    const auto output = identityOf(outputPath);
    if (!output)
        return std::nullopt;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (identityOf(inputs[i]) == output)
            return i;
    }
    return std::nullopt;
}

} // namespace velkor
