// The main window's table component Dbf1 set up as the archive table: its settings (dBase IV,
// exclusive, stored field definitions, the record filter), the 36 field definitions from which
// a new table is created, and the 36 persistent field objects that bind by name at open.
#pragma once

#include <vector>

#include "app/core/ArchiveLayout.h"
#include "db/DataSet.h"
#include "dbf/Dbf.h"

namespace app {

// Replaces the definitions with the 36 of the archive layout, in creation order.
void CreateArchiveFieldDefs(db::TFieldDefs& defs);

// Makes the 36 field objects (TFloatField, TSmallintField, TStringField) with their names
// ("Dbf1N"...), sizes, display formats, alignment and display widths, in field-list order,
// attached to the closed dataset (which then owns them). Returns them in that order.
std::vector<db::TField*> CreateArchiveFieldObjects(db::TDataSet& dataSet,
                                                   db::TComponent* owner = nullptr);

// Dbf1 as the main window holds it from start-up: name "Dbf1", TableLevel 4, Exclusive,
// StoreDefs, no index, not read-only, deleted rows hidden, not filtered, no filter text,
// OnFilterRecord bound to onFilterRecord, the 36 definitions and the 36 field objects
// (returned in field-list order). Dbf1 must be closed and hold no field objects yet.
std::vector<db::TField*> SetupDbf1(dbf::TDbf& Dbf1, db::TFilterRecordEvent onFilterRecord,
                                   db::TComponent* owner = nullptr);

}  // namespace app
