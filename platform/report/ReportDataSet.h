// The narrow view of a data set that the report engine walks: first/next/eof, a field looked
// up by name (letter case ignored) and its typed value. Adapters put a real data set behind
// it; MemoryDataSet is a small in-memory one for tests and benchmarks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/ReportTypes.h"
#include "report/ValueRules.h"

namespace report {

class ReportDataSet {
 public:
  virtual ~ReportDataSet() = default;
  // Moves to the first row that the data set shows (its record filter applies).
  virtual void First() = 0;
  // Moves to the next row; past the last one Eof() becomes true and the current row stays
  // the last one.
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  // The handle of a field, letter case ignored; throws ReportError when there is none.
  virtual int FieldIndex(std::string_view name) = 0;
  // The typed value of a field in the current row.
  virtual FieldValue Value(int field) = 0;
  // The field's display text (display format, locale separator), as a grid shows it.
  virtual AnsiString DisplayText(int field) = 0;
  // Around a walk: the data set may stop updating its views meanwhile.
  virtual void DisableControls() {}
  virtual void EnableControls() {}
};

// Rows held in memory, with an optional filter standing in for a record filter.
class MemoryDataSet : public ReportDataSet {
 public:
  struct Column {
    std::string name;
    bool numeric = false;
  };
  using Row = std::vector<FieldValue>;

  explicit MemoryDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {}

  void AddRow(Row row);
  // Sets a field of the row added last, by name; fields not set stay empty.
  void Set(std::string_view name, FieldValue value);
  void SetFilter(std::function<bool(const Row&)> accept) { filter_ = std::move(accept); }
  std::size_t RowCount() const { return rows_.size(); }
  // The index (into the rows added) of the current row, -1 before any walk.
  long CurrentRow() const { return current_; }
  int Walks() const { return walks_; }

  void First() override;
  void Next() override;
  bool Eof() const override { return eof_; }
  int FieldIndex(std::string_view name) override;
  FieldValue Value(int field) override;
  AnsiString DisplayText(int field) override;

 private:
  bool Accepts(std::size_t i) const { return !filter_ || filter_(rows_[i]); }

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::function<bool(const Row&)> filter_;
  long current_ = -1;
  bool eof_ = true;
  int walks_ = 0;
};

}  // namespace report
