#pragma once

#include <optional>
#include <string>

namespace velkor {

inline constexpr const char* SettingsFileName = "VelkorStaticINI.ini";

// The folders the open and save dialogs were last used in; each ends in '/' or is empty.
struct DialogFolders final {
    std::string openDialogPath;
    std::string saveDialogPath;
};

// Reads section "Main", keys "OpenDialogPath" and "SaveDialogPath"; missing ones read as empty.
DialogFolders readSettings(const std::string& iniPath);

// Writes "OpenDialogPath" then "SaveDialogPath", always both, stopping at the first that fails.
// Returns the message "Unable to write to <path>" when a key could not be written.
std::optional<std::string> writeSettings(const std::string& iniPath, const DialogFolders& folders);

} // namespace velkor
