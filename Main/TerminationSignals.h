#pragma once

namespace velkor {

// From this call on, SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C, `kill`) first remove
// the help page's temporary folder, as a normal exit does, and then end the program as the signal itself
// would have; a second one ends it at once. Needs a QCoreApplication; a signal that was ignored when the
// program started stays ignored.
void cleanUpOnTerminationSignals();

} // namespace velkor
