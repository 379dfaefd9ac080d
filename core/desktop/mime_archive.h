#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// One leaf of a MIME archive (.mht), its body decoded from its transfer encoding. Texts are the archive's
// own bytes: header values are read as UTF-8 by whoever shows them.
struct MimePart final {
    // Lower case, without parameters: "text/html", "image/png".
    std::string type;
    std::string charset;
    std::string location;
    // Without its angle brackets.
    std::string contentId;
    std::string body;
};

struct MimeArchive final {
    std::string subject;
    std::vector<MimePart> parts;
};

// Reads a MIME archive, nested multiparts included, or a lone MIME entity. The bytes come from a file
// anyone may have made, so every length and marker is checked; a damaged archive gives the reason. The
// reason is ASCII but for an unknown encoding's name, which is given byte for byte as the archive has it.
std::optional<std::string> readMimeArchive(std::string_view bytes, MimeArchive& archive);

} // namespace velkor
