#pragma once

namespace velkor {

// Shows a new window modally, again and again while it closes asking for a fresh one (Tag 2).
// Needs a QApplication. Returns the process's exit code.
int runWindowLoop();

} // namespace velkor
