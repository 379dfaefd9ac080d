#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace velkor {

// One leaf of a MIME archive (.mht), its body decoded from its transfer encoding.
struct MimePart final {
    // Lower case, without parameters: "text/html", "image/png".
    QByteArray type;
    QByteArray charset;
    QString location;
    // Without its angle brackets.
    QString contentId;
    QByteArray body;
};

struct MimeArchive final {
    QString subject;
    QList<MimePart> parts;
};

// Reads a MIME archive, nested multiparts included, or a lone MIME entity. The bytes come from a file
// anyone may have made, so every length and marker is checked; a damaged archive gives the reason.
std::optional<QString> readMimeArchive(const QByteArray& bytes, MimeArchive& archive);

} // namespace velkor
