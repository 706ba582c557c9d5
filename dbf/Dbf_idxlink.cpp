// TDbfMasterLink: MasterFields evaluated over the master's row, and the detail told of moves.
#include "dbf/Dbf_idxlink.h"

#include "dbf/Dbf.h"

namespace dbf {

TDbfMasterLink::TDbfMasterLink(TDbf* detail) : detail_(detail), parser_(std::make_unique<TDbfParser>()) {
  // Stored bytes, blanks kept: "A+B" then joins the fields as the detail's index joins its keys.
  parser_->SetRawStringFields(true);
  OnMasterChange = [this] { detail_->MasterChanged(); };
  OnMasterDisable = [this] { detail_->MasterDisabled(); };
}

TDbfMasterLink::~TDbfMasterLink() {
  // The detail is going: no notification may reach it any more.
  OnMasterChange = nullptr;
  OnMasterDisable = nullptr;
  parser_.reset();
  SetDataSource(nullptr);
}

void TDbfMasterLink::SetFieldNames(const AnsiString& value) {
  if (value == fieldNames_) return;
  fieldNames_ = value;
  ActiveChanged();
}

void TDbfMasterLink::ActiveChanged() {
  // Only a TDbf master has a table file to evaluate the field names over; another kind of
  // master leaves the detail unrestricted.
  auto* master = dynamic_cast<TDbf*>(DataSet());
  if (Active() && !fieldNames_.empty() && master && master->DbfFile()) {
    validExpression_ = false;
    parser_->SetDbfFile(master->DbfFile());
    parser_->ParseExpression(fieldNames_);
    validExpression_ = true;
  } else {
    parser_->ClearExpressions();
    validExpression_ = false;
  }
  if (detail_->Active() && !detail_->Destroying()) {
    if (Active()) {
      if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
      OnMasterDisable();
    }
  }
}

void TDbfMasterLink::CheckBrowseMode() {
  if (detail_->Active()) detail_->CheckBrowseMode();
}

void TDbfMasterLink::LayoutChanged() { ActiveChanged(); }

void TDbfMasterLink::RecordChanged(db::TField*) {
  if (DataSource() && DataSource()->State() != db::dsSetKey && detail_->Active() && OnMasterChange)
    OnMasterChange();
}

const void* TDbfMasterLink::GetFieldsVal() {
  auto* master = dynamic_cast<TDbf*>(DataSet());
  if (!master || !validExpression_) return nullptr;
  const char* record = master->GetCurrentBuffer();
  if (!record) return nullptr;
  value_ = parser_->ExtractFromBuffer(record);
  switch (value_.Type) {
    case etString: return value_.String.c_str();
    case etFloat: return &value_.Float;
    case etBoolean: return &value_.Boolean;
    default: return nullptr;
  }
}

}  // namespace dbf
