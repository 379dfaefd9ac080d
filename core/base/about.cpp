/*
 * Builds the --version text from the program's name, fixed lines and the shared Homepage;
 * VELKOR_VERSION must be a string literal, since it is joined to its neighbours at compile time.
 */
#include "core/base/about.h"

namespace velkor {

std::string versionText(const std::string& program) {
    return program +
           " (Velkor) " VELKOR_VERSION "\n"
           "Copyright (C) 2026 Velkor developers\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n"
           "Homepage: " +
           std::string(Homepage) + "\n";
}

} // namespace velkor
