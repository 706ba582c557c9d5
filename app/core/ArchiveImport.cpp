// The archive import: decode each downloaded record and append it as one row of Dbf1, with
// the table's header count kept up to date on disk as the rows arrive. It catches nothing:
// an exception of the dataset or the engine ends the import at that record, and every row
// posted before it stays in the table file.
#include "app/core/ArchiveImport.h"

#include <algorithm>

#include "dbf/Dbf.h"
#include "os/Tick.h"
#include "press/Protocol1.h"

namespace app {

void ApplyAssignments(db::TDataSet& Dbf1, const RowAssignments& row) {
  for (const FieldAssignment& a : row) {
    db::TField* field = Dbf1.FieldByName(a.FieldName);
    switch (a.Operation) {
      case AssignOperation::Integer: field->SetAsInteger(a.Integer); break;
      case AssignOperation::Float: field->SetAsFloat(a.Float); break;
      case AssignOperation::Text: field->SetAsString(a.Text); break;
    }
  }
}

namespace {

// The header's record count follows the rows while they are imported: the table is held
// alone, so its header would otherwise reach the file only at the close, and other programs
// (and the file after a crash) would count no row. Written after every kCountRows rows or
// kCountMs milliseconds, whichever comes first, and once more at the end, so that the file
// always counts every row posted more than a second before.
class HeaderCountFollower {
 public:
  static constexpr int kCountRows = 1000;
  static constexpr std::uint32_t kCountMs = 250;

  explicit HeaderCountFollower(db::TDataSet& Dbf1)
      : table_(dynamic_cast<dbf::TDbf*>(&Dbf1)), last_(os::GetTickCount()) {}
  void RowPosted() {
    if (++rows_ >= kCountRows || os::GetTickCount() - last_ >= kCountMs) Write();
  }
  void Write() {
    if (table_ && table_->Active()) table_->FlushHeader();
    rows_ = 0;
    last_ = os::GetTickCount();
  }

 private:
  dbf::TDbf* table_;  // nullptr for a dataset of another kind: nothing to write
  int rows_ = 0;
  std::uint32_t last_;
};

// Appends the records of slots 1..count of one archive buffer; each Append posts the row
// before it.
void ImportArchive(db::TDataSet& Dbf1, std::span<const std::uint8_t> buffer, std::uint32_t count,
                   ArchiveKind archive, HeaderCountFollower& counter) {
  const std::size_t slots = buffer.size() / kArchiveRecordSize;
  const std::size_t last = std::min<std::size_t>(count, slots == 0 ? 0 : slots - 1);
  for (std::size_t i = 1; i <= last; ++i) {
    auto bytes = buffer.subspan(i * kArchiveRecordSize).first<kArchiveRecordSize>();
    RowAssignments row = DecodeArchiveRecord(ArchiveRecord::FromBytes(bytes), archive);
    const bool posts = Dbf1.State() == db::dsInsert || Dbf1.State() == db::dsEdit;
    Dbf1.Append();
    if (posts) counter.RowPosted();
    ApplyAssignments(Dbf1, row);
  }
}

}  // namespace

ArchiveImportResult ArchiveImport(db::TDataSet& Dbf1, std::span<const std::uint8_t> mainBuffer,
                                  std::uint32_t mainCount,
                                  std::span<const std::uint8_t> additionalBuffer,
                                  std::uint32_t additionalCount) {
  HeaderCountFollower count(Dbf1);
  ImportArchive(Dbf1, mainBuffer, mainCount, ArchiveKind::Main, count);
  ImportArchive(Dbf1, additionalBuffer, additionalCount, ArchiveKind::Additional, count);
  // Post in browse state would be an error of the dataset; with no row appended there is
  // nothing to post.
  if (Dbf1.State() == db::dsInsert || Dbf1.State() == db::dsEdit) Dbf1.Post();
  count.Write();
  ArchiveImportResult result;
  result.MainAppended = mainCount >= 1;
  result.AdditionalAppended = additionalCount >= 1;
  return result;
}

ArchiveImportResult ArchiveImport(db::TDataSet& Dbf1) {
  return ArchiveImport(Dbf1, press::MainArchiveBuffer, press::MainRecordCount,
                       press::AdditionalArchiveBuffer, press::AdditionalRecordCount);
}

bool ArchiveFilterAccept(int currentArchiveTab, const db::Variant& typ) {
  if (currentArchiveTab != 1 && currentArchiveTab != 2) return true;
  try {
    return typ == db::Variant(currentArchiveTab);
  } catch (const rtl::Exception&) {
    return false;  // a TYP that is not a number belongs to neither archive
  }
}

}  // namespace app
