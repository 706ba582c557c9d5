// Typed values of the framework's field objects: numbers as numbers, everything else as the
// field's text; an empty field is null, numeric or not by the field's type.
#include "report/DbDataSet.h"

#include "db/Fields.h"

namespace report {
namespace {

bool IsNumeric(db::TFieldType t) {
  switch (t) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
    case db::ftAutoInc:
    case db::ftLargeint:
    case db::ftFMTBcd:
      return true;
    default:
      return false;
  }
}

}  // namespace

int DbDataSet::FieldIndex(std::string_view name) {
  db::TField* f = dataSet_.FieldByName(name);  // throws the framework's error
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == f) return static_cast<int>(i);
  fields_.push_back(f);
  return static_cast<int>(fields_.size()) - 1;
}

FieldValue DbDataSet::Value(int field) {
  db::TField* f = fields_.at(field);
  bool numeric = IsNumeric(f->DataType());
  if (f->IsNull()) return FieldValue::Null(numeric);
  if (numeric) return FieldValue::Number(f->AsFloat());
  return FieldValue::Text(f->AsString());
}

AnsiString DbDataSet::DisplayText(int field) { return fields_.at(field)->DisplayText(); }

}  // namespace report
