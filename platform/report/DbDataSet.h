// The report view of a data set of the data-access framework (db::TDataSet, the archive
// table Dbf1 in the program): the walk, fields by name (letter case ignored) and their typed
// values as the field objects give them, not their display texts.
#pragma once

#include <string>
#include <vector>

#include "db/DataSet.h"
#include "report/ReportDataSet.h"

namespace report {

class DbDataSet : public ReportDataSet {
 public:
  explicit DbDataSet(db::TDataSet& dataSet) : dataSet_(dataSet) {}

  void First() override { dataSet_.First(); }
  void Next() override { dataSet_.Next(); }
  bool Eof() const override { return dataSet_.Eof(); }
  // The data set's own "Field '%s' not found" error when there is no such field.
  int FieldIndex(std::string_view name) override;
  FieldValue Value(int field) override;
  AnsiString DisplayText(int field) override;
  void DisableControls() override { dataSet_.DisableControls(); }
  void EnableControls() override { dataSet_.EnableControls(); }

 private:
  db::TDataSet& dataSet_;
  std::vector<db::TField*> fields_;  // looked up anew at every preparation
};

}  // namespace report
