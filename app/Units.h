// The units' start-up and exit work, called explicitly around the program entry in link
// order (and its reverse), instead of relying on the order of C++ static initialisation.
#pragma once

namespace app {

// The table engine's units (its message texts), the press link (UsbBus reset), Unit1 (the
// name tables of the archive import), then Unit3, Unit4, Unit5 and Unit6 (no work).
void InitializeUnits();
// The reverse: Unit6 ... Unit3, Unit1 (frees its name tables), the press link (nothing:
// an open press port is not closed), the table engine's units last.
void FinalizeUnits();

}  // namespace app
