// The archive import into a real table file: 9999 + 9999 records into a new table, closed and
// reopened and checked field by field, then read by python3-dbfread as a black box; the
// counts and flags of small imports; the record filter of the archive tabs.
#include "app/core/ArchiveImport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ExpectedRow.h"
#include "TempDir.h"
#include "app/core/ArchiveTable.h"
#include "os/Tick.h"
#include "press/Protocol1.h"
#include "rtl/SysUtils.h"
#include "tests/CommandOutput.h"

namespace {

using app::ArchiveKind;
using app::ArchiveRecord;
using testrow::TempDir;

// Slot 0 stays unused, so a buffer of this size holds at most 9999 records.
constexpr std::size_t kSlots = 10000;

// A varied record for slot i: every code (also beyond the tables), every rate unit, lengths
// on both sides of 100000, forces on both sides of 10 kN, one- and two-digit dates.
ArchiveRecord VariedRecord(std::uint32_t i, std::uint32_t seed) {
  // Unsigned arithmetic wraps, so this is well defined and gives the same records on every run; a
  // failing row can be reproduced from its slot and seed.
  std::uint32_t x = i * 2654435761u ^ seed;
  ArchiveRecord r;
  r.SeriesNo = std::uint8_t(x % 100);
  r.Number = std::uint8_t(i % 256);
  // Material runs from 0 to 18. The divisors 19 and 57 (19 * 3) take the next digits of x, so
  // shape (0 to 2) and test kind (0 to 6) vary independently of the material.
  r.MaterialCode = std::uint8_t(x % 19);
  r.ShapeCode = std::uint8_t(x / 19 % 3);
  r.TestKindCode = std::uint8_t(x / 57 % 7);
  r.Dimension1 = 40000 + x % 120000;
  r.Dimension2 = 70700 + (x >> 8) % 100;
  r.Dimension3 = 65000 + (x >> 4) % 200000;
  r.Force = (x >> 3) % 3000000;
  r.Strength = (x >> 5) % 100000;
  r.Coefficient = std::uint16_t(x >> 16);
  r.RateUnit = std::uint8_t(x / 7 % 5);
  r.Rate = (x >> 6) % 200000;
  // From 99990 to 100009, so the lengths fall on both sides of the limit from which T is stored as
  // 0.0.
  r.Length = 99990 + x % 20;
  r.TestSecond = std::uint8_t(x % 60);
  r.TestMinute = std::uint8_t(x / 60 % 60);
  r.TestHour = std::uint8_t(x / 3600 % 24);
  // Day and month are drawn separately, so a date like 31.2 can come up. DATE is a text field and
  // takes it as it is.
  r.TestDay = std::uint8_t(1 + x % 31);
  r.TestMonth = std::uint8_t(1 + x / 31 % 12);
  r.TestYear = std::uint8_t(x % 40);
  r.ForceFormatCode = std::uint8_t(4 + x % 2);
  r.Work = (x >> 2) % 500000;
  return r;
}

struct Archive {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kSlots * app::kArchiveRecordSize);
  std::vector<ArchiveRecord> records;  // records[i - 1] in slot i
  // The record is added to the list before the copy, so size() is already its slot number: the
  // first record goes to slot 1. More than kSlots - 1 records would write past the buffer.
  void Put(const ArchiveRecord& r) {
    records.push_back(r);
    auto bytes = r.ToBytes();
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + records.size() * app::kArchiveRecordSize);
  }
  std::uint32_t Count() const { return std::uint32_t(records.size()); }
};

Archive Varied(std::uint32_t count, std::uint32_t seed) {
  Archive a;
  for (std::uint32_t i = 1; i <= count; ++i) a.Put(VariedRecord(i, seed));
  return a;
}

class ArchiveImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The filter reads currentArchiveTab_ at each call, so a test switches tabs by setting the
    // member and does not have to install the filter again.
    app::SetupDbf1(Dbf1, [this](db::TDataSet& ds, bool& accept) {
      accept = app::ArchiveFilterAccept(currentArchiveTab_, ds.FieldByName("TYP")->AsVariant());
    });
    Dbf1.SetFilePath(dir_.Folder());
    Dbf1.SetTableName("arch.db");
    Dbf1.CreateTable();
    Dbf1.Open();
  }
  // Makes the checks that follow read the rows back from the file instead of from the dataset that
  // has just written them.
  void Reopen() {
    Dbf1.Close();
    Dbf1.Open();
  }
  // Counts by walking the dataset, so rows turned away by the filter are left out.
  int CountRows() {
    int n = 0;
    for (Dbf1.First(); !Dbf1.Eof(); Dbf1.Next()) ++n;
    return n;
  }
  // Walks the table and checks every row against the decoding of its record.
  void ExpectRows(const Archive& main, const Archive& additional) {
    // The import writes the main records first and the additional ones after them, so the row
    // number alone tells which record a row came from.
    std::size_t row = 0;
    const std::size_t total = main.records.size() + additional.records.size();
    for (Dbf1.First(); !Dbf1.Eof(); Dbf1.Next(), ++row) {
      // Guards the indexing below. A failed ASSERT leaves just this helper, and the calling test
      // goes on.
      ASSERT_LT(row, total);
      bool isMain = row < main.records.size();
      const ArchiveRecord& r = isMain ? main.records[row] : additional.records[row - main.records.size()];
      // With true the row holds S as a number, as the table stores it; the decoding tests pass
      // false and compare S as text.
      auto expected = testrow::ExpectedRow(
          app::DecodeArchiveRecord(r, isMain ? ArchiveKind::Main : ArchiveKind::Additional), true);
      for (int i = 0; i < Dbf1.FieldCount(); ++i) {
        db::TField* f = Dbf1.Fields()[i];
        auto it = expected.find(f->FieldName());
        // A field that the decoding did not write must be null in the table, not zero or an empty
        // text.
        if (it == expected.end()) {
          ASSERT_TRUE(f->IsNull()) << "row " << row << " " << f->FieldName() << " = " << f->AsString();
        } else if (auto* text = std::get_if<std::string>(&it->second)) {
          ASSERT_EQ(f->AsString(), *text) << "row " << row << " " << f->FieldName();
        } else if (auto* number = std::get_if<double>(&it->second)) {
          ASSERT_EQ(f->AsFloat(), *number) << "row " << row << " " << f->FieldName();
        } else {
          ASSERT_EQ(f->AsInteger(), std::get<int>(it->second)) << "row " << row << " " << f->FieldName();
        }
      }
    }
    // Catches a table with too few rows, which the loop alone would not notice.
    EXPECT_EQ(row, total);
  }

  // Declared before Dbf1 so that it is destroyed after it: the dataset is gone before its folder.
  TempDir dir_;
  dbf::TDbf Dbf1;
  int currentArchiveTab_ = 0;
};

// Reads the table with python3-dbfread and prints, per record, TYP, RO1..RO4, K, DATE and the
// numbers N, NB_TYPE, S, R1, V, T, W1 separated by tabs (UTF-8).
std::string ReadWithDbfread(const std::filesystem::path& file) {
  const std::string command =
      "/usr/bin/python3 -c '"
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding=\"cp1251\", char_decode_errors=\"strict\")\n"
      "out = sys.stdout\n"
      "out.write(\"%d\\n\" % len(t))\n"
      "for r in t:\n"
      "    out.write(\"\\t\".join(\"\" if r[k] is None else repr(r[k]) if not isinstance(r[k], str) else r[k]\n"
      "        for k in (\"TYP\",\"RO1\",\"RO2\",\"RO3\",\"RO4\",\"K\",\"DATE\",\"N\",\"NB_TYPE\",\"S\",\"R1\",\"V\",\"T\",\"W1\")) + \"\\n\")\n"
      "' '" + file.string() + "' 2>&1";
  return testcmd::Output(command);
}

// While the rows are imported, the header's record count on disk follows them: at every post
// it counts no row the file lacks and every row posted more than a second before (on a
// driven clock: rows arrive a few milliseconds apart, with one long pause), and at the end
// of the import, before any close, it counts them all.
TEST_F(ArchiveImportTest, TheHeaderCountOnDiskFollowsTheRows) {
  os::TDrivenClock clock(1000, 1);
  os::TScopedTickClock scoped(&clock);
  const auto path = dir_.Path() / "arch.db";
  auto diskCount = [&] {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[12] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    const std::uint32_t count = h[4] | h[5] << 8 | h[6] << 16 | std::uint32_t(h[7]) << 24;
    const std::uint32_t headerLength = h[8] | h[9] << 8, recordLength = h[10] | h[11] << 8;
    const std::uint32_t whole = std::uint32_t((std::filesystem::file_size(path) - headerLength) / recordLength);
    return std::pair{count, whole};
  };
  std::vector<std::uint32_t> postedAt;  // tick of each post
  int checks = 0;
  Dbf1.AfterPost = [&](db::TDataSet&) {
    postedAt.push_back(clock.Now);
    auto [count, whole] = diskCount();
    ASSERT_LE(count, whole) << "the header counts a row the file lacks";
    std::uint32_t due = 0;  // rows posted more than a second before
    while (due < postedAt.size() && postedAt[due] + 1000 < clock.Now) ++due;
    ASSERT_GE(count, due) << "at post " << postedAt.size();
    ++checks;
    clock.Advance(postedAt.size() == 1500 ? 5000 : 1 + postedAt.size() % 7);
  };
  Archive main = Varied(3000, 0x1234), additional = Varied(2000, 0xBEEF);
  app::ArchiveImport(Dbf1, main.buffer, main.Count(), additional.buffer, additional.Count());
  EXPECT_EQ(checks, 5000);
  EXPECT_EQ(diskCount(), (std::pair<std::uint32_t, std::uint32_t>{5000, 5000}));
  Dbf1.AfterPost = nullptr;
}

TEST_F(ArchiveImportTest, TwoFullArchivesIntoANewTable) {
  rtl::DecimalSeparatorScope comma(',');
  Archive main = Varied(9999, 0x1234), additional = Varied(9999, 0xBEEF);
  auto result = app::ArchiveImport(Dbf1, main.buffer, main.Count(), additional.buffer, additional.Count());
  EXPECT_TRUE(result.MainAppended);
  EXPECT_TRUE(result.AdditionalAppended);
  EXPECT_EQ(Dbf1.State(), db::dsBrowse);  // the last row was posted
  Reopen();
  EXPECT_EQ(Dbf1.RecordCount(), 19998);
  ExpectRows(main, additional);

  // The record filter of the tabs splits the rows by TYP.
  currentArchiveTab_ = 1;
  Dbf1.SetFiltered(true);
  EXPECT_EQ(CountRows(), 9999);
  currentArchiveTab_ = 2;
  Dbf1.Refresh();
  EXPECT_EQ(CountRows(), 9999);
  Dbf1.SetFiltered(false);
  Dbf1.Close();

  if (!testcmd::HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  std::istringstream lines(ReadWithDbfread(dir_.Path() / "arch.db"));
  std::string line;
  std::getline(lines, line);
  ASSERT_EQ(line, "19998") << lines.str().substr(0, 2000);
  for (std::size_t row = 0; row < 19998; ++row) {
    ASSERT_TRUE(std::getline(lines, line)) << row;
    bool isMain = row < 9999;
    const ArchiveRecord& r = isMain ? main.records[row] : additional.records[row - 9999];
    auto expected = testrow::ExpectedRow(
        app::DecodeArchiveRecord(r, isMain ? ArchiveKind::Main : ArchiveKind::Additional), true);
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    cells.resize(14);
    const char* texts[] = {"TYP", "RO1", "RO2", "RO3", "RO4", "K", "DATE"};
    for (int k = 0; k < 7; ++k) {
      auto it = expected.find(texts[k]);
      std::string want = it == expected.end() ? "" : rtl::Cp1251ToUtf8(std::get<std::string>(it->second));
      ASSERT_EQ(cells[std::size_t(k)], want) << "row " << row << " " << texts[k];
    }
    const char* numbers[] = {"N", "NB_TYPE", "S", "R1", "V", "T", "W1"};
    for (int k = 0; k < 7; ++k) {
      const std::string& cell = cells[std::size_t(7 + k)];
      auto it = expected.find(numbers[k]);
      if (it == expected.end()) {
        ASSERT_EQ(cell, "") << "row " << row << " " << numbers[k];
        continue;
      }
      double want = std::holds_alternative<int>(it->second) ? std::get<int>(it->second) : std::get<double>(it->second);
      ASSERT_FALSE(cell.empty()) << "row " << row << " " << numbers[k];
      ASSERT_EQ(std::stod(cell), want) << "row " << row << " " << numbers[k];
    }
  }
}

// S passes through a text with the current separator on its way into the table, so this run checks
// that writing and parsing agree for '.' too.
TEST_F(ArchiveImportTest, PointSeparatorStoresTheSameNumbers) {
  rtl::DecimalSeparatorScope point('.');
  Archive main = Varied(300, 77), additional = Varied(300, 78);
  app::ArchiveImport(Dbf1, main.buffer, main.Count(), additional.buffer, additional.Count());
  Reopen();
  ExpectRows(main, additional);
}

TEST_F(ArchiveImportTest, OnlyAdditionalRecords) {
  Archive none, additional = Varied(3, 5);
  auto result = app::ArchiveImport(Dbf1, none.buffer, 0, additional.buffer, 3);
  EXPECT_FALSE(result.MainAppended);
  EXPECT_TRUE(result.AdditionalAppended);
  Reopen();
  EXPECT_EQ(Dbf1.RecordCount(), 3);
  for (Dbf1.First(); !Dbf1.Eof(); Dbf1.Next()) EXPECT_EQ(Dbf1.FieldByName("TYP")->AsString(), "2");
  ExpectRows(none, additional);
}

TEST_F(ArchiveImportTest, NothingToImport) {
  Archive none;
  auto result = app::ArchiveImport(Dbf1, none.buffer, 0, none.buffer, 0);
  EXPECT_FALSE(result.MainAppended);
  EXPECT_FALSE(result.AdditionalAppended);
  // An import without records must not leave the dataset in insert mode.
  EXPECT_EQ(Dbf1.State(), db::dsBrowse);
  EXPECT_EQ(Dbf1.RecordCount(), 0);
}

TEST_F(ArchiveImportTest, EachAdditionalRecordTakesItsOwnForce) {
  rtl::DecimalSeparatorScope comma(',');
  Archive main, additional;
  ArchiveRecord r;
  r.Force = 1000;
  main.Put(r);
  // Format 5 rounds just the first force, which is above 10000: 12345 gives 12.35, while 3000 and
  // 4500 give 3 and 4.5. Different values in a row would expose a force carried over from the
  // record before.
  for (std::uint32_t force : {12345u, 3000u, 4500u}) {
    r.Force = force;
    r.ForceFormatCode = 5;
    additional.Put(r);
  }
  app::ArchiveImport(Dbf1, main.buffer, 1, additional.buffer, 3);
  Reopen();
  std::vector<double> forces;
  for (Dbf1.First(); !Dbf1.Eof(); Dbf1.Next()) forces.push_back(Dbf1.FieldByName("S")->AsFloat());
  EXPECT_EQ(forces, (std::vector<double>{1, 12.35, 3, 4.5}));
}

// A count beyond the slots a buffer holds stops at its last slot instead of reading past it.
TEST_F(ArchiveImportTest, CountBeyondTheBufferStopsAtItsEnd) {
  Archive main = Varied(2, 9);
  // Three slots are slot 0, which is unused, and slots 1 and 2, so two rows are expected despite
  // the count of 9999.
  std::span<const std::uint8_t> threeSlots(main.buffer.data(), 3 * app::kArchiveRecordSize);
  auto result = app::ArchiveImport(Dbf1, threeSlots, 9999, {}, 0);
  EXPECT_TRUE(result.MainAppended);
  Reopen();
  EXPECT_EQ(Dbf1.RecordCount(), 2);
}

// The import over the press link's own buffers and counts.
TEST_F(ArchiveImportTest, ReadsThePressLinksBuffersAndCounts) {
  Archive main = Varied(4, 21), additional = Varied(2, 22);
  std::copy(main.buffer.begin(), main.buffer.end(), press::MainArchiveBuffer);
  std::copy(additional.buffer.begin(), additional.buffer.end(), press::AdditionalArchiveBuffer);
  press::MainRecordCount = 4;
  press::AdditionalRecordCount = 2;
  auto result = app::ArchiveImport(Dbf1);
  EXPECT_TRUE(result.MainAppended && result.AdditionalAppended);
  Reopen();
  ExpectRows(main, additional);
  // The counts are globals shared by the whole test program, so they are set back for whatever
  // runs next.
  press::MainRecordCount = press::AdditionalRecordCount = 0;
}

// An error of the dataset ends the import at that record; the rows posted before stay in the
// file. Here the dataset has no field object W1, so the first additional record fails.
TEST(ArchiveImportFailure, RowsPostedBeforeTheErrorStay) {
  TempDir dir;
  {
    // Lives in its own block so that it is gone before the second dataset opens the same table.
    dbf::TDbf maker;
    app::SetupDbf1(maker, nullptr);
    maker.SetFilePath(dir.Folder());
    maker.SetTableName("arch.db");
    maker.CreateTable();
  }
  dbf::TDbf Dbf1;
  auto fields = app::SetupDbf1(Dbf1, nullptr);
  // The file still has its W1 column, so the table opens normally. Main records write no W1 and
  // get through; the first additional record fails on the look-up. The deleted pointer remains in
  // fields, which must not be used after this loop.
  for (db::TField* f : fields)
    if (f->FieldName() == "W1") delete f;
  Dbf1.SetFilePath(dir.Folder());
  Dbf1.SetTableName("arch.db");
  Dbf1.Open();
  Archive main = Varied(3, 31), additional = Varied(2, 32);
  EXPECT_THROW(app::ArchiveImport(Dbf1, main.buffer, 3, additional.buffer, 2), db::EDatabaseError);
  // Closing drops the row that was begun but not posted, so three rows remain.
  Dbf1.Close();
  Dbf1.Open();
  EXPECT_EQ(Dbf1.RecordCount(), 3);
  for (Dbf1.First(); !Dbf1.Eof(); Dbf1.Next()) EXPECT_EQ(Dbf1.FieldByName("TYP")->AsString(), "1");
}

TEST(ArchiveFilter, TabsAcceptTheirArchive) {
  struct Case {
    int tab;
    db::Variant typ;
    bool accept;
  };
  // Tabs 1 and 2 accept just their own TYP and reject null and text that is no number; tabs 0 and
  // 3 accept whatever the row holds.
  const Case cases[] = {
      {1, db::Variant("1"), true},  {1, db::Variant("2"), false}, {2, db::Variant("2"), true},
      {2, db::Variant("1"), false}, {1, db::Null(), false},       {2, db::Variant("abc"), false},
      {0, db::Variant("2"), true},  {0, db::Null(), true},        {3, db::Variant("1"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::ArchiveFilterAccept(c.tab, c.typ), c.accept) << c.tab << " " << c.typ.AsString();
}

}  // namespace
