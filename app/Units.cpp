// Start-up and exit order of the table engine, the press link and the windows: one list in
// link order, its start-up work run forwards and its exit work backwards.
#include "app/Units.h"

#include <iterator>

#include "app/MainWindow.h"
#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_str.h"
#include "press/Usbbus.h"

namespace app {

namespace {

struct UnitWork {
  const char* name;
  void (*startUp)();
  void (*exit)();
};

void EngineExit() {
  dbf::FreeDbfGlobals();  // the table engine's settings object, made by the first dataset
  dbf::FinalizeDbfStrings();
}

// The press link's units have no exit work: an open press port stays open.
const UnitWork kUnits[] = {
    {"table engine", dbf::InitializeDbfStrings, EngineExit},
    {"CRC", nullptr, nullptr},
    {"driver", nullptr, nullptr},
    {"receive dialog", nullptr, nullptr},
    {"press commands", nullptr, nullptr},
    {"bus", press::UsbbusInitialize, nullptr},
    {"main window", MainWindowInitialize, MainWindowFinalize},
    {"chart window", nullptr, nullptr},
    {"about box", nullptr, nullptr},
    {"splash", nullptr, nullptr},
    {"export dialog", nullptr, nullptr},
};

}  // namespace

void InitializeUnits(const UnitObserver& afterEach) {
  for (const UnitWork& u : kUnits) {
    if (u.startUp) u.startUp();
    if (afterEach) afterEach(u.name);
  }
}

void FinalizeUnits(const UnitObserver& afterEach) {
  for (auto u = std::rbegin(kUnits); u != std::rend(kUnits); ++u) {
    if (u->exit) u->exit();
    if (afterEach) afterEach(u->name);
  }
}

}  // namespace app
