/*
 * Turns the bytes of a MIME message into a subject and a flat list of decoded parts. Each entity
 * is cut into headers and body; a multipart body is cut at its boundary lines and its pieces go
 * through the same steps recursively, while any other body is decoded and appended to the list.
 * Until that decoding, bodies are views into the caller's bytes, so nested levels copy nothing.
 * Helpers that return an optional string use it for failure: a value is a sentence fragment saying
 * what is wrong, an empty optional means success.
 */
#include "core/desktop/mime_archive.h"

#include "core/base/text_format.h"

#include <map>

namespace velkor {

namespace {

// Bounds the recursion of readEntity, so a hostile or broken message cannot exhaust the stack.
constexpr int MaxNesting = 8;
constexpr std::size_t MaxBoundaryLength = 70;
constexpr auto npos = std::string_view::npos;

struct Entity final {
    // The transparent comparator lets header() look up a string_view without building a string.
    std::map<std::string, std::string, std::less<>> headers; // names in lower case
    // Not owned: points into the bytes given to splitEntity, which must outlive the entity.
    std::string_view body;

    // `name` must be in lower case to match. The fallback stands in for an absent header only; one
    // that is present but empty yields an empty string.
    std::string header(std::string_view name, std::string_view fallback = {}) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string(fallback) : found->second;
    }
};

// Blanks within a line, as header parameters and delimiter lines may carry them.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The end of the header: the first empty line, ended by LF or CRLF.
std::optional<Entity> splitEntity(std::string_view bytes) {
    // A repeated header replaces the earlier one, and folded lines after it extend the newer
    // value. Input that runs out before an empty line gives nothing, even when its headers were
    // readable.
    Entity entity;
    std::size_t lineStart = 0;
    std::string lastName; // the header a folded line continues, when there is one
    while (lineStart <= bytes.size()) {
        const std::size_t lineEnd = bytes.find('\n', lineStart);
        if (lineEnd == npos)
            return std::nullopt;
        std::string_view line = bytes.substr(lineStart, lineEnd - lineStart);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lineStart = lineEnd + 1;
        if (line.empty()) {
            entity.body = bytes.substr(lineStart);
            return entity;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !lastName.empty()) {
            // The line break and indentation of a fold shrink to one space, so a parameter on a
            // continuation line is found like one on the first.
            entity.headers[lastName].append(" ").append(trimmed(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == npos) {
            // Forgetting the name keeps a folded line after this one from being glued to an
            // earlier, unrelated header.
            lastName.clear();
            continue; // not a header line; what matters is checked where it is used
        }
        lastName = lowerAscii(trimmed(line.substr(0, colon)));
        entity.headers[lastName] = std::string(trimmed(line.substr(colon + 1)));
    }
    return std::nullopt;
}

std::string mediaType(std::string_view contentType) {
    // Without a ';' find gives npos, and substr then takes the whole value.
    return lowerAscii(trimmed(contentType.substr(0, contentType.find(';'))));
}

// A quoted parameter value from `i` (its opening quote) on; `i` ends at its closing quote, or at the end.
std::string quotedValue(std::string_view value, std::size_t& i) {
    std::string text;
    // A backslash makes the next character literal, so "a\"b" reads as a"b and the inner quote
    // does not end the value.
    for (++i; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}

// A parameter of a header value, quoted or not: boundary="----=_x"; charset=utf-8.
std::string parameter(std::string_view value, std::string_view wanted) {
    // `wanted` must be in lower case. An absent parameter and an empty one both come back as an
    // empty string.
    std::size_t i = value.find(';');
    while (i != npos && i < value.size()) {
        ++i;
        const std::size_t equals = value.find('=', i);
        if (equals == npos)
            return {};
        const std::string name = lowerAscii(trimmed(value.substr(i, equals - i)));
        i = equals + 1;
        while (i < value.size() && isBlank(value[i]))
            ++i;
        std::string text;
        if (i < value.size() && value[i] == '"') {
            text = quotedValue(value, i);
            // Searching from the closing quote on keeps a ';' inside the quotes from ending the
            // parameter: boundary="a;b" gives a;b.
            i = value.find(';', i);
        } else {
            const std::size_t end = value.find(';', i);
            text = std::string(trimmed(value.substr(i, end == npos ? npos : end - i)));
            i = end;
        }
        if (name == wanted)
            return text;
    }
    return {};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Lenient, as the rules advise: an '=' that starts no code stays as it is.
std::string fromQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // Blanks between '=' and the line break are tolerated and dropped with it. When no line
        // break follows, `i` has not moved, so the blanks are still copied as text.
        std::size_t next = i + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
            ++next;
        if (next < text.size() && (text[next] == '\n' || text[next] == '\r')) {
            if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n')
                ++next;
            // `next` is on the break's last character; the loop's own increment steps past it.
            i = next; // a soft line break
            continue;
        }
        if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "=3D" gives 3 * 16 + 13 = 61, the '=' character itself.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Line breaks and blanks are left out first. Padding may only end a text whose length is a multiple of
// four; bits left over after the last whole byte are dropped.
std::optional<std::string> fromBase64(std::string_view body) {
    std::string packed;
    packed.reserve(body.size());
    for (char c : body) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            packed += c;
    }
    std::string out;
    out.reserve(packed.size() / 4 * 3);
    unsigned bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const int value = base64Value(packed[i]);
        if (value < 0) {
            // '=' counts as padding only in the last place, or in the last but one when another
            // '=' follows. Anywhere else it is damage, like any foreign character.
            const bool padding = packed[i] == '=' && packed.size() % 4 == 0 &&
                                 (i + 1 == packed.size() || (i + 2 == packed.size() && packed[i + 1] == '='));
            if (!padding)
                return std::nullopt;
            break;
        }
        // Each character adds six bits, and a byte leaves as soon as eight are there. "TWE=" holds
        // 19, 22, 4: after two characters 12 bits give 'M' and leave 4, after the third 10 bits
        // give 'a' and leave 2, which are dropped.
        bits = (bits << 6) | static_cast<unsigned>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out += static_cast<char>(bits >> bitCount);
            // Clearing the bits already written keeps fewer than eight pending, so the next shift
            // cannot overflow.
            bits &= (1u << bitCount) - 1;
        }
    }
    return out;
}

std::optional<std::string> decodeBody(std::string_view encoding, std::string_view body,
                                      std::string& decoded) {
    const std::string name = lowerAscii(trimmed(encoding));
    // A missing header arrives as an empty name and means the body is taken unchanged.
    if (name.empty() || name == "7bit" || name == "8bit" || name == "binary") {
        decoded = std::string(body);
        return std::nullopt;
    }
    if (name == "quoted-printable") {
        decoded = fromQuotedPrintable(body);
        return std::nullopt;
    }
    if (name == "base64") {
        auto result = fromBase64(body);
        if (!result)
            return "a part's base64 text is damaged";
        decoded = std::move(*result);
        return std::nullopt;
    }
    return "a part uses the unknown encoding \"" + name + "\"";
}

bool isDelimiterLine(std::string_view line, std::string_view delimiter, bool& closing) {
    if (!line.starts_with(delimiter))
        return false;
    std::string_view rest = line.substr(delimiter.size());
    // `closing` means something only when the function returns true; a line such as "--b--x" sets
    // it and is still refused.
    closing = rest.starts_with("--");
    if (closing)
        rest.remove_prefix(2);
    // Only blanks may follow, so with boundary "b" the line "--bc" stays content. The '\r' of a
    // CRLF ending is still on the line and passes as a blank.
    for (char c : rest) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

// The bodies between the delimiter lines; the line break before a delimiter belongs to it.
std::optional<std::string> splitMultipart(std::string_view body, std::string_view boundary,
                                          std::vector<std::string_view>& parts) {
    const std::string delimiter = "--" + std::string(boundary);
    std::size_t lineStart = 0;
    // Unset until the first delimiter, so text before it belongs to no part; text after the
    // closing delimiter is never looked at.
    std::optional<std::size_t> partStart;
    while (lineStart < body.size()) {
        // npos is the largest size, so min turns a missing line break into the end of the body.
        const std::size_t lineEnd = std::min(body.find('\n', lineStart), body.size());
        const std::size_t next = lineEnd == body.size() ? lineEnd : lineEnd + 1;
        bool closing = false;
        if (isDelimiterLine(body.substr(lineStart, lineEnd - lineStart), delimiter, closing)) {
            if (partStart) {
                std::size_t partEnd = lineStart;
                // The comparisons with partStart keep two adjacent delimiter lines from giving a
                // negative length. In "--b\nX\r\n--b--" the part starts at 4, the delimiter at 7,
                // and stepping back over "\r\n" leaves 4 to 5, just "X".
                if (partEnd > *partStart && body[partEnd - 1] == '\n')
                    --partEnd;
                if (partEnd > *partStart && body[partEnd - 1] == '\r')
                    --partEnd;
                parts.push_back(body.substr(*partStart, partEnd - *partStart));
            }
            if (closing)
                return std::nullopt;
            partStart = next;
        }
        lineStart = next;
    }
    if (!partStart)
        return "its boundary marks no part";
    return "it ends before its last part does";
}

std::optional<std::string> readLeaf(const Entity& entity, const std::string& contentType,
                                    std::vector<MimePart>& parts) {
    MimePart part;
    part.type = mediaType(contentType);
    part.charset = lowerAscii(parameter(contentType, "charset"));
    part.location = entity.header("content-location");
    std::string id = entity.header("content-id");
    // Both tests together need two characters, so size() - 2 cannot wrap; "<>" becomes empty.
    if (id.starts_with('<') && id.ends_with('>'))
        id = id.substr(1, id.size() - 2);
    part.contentId = std::move(id);
    if (auto failure = decodeBody(entity.header("content-transfer-encoding"), entity.body, part.body))
        return failure;
    // Reached only after decoding succeeded, so a part that fails is not added.
    parts.push_back(std::move(part));
    return std::nullopt;
}

std::optional<std::string> readEntity(const Entity& entity, int depth, std::vector<MimePart>& parts) {
    const std::string contentType = entity.header("content-type", "text/plain");
    // Tested before the depth, so a leaf is accepted at a level where another multipart is
    // refused: multiparts open at depths 0 to 7, and one at depth 8 fails.
    if (!mediaType(contentType).starts_with("multipart/"))
        return readLeaf(entity, contentType, parts);
    if (depth >= MaxNesting)
        return "its parts are nested too deeply";
    const std::string boundary = parameter(contentType, "boundary");
    if (boundary.empty() || boundary.size() > MaxBoundaryLength)
        return "it has no valid boundary between its parts";
    std::vector<std::string_view> bodies;
    if (auto failure = splitMultipart(entity.body, boundary, bodies))
        return failure;
    // Going depth first lists the leaves in the order they stand in the message. The first failure
    // stops everything.
    for (const std::string_view body : bodies) {
        const std::optional<Entity> inner = splitEntity(body);
        if (!inner)
            return "a part has no end to its header";
        if (auto failure = readEntity(*inner, depth + 1, parts))
            return failure;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> readMimeArchive(std::string_view bytes, MimeArchive& archive) {
    const std::optional<Entity> top = splitEntity(bytes);
    // Inner parts may lack a content type and count as plain text, but the outermost entity must
    // name one; otherwise almost any text with an empty line would pass.
    if (!top || !top->headers.contains("content-type"))
        return "it is not a MIME archive";
    // Cleared only now, so input refused above leaves the caller's archive untouched. A later
    // failure leaves the subject and the parts read so far in it.
    archive = {};
    archive.subject = top->header("subject");
    return readEntity(*top, 0, archive.parts);
}

} // namespace velkor
