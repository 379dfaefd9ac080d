/*
 * Turns the bytes of a MIME message into a flat list of decoded leaf parts. readMimeArchive splits
 * off the top header and hands the entity to readEntity, which either decodes a leaf or cuts a
 * multipart body at its boundary, splits each piece into header and body, and calls itself on it.
 * Leaves are appended depth first, so they keep their order in the input. Functions that can fail
 * with a reason return it as text, and an empty optional means success; splitEntity is the
 * reverse, its empty optional meaning that no header end was found. The first failure ends the
 * whole reading.
 */
#include "Main/MimeArchive.h"

#include <QMap>

namespace velkor {

namespace {

// Counts multiparts inside one another, the top one at depth 0: depths 0 to 7 are opened and one
// at depth 8 is refused. This bounds the recursion of readEntity, whatever the input holds.
constexpr int MaxNesting = 8;

// A header and its body, the body still in its transfer encoding. A header name that occurs twice
// keeps its last value.
struct Entity final {
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The end of the header: the first empty line, ended by LF or CRLF.
std::optional<Entity> splitEntity(const QByteArray& bytes) {
    Entity entity;
    qsizetype lineStart = 0;
    QByteArray lastName;
    while (lineStart <= bytes.size()) {
        qsizetype lineEnd = bytes.indexOf('\n', lineStart);
        if (lineEnd < 0)
            return std::nullopt;
        QByteArray line = bytes.mid(lineStart, lineEnd - lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        lineStart = lineEnd + 1;
        if (line.isEmpty()) {
            entity.body = bytes.mid(lineStart);
            return entity;
        }
        // A folded line continues the header before it, joined by one space: "multipart/mixed;"
        // followed by an indented "boundary=x" becomes "multipart/mixed; boundary=x".
        if ((line.front() == ' ' || line.front() == '\t') && !lastName.isEmpty()) {
            entity.headers[lastName] += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            // Forgetting the name keeps a folded line that follows from being added to an earlier,
            // unrelated header.
            lastName.clear();
            continue; // not a header line; what matters is checked where it is used
        }
        lastName = line.left(colon).trimmed().toLower();
        entity.headers[lastName] = line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

QByteArray mediaType(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// A parameter of a header value, quoted or not: boundary="----=_x"; charset=utf-8.
QByteArray parameter(const QByteArray& value, const QByteArray& wanted) {
    // Starts at the first semicolon, so the value proper is skipped; without one the loop never
    // runs. An absent parameter and an empty one both give an empty result.
    qsizetype i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        ++i;
        const qsizetype equals = value.indexOf('=', i);
        if (equals < 0)
            return {};
        const QByteArray name = value.mid(i, equals - i).trimmed().toLower();
        i = equals + 1;
        while (i < value.size() && isBlank(value[i]))
            ++i;
        QByteArray text;
        if (i < value.size() && value[i] == '"') {
            // Inside quotes a semicolon is plain text and a backslash gives way to the character
            // after it, so "a;b" yields a;b. The search for the next parameter resumes only from
            // the closing quote.
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                text += value[i];
            }
            i = value.indexOf(';', i);
        } else {
            const qsizetype end = value.indexOf(';', i);
            text = value.mid(i, end < 0 ? -1 : end - i).trimmed();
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
QByteArray fromQuotedPrintable(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        qsizetype next = i + 1;
        // Blanks between the '=' and the line break are dropped along with the break.
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
            ++next;
        if (next < text.size() && (text[next] == '\n' || text[next] == '\r')) {
            if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n')
                ++next;
            i = next; // a soft line break
            continue;
        }
        if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "=3D" gives 3 * 16 + 13 = 61, the '=' itself. The loop's own step passes the third
            // character.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

std::optional<QString> decodeBody(const QByteArray& encoding, const QByteArray& body, QByteArray& decoded) {
    const QByteArray name = encoding.trimmed().toLower();
    if (name.isEmpty() || name == "7bit" || name == "8bit" || name == "binary") {
        decoded = body;
        return std::nullopt;
    }
    if (name == "quoted-printable") {
        decoded = fromQuotedPrintable(body);
        return std::nullopt;
    }
    if (name == "base64") {
        QByteArray packed;
        packed.reserve(body.size());
        // Line breaks and blanks go first, because the strict decoding below fails on any
        // character outside the base64 alphabet.
        for (char c : body)
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                packed += c;
        auto result = QByteArray::fromBase64Encoding(packed, QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return QStringLiteral("a part's base64 text is damaged");
        decoded = std::move(*result);
        return std::nullopt;
    }
    return QStringLiteral("a part uses the unknown encoding \"%1\"").arg(QString::fromLatin1(name));
}

bool isDelimiterLine(const QByteArray& line, const QByteArray& delimiter, bool& closing) {
    if (!line.startsWith(delimiter))
        return false;
    QByteArray rest = line.mid(delimiter.size());
    // Meaningful only when the function returns true. With the boundary b, "--b--" closes and
    // "--b" separates, while "--b2" is no delimiter because something other than blanks remains.
    closing = rest.startsWith("--");
    if (closing)
        rest = rest.mid(2);
    for (char c : rest)
        if (!isBlank(c))
            return false;
    return true;
}

// The bodies between the delimiter lines; the line break before a delimiter belongs to it.
std::optional<QString> splitMultipart(const QByteArray& body, const QByteArray& boundary,
                                      QList<QByteArray>& parts) {
    const QByteArray delimiter = "--" + boundary;
    qsizetype lineStart = 0;
    // Negative until the first delimiter, so text before it is dropped. Text after the closing
    // delimiter is never reached.
    qsizetype partStart = -1;
    while (lineStart < body.size()) {
        qsizetype lineEnd = body.indexOf('\n', lineStart);
        const qsizetype next = lineEnd < 0 ? body.size() : lineEnd + 1;
        if (lineEnd < 0)
            lineEnd = body.size();
        bool closing = false;
        if (isDelimiterLine(body.mid(lineStart, lineEnd - lineStart), delimiter, closing)) {
            if (partStart >= 0) {
                // For "--b\r\nA\r\n--b--" the part starts at 5 and the delimiter at 8; taking off
                // the line break leaves the end at 6, so the part is "A". The checks against
                // partStart matter for two delimiters in a row: a length of -1 would make mid()
                // take everything to the end.
                qsizetype partEnd = lineStart;
                if (partEnd > partStart && body[partEnd - 1] == '\n')
                    --partEnd;
                if (partEnd > partStart && body[partEnd - 1] == '\r')
                    --partEnd;
                parts.append(body.mid(partStart, partEnd - partStart));
            }
            if (closing)
                return std::nullopt;
            partStart = next;
        }
        lineStart = next;
    }
    // Reached only without a closing delimiter, which is how a truncated archive shows itself.
    if (partStart < 0)
        return QStringLiteral("its boundary marks no part");
    return QStringLiteral("it ends before its last part does");
}

std::optional<QString> readEntity(const Entity& entity, int depth, QList<MimePart>& parts) {
    // A part without this header counts as plain text; only the top entity must have it, as
    // readMimeArchive checks.
    const QByteArray contentType = entity.headers.value("content-type", "text/plain");
    const QByteArray type = mediaType(contentType);
    if (!type.startsWith("multipart/")) {
        MimePart part;
        part.type = type;
        part.charset = parameter(contentType, "charset").toLower();
        part.location = QString::fromUtf8(entity.headers.value("content-location"));
        QByteArray id = entity.headers.value("content-id");
        if (id.startsWith('<') && id.endsWith('>'))
            id = id.mid(1, id.size() - 2);
        part.contentId = QString::fromUtf8(id);
        if (auto failure =
                decodeBody(entity.headers.value("content-transfer-encoding"), entity.body, part.body))
            return failure;
        parts.append(std::move(part));
        return std::nullopt;
    }
    // Tested after the leaf branch, so a leaf at this depth is still read.
    if (depth >= MaxNesting)
        return QStringLiteral("its parts are nested too deeply");
    const QByteArray boundary = parameter(contentType, "boundary");
    // An empty boundary would make the delimiter a bare "--", which ordinary text can contain as a
    // line.
    if (boundary.isEmpty() || boundary.size() > 70)
        return QStringLiteral("it has no valid boundary between its parts");
    QList<QByteArray> bodies;
    if (auto failure = splitMultipart(entity.body, boundary, bodies))
        return failure;
    for (const QByteArray& body : bodies) {
        const std::optional<Entity> inner = splitEntity(body);
        if (!inner)
            return QStringLiteral("a part has no end to its header");
        if (auto failure = readEntity(*inner, depth + 1, parts))
            return failure;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> readMimeArchive(const QByteArray& bytes, MimeArchive& archive) {
    const std::optional<Entity> top = splitEntity(bytes);
    if (!top || !top->headers.contains("content-type"))
        return QStringLiteral("it is not a MIME archive");
    // Cleared only once the top header is accepted, so before that the caller's archive is
    // untouched. A later failure leaves the subject and the parts read so far in it.
    archive = {};
    archive.subject = QString::fromUtf8(top->headers.value("subject"));
    return readEntity(*top, 0, archive.parts);
}

} // namespace velkor
