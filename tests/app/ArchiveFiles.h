// Small archive tables made by the tests (through a table component of their own, not the
// window's), and readers that look at a table file from outside.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "rtl/AnsiString.h"

namespace dbf {
class TDbf;
}

namespace testing_archive {

struct Row {
  const char* Typ;  // "1", "2" or "" (an empty mark)
  int Series;       // NB_TYPE
  double Number;    // N
  double V = 0;     // coefficient, shown as "0.00"; 0: left empty
  double R1 = 0;    // strength, shown as "0.000"; 0: left empty
};

// Both archives interleaved, and a row with an empty mark that no tab shows.
inline const std::vector<Row> kBothArchives = {
    {"1", 11, 1}, {"1", 12, 2}, {"2", 21, 1}, {"1", 13, 3}, {"2", 22, 2}, {"", 99, 9},
};

// Gives table the archive layout, creates its file at path (empty) and opens it.
void CreateArchiveTable(dbf::TDbf& table, const QString& path);
// Creates the archive table at path with the rows, in order.
void MakeArchive(const QString& path, const std::vector<Row>& rows);
// The values of one field of the rows that are not marked deleted, as texts.
std::vector<AnsiString> ReadField(const QString& path, const char* field);
// Records in the file's header count, and how many of them carry the deletion mark.
struct FileCounts {
  std::uint32_t Records = 0;
  std::uint32_t Deleted = 0;
};
FileCounts CountRecords(const QString& path);

}  // namespace testing_archive
