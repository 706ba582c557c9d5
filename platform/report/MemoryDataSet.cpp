// The in-memory data set: rows of typed values walked in insertion order under a filter.
#include "report/ReportDataSet.h"

#include <cctype>

#include "rtl/SysUtils.h"

namespace report {

// Keeps rows in memory and walks those that Accepts lets through, with current_ as the row being
// read and eof_ as the end mark. AddRow fits each row to the column count, so columns must be
// defined before rows are added. Nulls take their column's numeric flag.
void MemoryDataSet::AddRow(Row row) {
  row.resize(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (row[i].kind == FieldValue::Kind::Null) row[i].numericField = columns_[i].numeric;
  rows_.push_back(std::move(row));
}

void MemoryDataSet::Set(std::string_view name, FieldValue value) {
  if (rows_.empty()) AddRow({});
  int i = FieldIndex(name);
  if (value.kind == FieldValue::Kind::Null) value.numericField = columns_[i].numeric;
  rows_.back()[i] = std::move(value);
}

void MemoryDataSet::First() {
  ++walks_;
  // Stays -1 when no row is accepted, which makes eof_ true at once and Value return nulls.
  current_ = -1;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (Accepts(i)) {
      current_ = static_cast<long>(i);
      break;
    }
  eof_ = current_ < 0;
}

void MemoryDataSet::Next() {
  if (eof_) return;
  // If only rows 1 and 4 are accepted, First stops at 1 and Next at 4; another Next sets eof_
  // while Value still reads row 4.
  for (std::size_t i = current_ + 1; i < rows_.size(); ++i)
    if (Accepts(i)) {
      current_ = static_cast<long>(i);
      return;
    }
  eof_ = true;  // the current row stays the last one shown
}

int MemoryDataSet::FieldIndex(std::string_view name) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string& c = columns_[i].name;
    // Equal lengths keep name[k] in range in the loop below.
    if (c.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < c.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(c[k])) == std::toupper(static_cast<unsigned char>(name[k]));
    if (same) return static_cast<int>(i);
  }
  throw ReportError("Field '" + std::string(name) + "' not found");
}

FieldValue MemoryDataSet::Value(int field) {
  // A bad index or a missing row yields a non-numeric null instead of an exception.
  if (current_ < 0 || field < 0 || field >= static_cast<int>(columns_.size())) return FieldValue::Null(false);
  return rows_[current_][field];
}

AnsiString MemoryDataSet::DisplayText(int field) {
  FieldValue v = Value(field);
  if (v.kind == FieldValue::Kind::Text) return v.text;
  if (v.kind == FieldValue::Kind::Number) return rtl::FloatToStr(v.number);
  return {};
}

}  // namespace report
