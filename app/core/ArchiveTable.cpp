// Set-up of Dbf1 from the archive layout tables.
#include "app/core/ArchiveTable.h"

namespace app {

// Turns the constant archive layout tables into what a dataset needs. One routine fills the field
// definitions, another makes the field objects, and the set-up routine applies the table settings
// before calling both. Definitions and objects come from separate tables, so a change to a column
// may have to be made in both.
void CreateArchiveFieldDefs(db::TFieldDefs& defs) {
  defs.BeginUpdate();
  defs.Clear();
  // Only strings pass their size from the table; every other type passes 0.
  for (const ArchiveFieldDefinition& d : ArchiveFieldDefs)
    defs.Add(AnsiString(d.Name), d.DataType, d.DataType == db::ftString ? d.Size : 0);
  defs.EndUpdate();
}

std::vector<db::TField*> CreateArchiveFieldObjects(db::TDataSet& dataSet, db::TComponent* owner) {
  std::vector<db::TField*> fields;
  fields.reserve(ArchiveFieldObjects.size());
  for (const ArchiveFieldObject& o : ArchiveFieldObjects) {
    db::TField* field = nullptr;
    switch (o.DataType) {
      case db::ftFloat: {
        auto* f = new db::TFloatField(owner);
        if (!o.DisplayFormat.empty()) f->SetDisplayFormat(AnsiString(o.DisplayFormat));
        field = f;
        break;
      }
      case db::ftSmallint: field = new db::TSmallintField(owner); break;
      // Every type other than float and smallint becomes a string field sized from the table.
      default: {
        auto* f = new db::TStringField(owner);
        f->SetSize(o.Size);
        field = f;
        break;
      }
    }
    field->SetName(AnsiString(o.Name));
    field->SetFieldName(AnsiString(o.FieldName));
    if (o.Centered) field->SetAlignment(db::taCenter);
    if (o.DisplayWidth > 0) field->SetDisplayWidth(o.DisplayWidth);
    // The object is named, bound to its column and formatted before it joins the dataset.
    field->SetDataSet(&dataSet);
    fields.push_back(field);
  }
  return fields;
}

std::vector<db::TField*> SetupDbf1(dbf::TDbf& Dbf1, db::TFilterRecordEvent onFilterRecord,
                                   db::TComponent* owner) {
  Dbf1.SetName("Dbf1");
  Dbf1.SetTableLevel(4);
  Dbf1.SetExclusive(true);
  Dbf1.SetStoreDefs(true);
  Dbf1.SetReadOnly(false);
  Dbf1.SetShowDeleted(false);
  Dbf1.SetFiltered(false);
  Dbf1.SetFilterText("");
  Dbf1.SetIndexName("");
  Dbf1.OnFilterRecord = std::move(onFilterRecord);
  CreateArchiveFieldDefs(Dbf1.FieldDefs());
  return CreateArchiveFieldObjects(Dbf1, owner);
}

}  // namespace app
