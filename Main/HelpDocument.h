#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace velkor {

inline constexpr const char* HelpFileName = "Velkor_Aide.mht";

// A picture of the help, under every name the page may use for it.
struct HelpPicture final {
    QList<QUrl> names;
    QByteArray type;
    QByteArray bytes;
};

// The help page taken out of its archive.
struct HelpDocument final {
    QString path;
    // The Subject of the archive; the page's own title comes first where it has one.
    QString subject;
    QString html;
    // What the page's relative addresses are relative to.
    QUrl base;
    QList<HelpPicture> pictures;
};

// Where the help document is looked for, in order: beside the program, in <program>/../share/velkor/, then
// where an installation for the configured prefix puts it.
QStringList helpDocumentPlaces(const QString& programFolder);

// Reads the page and its pictures; the failure names the file and says what is wrong with it.
std::optional<QString> loadHelpDocument(const QString& path, HelpDocument& document);

// The page as one HTML file for a browser, its pictures carried inside it; empty when it cannot be written.
QString writeHelpPage(const HelpDocument& document);

// Removes the folder that writeHelpPage wrote into, as the program's exit does; for a signal that ends the
// program before its exit runs.
void removeHelpFolder();

} // namespace velkor
