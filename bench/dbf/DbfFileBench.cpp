// Benchmark of the table file: 20,000 rows of the archive table's 36-field layout appended and
// posted through TDbfFile (fields set as the archive import sets them), then every field of
// every row read back; beside it, 20,000 plain 726-byte writes as the floor. Prints rows per
// second and the peak memory before and after, which must not grow with the table.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_fields.h"
#include "dbf/Dbf_str.h"

using namespace dbf;
using Clock = std::chrono::steady_clock;

namespace {

// Measures the table file class directly, without a dataset above it. The program times raw writes
// first, then fills a new table through one file object, closes it, and reopens it with a second
// object to read everything back. The write and read passes share only the path on disk, so the
// row count check at the end covers what really reached the file. Both temporary files are removed
// on the normal path.
constexpr int kRows = 20000;

// Reports a high-water mark: memory freed earlier still counts, so the figure at the end can't be
// below the one at the start.
long PeakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The archive layout: name, data-set type, size (0: the type's default).
std::unique_ptr<TDbfFieldDefs> ArchiveDefs() {
  struct F {
    const char* name;
    db::TFieldType type;
    int size;
  };
  // The order matters: the numeric indexes passed to SetFieldData below are zero-based positions
  // in this list, such as 0 for N, 16 for S and 35 for R1.
  const F fields[] = {
      {"N", db::ftFloat, 0},       {"DATE", db::ftString, 18},   {"TIME", db::ftString, 8},
      {"DEV_TYPE", db::ftSmallint, 0}, {"GLUB", db::ftFloat, 0}, {"NB_TYPE", db::ftSmallint, 0},
      {"T", db::ftFloat, 0},       {"W", db::ftFloat, 0},        {"ZAV", db::ftString, 50},
      {"TYPE", db::ftString, 15},  {"COMMENT", db::ftString, 100}, {"H", db::ftFloat, 0},
      {"MDP", db::ftFloat, 0},     {"V", db::ftFloat, 0},        {"K", db::ftString, 10},
      {"G", db::ftFloat, 0},       {"S", db::ftFloat, 0},        {"KC", db::ftFloat, 0},
      {"TG", db::ftFloat, 0},      {"TYP", db::ftString, 20},    {"RO1", db::ftString, 20},
      {"RO2", db::ftString, 20},   {"RO3", db::ftString, 20},    {"RO4", db::ftString, 20},
      {"RO5", db::ftString, 20},   {"W1", db::ftFloat, 0},       {"W2", db::ftFloat, 0},
      {"W3", db::ftFloat, 0},      {"W4", db::ftFloat, 0},       {"W5", db::ftFloat, 0},
      {"T1", db::ftFloat, 0},      {"T2", db::ftFloat, 0},       {"T3", db::ftFloat, 0},
      {"T4", db::ftFloat, 0},      {"T5", db::ftFloat, 0},       {"R1", db::ftFloat, 0},
  };
  auto defs = std::make_unique<TDbfFieldDefs>(nullptr);
  defs->DbfVersion = xBaseIV;
  for (const F& f : fields) {
    TDbfFieldDef* def = defs->AddFieldDef();
    def->FieldName = f.name;
    // The type is set before the size because the default size depends on it.
    def->SetFieldType(f.type);
    if (f.size > 0) def->SetSize(f.size);
    else def->SetDefaultSize();
  }
  return defs;
}

}  // namespace

int main(int argc, char** argv) {
  InitializeDbfStrings();
  const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string path = dir + "/dbffile-bench.db";
  const std::string plainPath = dir + "/dbffile-bench.raw";
  const long peakStart = PeakKiB();

  // The floor: plain positioned writes of 726 bytes.
  {
    std::vector<char> record(726, ' ');
    const int fd = ::open(plainPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    const auto start = Clock::now();
    // Rows lie back to back from byte 1185: row 0 at 1185, row 1 at 1911. A short or failed write
    // ends the program with code 1.
    for (int i = 0; i < kRows; ++i)
      if (::pwrite(fd, record.data(), record.size(), 1185 + off_t(i) * 726) != 726) return 1;
    // Timing stops before the file is closed, and nothing here forces the data to disk.
    const double s = Seconds(start);
    ::close(fd);
    std::printf("plain writes       : %6.3f s  %9.0f rows/s\n", s, kRows / s);
    std::filesystem::remove(plainPath);
  }

  // Append and post through the table file.
  const auto defs = ArchiveDefs();
  double appendSeconds = 0;
  {
    TDbfFile file;
    file.SetFileName(path);
    file.SetMode(pfExclusiveCreate);
    file.SetCreateIfMissing(true);
    file.SetDbfVersion(xBaseIV);
    file.SetFileLangId(0xC9);
    file.Open();
    // The definitions fix the record layout, so this comes before the record buffer is sized from
    // GetRecordSize.
    file.FinishCreate(defs.get(), 512);
    std::vector<std::uint8_t> rec(std::size_t(file.GetRecordSize()));
    const auto start = Clock::now();
    for (int i = 1; i <= kRows; ++i) {
      // The one buffer is reused for every row, so it is reset first; fields not set below keep
      // what InitRecord leaves.
      file.InitRecord(rec.data());
      // The values vary by row: i = 250 gives n = 50, t = 105, s = 373.456, w1 = 125 and r1 of
      // about 16.598.
      const double n = i % 100, t = 100.0 + i % 7, v = 0.95, s = 123.456 + i, w1 = i * 0.5,
                   r1 = s / 22.5;
      // Ranges from 0 to 200 over the run, well within 16 bits.
      const std::int16_t series = std::int16_t(i / 100);
      // The pointer must match the type named beside it: a double for ftFloat, a 16-bit integer
      // for ftSmallint, characters for ftString.
      file.SetFieldData(0, db::ftFloat, &n, rec.data());
      file.SetFieldData(1, db::ftString, "21.12.2026 10:15:30", rec.data());
      file.SetFieldData(5, db::ftSmallint, &series, rec.data());
      file.SetFieldData(6, db::ftFloat, &t, rec.data());
      file.SetFieldData(13, db::ftFloat, &v, rec.data());
      file.SetFieldData(14, db::ftString, "0,6 MPa/s", rec.data());
      file.SetFieldData(16, db::ftFloat, &s, rec.data());
      file.SetFieldData(19, db::ftString, i % 2 ? "1" : "2", rec.data());
      file.SetFieldData(20, db::ftString, "Concrete", rec.data());
      file.SetFieldData(21, db::ftString, "Cube", rec.data());
      file.SetFieldData(22, db::ftString, "Compression", rec.data());
      file.SetFieldData(23, db::ftString, "100x100x100", rec.data());
      file.SetFieldData(25, db::ftFloat, &w1, rec.data());
      file.SetFieldData(35, db::ftFloat, &r1, rec.data());
      file.Insert(rec.data());
    }
    // The final header write and the close stay outside the measured time.
    appendSeconds = Seconds(start);
    file.WriteHeader();
    file.Close();
  }
  std::printf("append and post    : %6.3f s  %9.0f rows/s\n", appendSeconds, kRows / appendSeconds);

  // Read every field of every row back.
  double readSeconds = 0;
  // Summing the floats makes the program use the values it reads, and gives a figure to compare
  // between runs.
  double checksum = 0;
  {
    TDbfFile file;
    file.SetFileName(path);
    file.SetMode(pfExclusiveOpen);
    file.SetUseFloatFields(true);
    file.Open();
    std::vector<std::uint8_t> rec(std::size_t(file.GetRecordSize()));
    // Holds one field value at a time; the widest text in the layout is 100 characters.
    std::vector<char> value(256);
    const auto start = Clock::now();
    const int count = file.GetRecordCount();
    // Record numbers start at 1, field indexes at 0.
    for (int n = 1; n <= count; ++n) {
      file.ReadRecord(n, rec.data());
      for (int f = 0; f < file.GetFieldDefs()->Count(); ++f) {
        const db::TFieldType type = file.GetFieldDefs()->GetItem(f)->GetFieldType();
        // Every field is fetched, but only a float for which the call returns true enters the sum.
        if (file.GetFieldData(f, type, rec.data(), value.data()) && type == db::ftFloat) {
          double d;
          // Copied rather than cast, because a char buffer can't be read as a double through a
          // converted pointer without breaking the aliasing rules.
          std::memcpy(&d, value.data(), sizeof d);
          checksum += d;
        }
      }
    }
    readSeconds = Seconds(start);
    // A differing count means the two passes covered different numbers of rows, so no read rate is
    // printed.
    if (count != kRows) {
      std::fprintf(stderr, "read %d rows of %d\n", count, kRows);
      return 1;
    }
  }
  std::printf("read all fields    : %6.3f s  %9.0f rows/s  (checksum %.3f)\n", readSeconds,
              kRows / readSeconds, checksum);
  std::printf("file size          : %ju bytes\n", std::uintmax_t(std::filesystem::file_size(path)));
  std::printf("peak memory        : %ld KiB at start, %ld KiB at end\n", peakStart, PeakKiB());
  std::filesystem::remove(path);
  return 0;
}
