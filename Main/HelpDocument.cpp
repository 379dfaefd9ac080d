#include "Main/HelpDocument.h"

#include "core/desktop/mime_archive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace velkor {

namespace {

// The help is a few kilobytes; a file far larger is not ours and is not read into memory.
constexpr qint64 MaxHelpBytes = 32 << 20;

QString decodeText(const QByteArray& bytes, const QByteArray& charset) {
    std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForName(charset.isEmpty() ? "utf-8" : charset.constData());
    // Qt knows only the Unicode forms and Latin-1 by name; the Windows and ISO pages are near enough.
    if (!encoding)
        encoding = charset.contains("1252") || charset.startsWith("iso-8859") ? QStringConverter::Latin1
                                                                              : QStringConverter::Utf8;
    QStringDecoder decoder(*encoding);
    return decoder.decode(bytes);
}

void addName(QList<QUrl>& names, const QUrl& name) {
    if (name.isValid() && !name.isEmpty() && !names.contains(name))
        names.append(name);
}

QString failureText(const QString& path, const QString& reason) {
    return QStringLiteral("The help document %1 cannot be read: %2.").arg(path, reason);
}

const HelpPicture* pictureNamed(const HelpDocument& document, const QUrl& reference) {
    const QUrl resolved = document.base.resolved(reference);
    for (const HelpPicture& picture : document.pictures)
        if (picture.names.contains(reference) || picture.names.contains(resolved))
            return &picture;
    return nullptr;
}

// Browsers cannot see into the archive, so each picture goes into the page as a data address.
QString withPicturesInside(const HelpDocument& document) {
    static const QRegularExpression reference(
        QStringLiteral(R"re(\b(src|href|background)\s*=\s*("([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    QString page;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : reference.globalMatch(document.html)) {
        const QString value = match.captured(3).isNull() ? match.captured(4) : match.captured(3);
        const HelpPicture* picture = pictureNamed(document, QUrl(value));
        if (picture == nullptr)
            continue;
        page += QStringView(document.html).mid(copied, match.capturedStart(2) - copied);
        page += QStringLiteral("\"data:%1;base64,%2\"")
                    .arg(QString::fromLatin1(picture->type), QString::fromLatin1(picture->bytes.toBase64()));
        copied = match.capturedEnd(2);
    }
    page += QStringView(document.html).mid(copied);
    return page;
}

} // namespace

QStringList helpDocumentPlaces(const QString& programFolder) {
    const QString name = QString::fromLatin1(HelpFileName);
    // Beside the program (a build folder, a portable copy); then <prefix>/share/velkor/ of wherever the
    // installed tree was put (cmake --install --prefix, a copied /opt tree); then the prefix it was built
    // for.
    const QString candidates[] = {
        QDir(programFolder).filePath(name),
        QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/velkor/")) + QLatin1Char('/') +
                        name),
        QStringLiteral(VELKOR_INSTALL_DATADIR "/velkor/") + name,
    };
    QStringList places;
    for (const QString& place : candidates) {
        if (!places.contains(place))
            places.append(place);
    }
    return places;
}

std::optional<QString> loadHelpDocument(const QString& path, HelpDocument& document) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failureText(path, file.errorString());
    if (file.size() > MaxHelpBytes)
        return failureText(path, QStringLiteral("it is too large"));
    const QByteArray bytes = file.read(MaxHelpBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failureText(path, file.errorString());

    MimeArchive archive;
    // The reasons are ASCII but for an encoding's name, which is shown byte for byte.
    if (const auto failure = readMimeArchive(std::string_view(bytes.constData(), bytes.size()), archive))
        return failureText(path, QString::fromLatin1(failure->data(), qsizetype(failure->size())));
    const auto page = std::find_if(archive.parts.cbegin(), archive.parts.cend(),
                                   [](const MimePart& part) { return part.type == "text/html"; });
    if (page == archive.parts.cend())
        return failureText(path, QStringLiteral("it holds no HTML page"));

    document = {};
    document.path = path;
    document.subject = QString::fromStdString(archive.subject);
    document.html =
        decodeText(QByteArray::fromStdString(page->body), QByteArray::fromStdString(page->charset));
    document.base = QUrl(QString::fromStdString(page->location));
    for (const MimePart& part : archive.parts) {
        if (!part.type.starts_with("image/"))
            continue;
        HelpPicture picture{{}, QByteArray::fromStdString(part.type), QByteArray::fromStdString(part.body)};
        const QString location = QString::fromStdString(part.location);
        if (!location.isEmpty()) {
            addName(picture.names, QUrl(location));
            addName(picture.names, document.base.resolved(QUrl(location)));
        }
        if (!part.contentId.empty())
            addName(picture.names, QUrl(QStringLiteral("cid:") + QString::fromStdString(part.contentId)));
        document.pictures.append(std::move(picture));
    }
    return std::nullopt;
}

namespace {

// Made on first use and kept for the program's life: the browser may read the page a while after it was
// handed over. Removed on exit, or by removeHelpFolder when a signal ends the program.
std::optional<QTemporaryDir>& helpFolder() {
    static std::optional<QTemporaryDir> folder;
    return folder;
}

} // namespace

QString writeHelpPage(const HelpDocument& document) {
    std::optional<QTemporaryDir>& folder = helpFolder();
    if (!folder)
        folder.emplace(QDir::temp().filePath(QStringLiteral("velkor-help-XXXXXX")));
    if (!folder->isValid())
        return {};
    QFile file(folder->filePath(QStringLiteral("Velkor_Aide.html")));
    // The byte order mark outranks whatever character set the page names for itself.
    const QByteArray bytes = "\xEF\xBB\xBF" + withPicturesInside(document).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        return {};
    file.close();
    return file.error() == QFileDevice::NoError ? file.fileName() : QString();
}

void removeHelpFolder() {
    if (std::optional<QTemporaryDir>& folder = helpFolder())
        folder->remove();
}

} // namespace velkor
