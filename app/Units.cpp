// Start-up and exit order of the table engine, the press link and the windows.
#include "app/Units.h"

#include "app/MainWindow.h"
#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_str.h"
#include "press/Usbbus.h"

namespace app {

void InitializeUnits() {
  dbf::InitializeDbfStrings();
  // Checksum1, Ft232u, Transfer and Protocol1 have no start-up work.
  press::UsbbusInitialize();
  Unit1Initialize();
  // The chart window, the about box, the splash and the export dialog: nothing to do.
}

void FinalizeUnits() {
  // The export dialog, the splash, the about box and the chart window: nothing to do.
  Unit1Finalize();
  // The press link's units do nothing: an open press port stays open.
  dbf::FreeDbfGlobals();  // the table engine's settings object, made by the first dataset
  dbf::FinalizeDbfStrings();
}

}  // namespace app
