#pragma once

#include <string>

namespace velkor {

// What decides where the settings file lives, as found at start-up.
struct SettingsPlaces final {
    // The folder of the program's executable.
    std::string programFolder;
    // $XDG_CONFIG_HOME and $HOME as set, empty when unset.
    std::string xdgConfigHome;
    std::string home;
    // Where an installation puts the program.
    std::string installBinFolder;
};

struct SettingsLocation final {
    std::string iniPath;
    // False: the file lives in the user's configuration folder, which may still have to be made.
    bool besideProgram = true;
};

// Beside the program when that folder already holds a writable settings file, or when the folder can be
// written and is not the installed program folder (root may write /usr/bin, and an installed program
// must leave nothing there). Otherwise in $XDG_CONFIG_HOME/velkor/, or $HOME/.config/velkor/ when
// XDG_CONFIG_HOME is empty or relative.
SettingsLocation locateSettings(const SettingsPlaces& places);

// Makes the folder of a settings file in the user's configuration folder, parents as needed, each made
// private (0700) as the XDG base directory rules ask. False when it could not be made.
bool makeSettingsFolder(const std::string& iniPath);

} // namespace velkor
