// TDbfMasterLink: the link from a master data source to a detail TDbf. It evaluates the detail's
// MasterFields over the master's current raw record with a TDbfParser and tells the detail when
// the master moves (the detail then shows the rows whose key equals that value) or goes away.
// Invariant: ValidExpression() only while the link is active and the parser holds MasterFields
// compiled against the master's table file.
#pragma once

#include <functional>

#include "db/DB.h"
#include "dbf/Dbf_prscore.h"
#include "rtl/AnsiString.h"

namespace dbf {

class TDbf;

class TDbfMasterLink : public db::TDataLink {
 public:
  // The link of `detail` (which owns it); its notifications go to the detail's MasterChanged
  // and MasterDisabled.
  explicit TDbfMasterLink(TDbf* detail);
  ~TDbfMasterLink() override;

  TDbf* DetailDataSet() const { return detail_; }
  TDbfParser& Parser() { return *parser_; }
  const AnsiString& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const AnsiString& value);
  bool ValidExpression() const { return validExpression_; }
  // The value of the field names over the master's current record: a NUL-terminated text,
  // a double or a bool after ResultType(); nullptr when there is none.
  const void* GetFieldsVal();
  TExpressionType ResultType() const { return parser_->ResultType(); }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(db::TField* field) override;

 private:
  TDbf* detail_;
  std::unique_ptr<TDbfParser> parser_;
  AnsiString fieldNames_;
  bool validExpression_ = false;
  TExpressionValue value_;
};

}  // namespace dbf
