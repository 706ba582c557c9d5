// The archive import: decode each downloaded record and append it as one row of Dbf1.
// It catches nothing: an exception of the dataset or the engine ends the import at that
// record, and every row posted before it stays in the table file.
#include "app/core/ArchiveImport.h"

#include <algorithm>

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

// Appends the records of slots 1..count of one archive buffer; each Append posts the row
// before it.
void ImportArchive(db::TDataSet& Dbf1, std::span<const std::uint8_t> buffer, std::uint32_t count,
                   ArchiveKind archive) {
  const std::size_t slots = buffer.size() / kArchiveRecordSize;
  const std::size_t last = std::min<std::size_t>(count, slots == 0 ? 0 : slots - 1);
  for (std::size_t i = 1; i <= last; ++i) {
    auto bytes = buffer.subspan(i * kArchiveRecordSize).first<kArchiveRecordSize>();
    RowAssignments row = DecodeArchiveRecord(ArchiveRecord::FromBytes(bytes), archive);
    Dbf1.Append();
    ApplyAssignments(Dbf1, row);
  }
}

}  // namespace

ArchiveImportResult ArchiveImport(db::TDataSet& Dbf1, std::span<const std::uint8_t> mainBuffer,
                                  std::uint32_t mainCount,
                                  std::span<const std::uint8_t> additionalBuffer,
                                  std::uint32_t additionalCount) {
  ImportArchive(Dbf1, mainBuffer, mainCount, ArchiveKind::Main);
  ImportArchive(Dbf1, additionalBuffer, additionalCount, ArchiveKind::Additional);
  // Post in browse state would be an error of the dataset; with no row appended there is
  // nothing to post.
  if (Dbf1.State() == db::dsInsert || Dbf1.State() == db::dsEdit) Dbf1.Post();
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
