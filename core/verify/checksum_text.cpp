/*
 * Prepares a checksum file for parsing in two steps: decodedChecksumText makes UTF-8 of the bytes
 * or refuses them, and checksumLinesOf cuts that text into numbered lines and decides which of
 * them count. The lines are views into the text handed to checksumLinesOf, so the caller must keep
 * it alive and unchanged while they are used.
 */
#include "core/verify/checksum_text.h"

#include "core/base/text_format.h"

#include <cstdint>

namespace velkor {

namespace {

// Writes one code point as one to four bytes, with six bits in each byte after the first: U+20AC
// gives e2 82 ac. Surrogates are not checked for here; fromUtf16 keeps them out.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Windows tools (PowerShell's Get-FileHash > file, Notepad's "Unicode") write UTF-16.
std::optional<std::string> fromUtf16(std::string_view bytes, bool bigEndian) {
    // A unit is two bytes, and the even size is what lets unit read bytes[i + 1].
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        // A low surrogate without a high one before it.
        if (code >= 0xdc00 && code < 0xe000)
            return std::nullopt;
        if (code >= 0xd800 && code < 0xdc00) {
            // A high surrogate needs its low half, so four bytes must be left from i on.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xdc00 || low >= 0xe000)
                return std::nullopt;
            // Each half carries ten bits, counted from 0x10000: d83d de00 gives 0x10000 + 0xf400 +
            // 0x200 = 0x1f600. The extra step of i then passes the low half.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        if (code == 0)
            return std::nullopt;
        appendUtf8(out, code);
    }
    return out;
}

} // namespace

std::optional<std::string> decodedChecksumText(std::string_view bytes, std::string& whyNot) {
    std::optional<std::string> text;
    if (bytes.starts_with("\xef\xbb\xbf"))
        text = std::string(bytes.substr(3));
    else if (bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff"))
        text = fromUtf16(bytes.substr(2), bytes[0] == '\xfe');
    else
        text = std::string(bytes);
    // A zero byte marks binary data. UTF-16 without its mark fails here too, since its ASCII
    // letters bring zero bytes.
    if (!text || text->find('\0') != std::string::npos) {
        whyNot = "not a text file";
        return std::nullopt;
    }
    return text;
}

ChecksumLines checksumLinesOf(std::string_view text) {
    enum class Where { Before, Headers, Signed, Signature, After };
    ChecksumLines result;
    // If the header stands anywhere in the text, nothing counts until a line that holds just the
    // header. Otherwise the whole text is read as Signed and the PGP tests there stay off.
    const bool signedFile = text.find("-----BEGIN PGP SIGNED MESSAGE-----") != std::string_view::npos;
    Where where = signedFile ? Where::Before : Where::Signed;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a break ends with the text; a break at the very end adds no empty
        // line.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // For comparisons only: the stored line keeps its blanks, which may belong to a name.
        const std::string_view bare = trimmed(line);
        switch (where) {
        case Where::Before:
        case Where::After:
            // Only Before can open the signed text, so a second signed message further down goes
            // to outside.
            if (where == Where::Before && bare == "-----BEGIN PGP SIGNED MESSAGE-----") {
                where = Where::Headers;
                result.clearSigned = true;
            } else if (!bare.empty()) {
                result.outside.push_back({number, line});
            }
            break;
        case Where::Headers:
            // "Hash: SHA256" and the like, up to the blank line that opens the text.
            if (bare.empty())
                where = Where::Signed;
            break;
        case Where::Signed:
            if (signedFile && bare == "-----BEGIN PGP SIGNATURE-----") {
                where = Where::Signature;
                break;
            }
            if (signedFile && line.starts_with("- "))
                line.remove_prefix(2);
            result.lines.push_back({number, line});
            break;
        case Where::Signature:
            if (bare == "-----END PGP SIGNATURE-----")
                where = Where::After;
            break;
        }
    }
    return result;
}

} // namespace velkor
