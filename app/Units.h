// The start-up and exit work of the table engine, the press link and the windows, called
// explicitly around the program entry in that order (and its reverse), instead of relying
// on the order of C++ static initialisation.
#pragma once

namespace app {

// The table engine (its message texts), the press link (UsbBus reset), the main window (the
// name tables of the archive import), then the chart window, the about box, the splash and
// the export dialog (no work).
void InitializeUnits();
// The reverse: the export dialog ... the chart window, the main window (frees its name
// tables), the press link (nothing: an open press port is not closed), the table engine last.
void FinalizeUnits();

}  // namespace app
