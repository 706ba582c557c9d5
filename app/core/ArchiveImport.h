// The import of both downloaded archives into the open archive table: every record of the
// main archive, then every record of the additional archive, each decoded and appended as
// one row through the dataset's field objects (Append, FieldByName, SetAs..., Post).
#pragma once

#include <cstdint>
#include <span>

#include "app/core/ArchiveDecode.h"
#include "db/DataSet.h"

namespace app {

struct ArchiveImportResult {
  bool MainAppended = false;        // MainRecordCount was at least 1
  bool AdditionalAppended = false;  // AdditionalRecordCount was at least 1
};

// Applies one decoded row to the row being edited, in order: integer, float and text
// assignments through FieldByName (letter case ignored) and the field object's setter.
void ApplyAssignments(db::TDataSet& Dbf1, const RowAssignments& row);

// Appends mainCount rows from slots 1.. of mainBuffer marked "1", then additionalCount rows
// from slots 1.. of additionalBuffer marked "2", and posts the last row. A buffer is slots of
// 47 bytes back to back, slot 0 unused; a count beyond the slots the buffer holds stops at its
// last slot. Exceptions of the dataset end the import at that record; the rows posted before
// stay in the table. For a table dataset (dbf::TDbf) the header's record count on disk
// follows the rows: it is written at least every 1000 rows and every 250 ms (os tick) and at
// the end, so that after a crash the file counts every row posted more than a second before.
ArchiveImportResult ArchiveImport(db::TDataSet& Dbf1, std::span<const std::uint8_t> mainBuffer,
                                  std::uint32_t mainCount,
                                  std::span<const std::uint8_t> additionalBuffer,
                                  std::uint32_t additionalCount);

// The same over the press link's buffers and counts of the transfer that completed.
ArchiveImportResult ArchiveImport(db::TDataSet& Dbf1);

// The record filter of the two archive tabs: with CurrentArchiveTab 1 or 2 a row passes when
// its TYP, read as a variant, equals that number; with any other tab every row passes. An
// empty TYP (null) or a text that is not a number equals neither.
bool ArchiveFilterAccept(int currentArchiveTab, const db::Variant& typ);

}  // namespace app
