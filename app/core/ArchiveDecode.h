// Decoding of one archive record into the row it becomes: an ordered list of field
// assignments (field name, operation, value) that the import applies to the table through
// the field objects. The decoding needs no dataset; it depends only on the record, on the
// archive it comes from and on rtl::DecimalSeparator().
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/core/ArchiveRecord.h"
#include "rtl/AnsiString.h"

namespace app {

enum class ArchiveKind { Main, Additional };

// Which setter of the field object an assignment goes through.
enum class AssignOperation { Integer, Float, Text };

struct FieldAssignment {
  std::string_view FieldName;  // as the import spells it ("NB_Type", "Date", "w1")
  AssignOperation Operation = AssignOperation::Text;
  std::int32_t Integer = 0;
  double Float = 0;
  AnsiString Text;

  friend bool operator==(const FieldAssignment&, const FieldAssignment&) = default;
};

using RowAssignments = std::vector<FieldAssignment>;

// The assignments of one record, in the order the import makes them; a later assignment to
// the same field replaces an earlier one.
RowAssignments DecodeArchiveRecord(const ArchiveRecord& record, ArchiveKind archive);

// The texts of a record, each exactly as the import hands it to its field (before the field
// object cuts it to its size).
AnsiString ArchiveDateText(const ArchiveRecord& record);       // "5.3.2015 09:05:07"
AnsiString ArchiveDimensionText(const ArchiveRecord& record, ArchiveKind archive);
AnsiString ArchiveForceText(const ArchiveRecord& record);      // "12,35" for format code 5
bool ArchiveHasRateText(const ArchiveRecord& record);           // RateUnit 1, 2 or 3
AnsiString ArchiveRateText(const ArchiveRecord& record);        // "0,75 МПа/c"

}  // namespace app
