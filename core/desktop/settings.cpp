/*
 * Maps the two dialog folders to keys of one INI section; each call opens its own IniFile on the
 * path, so nothing is kept here between a read and a write.
 */
#include "core/desktop/settings.h"

#include "core/desktop/ini_file.h"

namespace velkor {

namespace {
constexpr const char* Section = "Main";
constexpr const char* OpenKey = "OpenDialogPath";
constexpr const char* SaveKey = "SaveDialogPath";
} // namespace

DialogFolders readSettings(const std::string& iniPath) {
    const IniFile ini(iniPath);
    return DialogFolders{ini.readString(Section, OpenKey, ""), ini.readString(Section, SaveKey, "")};
}

std::optional<std::string> writeSettings(const std::string& iniPath, const DialogFolders& folders) {
    IniFile ini(iniPath);
    // Either failure gives the same message, so a caller cannot tell which key failed.
    if (!ini.writeString(Section, OpenKey, folders.openDialogPath) ||
        !ini.writeString(Section, SaveKey, folders.saveDialogPath))
        return "Unable to write to " + iniPath;
    return std::nullopt;
}

} // namespace velkor
