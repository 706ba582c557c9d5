// Start-up and exit order of the program's units.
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
  // Unit3, Unit4, Unit5, Unit6: nothing to do.
}

void FinalizeUnits() {
  // Unit6, Unit5, Unit4, Unit3: nothing to do.
  Unit1Finalize();
  // The press link's units do nothing: an open press port stays open.
  dbf::FreeDbfGlobals();  // the table engine's settings object, made by the first dataset
  dbf::FinalizeDbfStrings();
}

}  // namespace app
