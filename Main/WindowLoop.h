#pragma once

#include <QString>

namespace velkor {

// Shows a new window modally, again and again while it closes asking for a fresh one (Tag 2).
// Needs a QApplication. The first window opens on `mainFile` when one is given (`velkor FILE.gi`).
// Returns the process's exit code.
int runWindowLoop(const QString& mainFile = {});

} // namespace velkor
