// Test tables of the archive layout and outside readers of their files.
#include "ArchiveFiles.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "app/core/ArchiveTable.h"
#include "dbf/Dbf.h"

namespace testing_archive {

namespace {
// Splits the path into the folder, with the slash at its end, and the file name, because the table
// takes the two separately. encodeName turns both into the byte encoding used for file names.
void Place(dbf::TDbf& table, const QString& path) {
  const QFileInfo info(path);
  table.SetFilePath(QFile::encodeName(info.absolutePath() + QLatin1Char('/')).toStdString());
  table.SetTableName(QFile::encodeName(info.fileName()).toStdString());
}
}  // namespace

void CreateArchiveTable(dbf::TDbf& table, const QString& path) {
  app::SetupDbf1(table, nullptr);
  Place(table, path);
  table.CreateTable();
  table.Open();
}

void MakeArchive(const QString& path, const std::vector<Row>& rows) {
  dbf::TDbf table;
  CreateArchiveTable(table, path);
  for (const Row& r : rows) {
    table.Append();
    table.FieldByName("TYP")->SetAsString(r.Typ);
    table.FieldByName("NB_TYPE")->SetAsInteger(r.Series);
    table.FieldByName("N")->SetAsFloat(r.Number);
    if (r.V != 0) table.FieldByName("V")->SetAsFloat(r.V);
    if (r.R1 != 0) table.FieldByName("R1")->SetAsFloat(r.R1);
    table.Post();
  }
  table.Close();
}

// The layout is not set up here as it is in CreateArchiveTable; the fields are looked up by name
// in the table opened from the file.
std::vector<AnsiString> ReadField(const QString& path, const char* field) {
  dbf::TDbf table;
  Place(table, path);
  table.Open();
  std::vector<AnsiString> out;
  for (table.First(); !table.Eof(); table.Next()) out.push_back(table.FieldByName(field)->AsString());
  table.Close();
  return out;
}

// A file that cannot be opened or is shorter than 12 bytes gives zero for both counts, so a test
// expecting 0 deleted rows should also know that the file is there.
FileCounts CountRecords(const QString& path) {
  QFile f(path);
  FileCounts counts;
  if (!f.open(QIODevice::ReadOnly)) return counts;
  const QByteArray bytes = f.readAll();
  if (bytes.size() < 12) return counts;
  // Little-endian 16-bit value: bytes 06 00 at 4 and 00 00 at 6 give 6 records.
  auto u16 = [&](int at) { return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8; };
  counts.Records = u16(4) | u16(6) << 16;
  const std::uint32_t header = u16(8), length = u16(10);
  for (std::uint32_t i = 0; i < counts.Records; ++i) {
    // Records follow the header back to back, each starting with its deletion flag: with a header
    // of 100 and a length of 20, record 2 starts at 140. The size check stops a header that counts
    // too many records from leading past the end.
    const qsizetype at = qsizetype(header + i * length);
    if (at < bytes.size() && bytes[at] == '*') ++counts.Deleted;
  }
  return counts;
}

}  // namespace testing_archive
