// TIndexFile: the index layer's side of the table file. No key file format is built yet, so
// an index file marks itself unusable when opened and its record hooks do nothing; the table
// file then goes on without it, as it does for any index it cannot use.
#include "dbf/Dbf_idxfile.h"

#include "dbf/Dbf_lang.h"

namespace dbf {

TIndexFile::TIndexFile(TDbfFile* dbfFile) : dbfFile_(dbfFile) {}

TIndexFile::~TIndexFile() = default;

void TIndexFile::Open() {
  // The file is not touched: an index this engine cannot read must neither be locked nor
  // changed, so that the program that wrote it still finds it intact.
  forceClose_ = true;
}

void TIndexFile::Close() {
  if (IsOpen) CloseFile();
}

void TIndexFile::GetIndexNames(std::vector<AnsiString>& names) const { names.clear(); }
int TIndexFile::IndexOf(const AnsiString&) const { return -1; }
void TIndexFile::CreateIndex(const AnsiString&, const AnsiString&, TIndexOptions) {
  forceClose_ = true;
}
void TIndexFile::DeleteIndex(const AnsiString&) {}
bool TIndexFile::GetIndexInfo(const AnsiString&, AnsiString& expression,
                              TIndexOptions& options) const {
  expression.clear();
  options = 0;
  return false;
}
void TIndexFile::SetIndexName(const AnsiString& tagName) { indexName_ = tagName; }
AnsiString TIndexFile::IndexName() const { return indexName_; }
TIndexUpdateMode TIndexFile::UpdateMode() const { return updateMode_; }
void TIndexFile::SetUpdateMode(TIndexUpdateMode mode) { updateMode_ = mode; }
void TIndexFile::ClearIndex() {}
void TIndexFile::Clear() {}

bool TIndexFile::CheckKeyViolation(const std::uint8_t*, AnsiString& tagName, AnsiString& keyText) {
  tagName.clear();
  keyText.clear();
  return false;
}
bool TIndexFile::Insert(int, const std::uint8_t*) { return true; }
void TIndexFile::Delete(int, const std::uint8_t*) {}
void TIndexFile::Update(int, const std::uint8_t*, const std::uint8_t*) {}
void TIndexFile::RecordDeleted(int, const std::uint8_t*) {}
void TIndexFile::RecordRecalled(int, const std::uint8_t*) {}
void TIndexFile::Flush() {}
void TIndexFile::RepageFile() {}
void TIndexFile::CompactFile() {}

}  // namespace dbf
