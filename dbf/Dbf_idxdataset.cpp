// TDbf's work on its selected index: the cursor in key order, key ranges, key searches, the
// index path of Locate, and the master-detail link that keeps the rows to the master's key.
// The index files themselves are Dbf_idxfile.*; the names of indexes and the operations that
// open, close and delete them stay in Dbf.cpp with the rest of the dataset.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dbf/Dbf.h"
#include "dbf/Dbf_idxcur.h"
#include "dbf/Dbf_idxkeys.h"
#include "dbf/Dbf_idxlink.h"

namespace dbf {

namespace {

// Keys hold the table's own bytes: a text from the program goes into the table's code page
// first (as the field objects' writes do), so that a key of an OEM table matches its letters.
AnsiString ToTableText(TDbf& d, const AnsiString& text) {
  if (text.empty()) return text;
  std::string out(text.size() + 1, '\0');
  d.Translate(text.c_str(), out.data(), true);
  out.resize(std::strlen(out.c_str()));
  return out;
}

db::Variant ToTableVariant(TDbf& d, const db::Variant& v) {
  return v.VarType() == db::varString ? db::Variant(ToTableText(d, v.AsString())) : v;
}

}  // namespace

void TDbfIndexDefs::Update() {
  if (auto* dbf = dynamic_cast<TDbf*>(GetOwner())) dbf->UpdateIndexDefs();
}

void TDbf::UpdateIndexDefs() {
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
}

void TDbf::GetAllIndexFiles(std::vector<AnsiString>& names) {
  CheckActive();
  names.clear();
  const AnsiString& file = dbfFile_->GetFileName();
  const std::size_t slash = file.rfind('/');
  const std::filesystem::path folder(slash == AnsiString::npos ? AnsiString(".") : file.substr(0, slash + 1));
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const AnsiString name = it->path().filename().string();
    if (name.size() > 4 && db::AnsiUpperCase(name.substr(name.size() - 4)) == ".NDX") names.push_back(name);
  }
}

// ---- the cursor ---------------------------------------------------------------------------------

void TDbf::SelectCursor(const AnsiString& name, int position) {
  indexFile_ = name.empty() ? nullptr : dbfFile_->GetIndexByName(name);
  if (indexFile_) {
    indexFile_->SetIndexName(name);
    if (!indexFile_->CurrentTag()) indexFile_ = nullptr;  // a name the file does not hold
  }
  if (indexFile_) {
    cursor_ = std::make_unique<TIndexCursor>(indexFile_);
    // A range belongs to the index it was set on: a newly selected index starts unrestricted.
    indexFile_->CancelRange();
    CheckMasterRange();
  } else {
    cursor_ = std::make_unique<TDbfCursor>(dbfFile_.get());
    indexName_.clear();
  }
  cursor_->SetPhysicalRecNo(position);
}

AnsiString TDbf::LeaveIndexOrder() {
  if (!indexFile_ || !cursor_) return AnsiString();
  const AnsiString name = indexName_;
  UpdateCursorPos();
  SelectCursor(AnsiString(), cursor_->GetPhysicalRecNo());
  return name;
}

void TDbf::ReturnToIndexOrder(const AnsiString& name) {
  if (!name.empty()) SetIndexName(name);
}

// ---- ranges and keys ----------------------------------------------------------------------------

void TDbf::SetRange(const db::Variant& LowRange, const db::Variant& HighRange) {
  auto* cursor = dynamic_cast<TIndexCursor*>(cursor_.get());
  if (!indexFile_ || !cursor || LowRange.IsNullOrEmpty() || HighRange.IsNullOrEmpty()) return;
  char low[kKeyBufferSize], high[kKeyBufferSize];
  cursor->VariantToBuffer(ToTableVariant(*this, LowRange), low);
  cursor->VariantToBuffer(ToTableVariant(*this, HighRange), high);
  SetRangeBuffer(low, high);
}

void TDbf::SetRangePChar(const char* LowRange, const char* HighRange) {
  auto* cursor = dynamic_cast<TIndexCursor*>(cursor_.get());
  if (!indexFile_ || !cursor) return;
  char low[kKeyBufferSize], high[kKeyBufferSize];
  cursor->CheckUserKey(ToTableText(*this, LowRange ? LowRange : "").c_str(), low);
  cursor->CheckUserKey(ToTableText(*this, HighRange ? HighRange : "").c_str(), high);
  SetRangeBuffer(low, high);
}

void TDbf::SetRangeBuffer(const char* LowRange, const char* HighRange) {
  if (!indexFile_ || !LowRange || !HighRange) return;
  indexFile_->SetRange(LowRange, HighRange);
  if (Active()) First();
}

void TDbf::CancelRange() {
  if (!indexFile_) return;
  indexFile_->CancelRange();
  if (Active() && State() == db::dsBrowse) {
    UpdateCursorPos();
    Resync({});
  }
}

char* TDbf::ExtractKey(char* KeyBuffer) {
  const char* record = GetCurrentBuffer();
  const char* key = indexFile_ && record
                        ? indexFile_->ExtractKeyFromBuffer(reinterpret_cast<const std::uint8_t*>(record))
                        : nullptr;
  if (key) {
    const int n = indexFile_->GetKeyLen();
    std::memcpy(KeyBuffer, key, std::size_t(n));
    KeyBuffer[n] = 0;
  } else {
    KeyBuffer[0] = 0;
  }
  return KeyBuffer;
}

int TDbf::GetKeySize() const {
  return dynamic_cast<TIndexCursor*>(cursor_.get()) && indexFile_ ? indexFile_->GetKeyLen() : 0;
}

char* TDbf::PrepareKey(const void* Buffer, TExpressionType ResultType) {
  return indexFile_ ? indexFile_->PrepareKey(Buffer, ResultType) : nullptr;
}

bool TDbf::SearchKey(const db::Variant& Key, TSearchKeyType SearchType) {
  auto* cursor = dynamic_cast<TIndexCursor*>(cursor_.get());
  if (!indexFile_ || !cursor || Key.IsNullOrEmpty()) return false;
  char key[kKeyBufferSize];
  cursor->VariantToBuffer(ToTableVariant(*this, Key), key);
  return SearchKeyBuffer(key, SearchType);
}

bool TDbf::SearchKeyPChar(const char* Key, TSearchKeyType SearchType) {
  auto* cursor = dynamic_cast<TIndexCursor*>(cursor_.get());
  if (!indexFile_ || !cursor) return false;
  char key[kKeyBufferSize];
  cursor->CheckUserKey(ToTableText(*this, Key ? Key : "").c_str(), key);
  return SearchKeyBuffer(key, SearchType);
}

bool TDbf::SearchKeyBuffer(const char* Key, TSearchKeyType SearchType) {
  if (!indexFile_ || !Key) return false;
  CheckBrowseMode();
  // The key may lie in the index file's own buffer, which the steps below reuse.
  char key[kKeyBufferSize] = {};
  std::memcpy(key, Key, std::size_t(indexFile_->GetKeyLen()));
  if (!indexFile_->SearchKey(key, SearchType)) return false;
  Resync({});
  UpdateCursorPos();
  const int match = indexFile_->MatchKey(key);
  switch (SearchType) {
    case stEqual: return match == 0;
    case stGreaterEqual: return !Eof() && match <= 0;
    case stGreater: return !Eof() && match < 0;
  }
  return false;
}

bool TDbf::LocateRecordIndex(const AnsiString& keyFields, const db::Variant& keyValues,
                             db::TLocateOptions options, bool& found) {
  found = false;
  if (!indexFile_ || !dynamic_cast<TIndexCursor*>(cursor_.get()) || keyValues.IsArray() ||
      indexFile_->GetExpression() != keyFields)
    return false;
  const bool partial = (options & db::loPartialKey) != 0 && indexFile_->GetKeyType() == etString;
  found = SearchKey(keyValues, partial ? stGreaterEqual : stEqual);
  if (found && partial) {
    // The key of the row found must begin with the text that was asked for.
    const AnsiString text = ToTableText(*this, keyValues.AsString());
    char current[kKeyBufferSize];
    ExtractKey(current);
    const std::size_t n = text.size();
    if (n > std::size_t(indexFile_->GetKeyLen())) {
      found = false;
    } else if (options & db::loCaseInsensitive) {
      found = AnsiCompareTextCI(std::string_view(current, n), text) == 0;
    } else {
      found = std::memcmp(current, text.data(), n) == 0;
    }
  }
  return true;
}

// ---- master-detail --------------------------------------------------------------------------------

db::TDataSource* TDbf::GetDataSource() const { return masterLink_ ? masterLink_->DataSource() : nullptr; }

void TDbf::SetDataSource(db::TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) db::DatabaseError(db::msg::SCircularDataLink, this);
  masterLink_->SetDataSource(Value);
}

AnsiString TDbf::MasterFields() const { return masterLink_->FieldNames(); }

void TDbf::SetMasterFields(const AnsiString& Value) { masterLink_->SetFieldNames(Value); }

void TDbf::MasterChanged() {
  CheckBrowseMode();
  CheckMasterRange();
}

void TDbf::MasterDisabled() { CancelRange(); }

void TDbf::CheckMasterRange() {
  if (masterLink_ && masterLink_->Active() && masterLink_->ValidExpression() && indexFile_) UpdateRange();
}

void TDbf::UpdateRange() {
  if (!indexFile_) return;
  const void* value = masterLink_->GetFieldsVal();
  if (!value) {
    // The master has no current row: the detail shows none either.
    indexFile_->SetEmptyRange();
    if (Active()) First();
    return;
  }
  const char* prepared = indexFile_->PrepareKey(value, masterLink_->ResultType());
  if (!prepared) return;
  char key[kKeyBufferSize];
  std::memcpy(key, prepared, kKeyBufferSize);
  SetRangeBuffer(key, key);
}

}  // namespace dbf
