// The start-up and exit work of the table engine, the press link and the windows, called
// explicitly around the program entry in that order (and its reverse), instead of relying
// on the order of C++ static initialisation.
#pragma once

#include <functional>

namespace app {

// Told the name of each unit right after its work has run (units without work included), so
// that the order can be followed.
using UnitObserver = std::function<void(const char* unit)>;

// The table engine (its message texts), the press link's CRC, driver, receive dialog,
// commands and bus (UsbBus reset), the main window (the name tables of the archive import),
// then the chart window, the about box, the splash and the export dialog (no work).
void InitializeUnits(const UnitObserver& afterEach = {});
// The reverse: the export dialog ... the chart window, the main window (frees its name
// tables), the press link (nothing: an open press port is not closed), the table engine last
// (its settings object, made by the first dataset, and its message texts).
void FinalizeUnits(const UnitObserver& afterEach = {});

}  // namespace app
