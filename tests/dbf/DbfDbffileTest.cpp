// The table file: the program's layout byte for byte, opening damaged and foreign headers,
// appending, locking, restructure and pack (with the file swap failing), write failures and
// a process killed while appending.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "DbfFileTestUtil.h"
#include "dbf/Dbf_common.h"
#include "dbf/Dbf_str.h"
#include "os/Files.h"

using namespace dbf;
using namespace dbftest;

namespace {

// Fills rows of the archive layout: N = i, DATE text, TYP "1", RO3 Russian text, R1 = i / 8.
void AppendArchiveRows(TDbfFile& file, int count, int first = 1) {
  for (int i = first; i < first + count; ++i) {
    // Fields not set below stay blank, which is how an empty value is stored.
    auto rec = NewRecord(file);
    SetFloat(file, rec, 0, i);
    // 19 characters for a field of 18: row 7 gives "21.12.2026 10:00:07" and keeps "21.12.2026
    // 10:00:0".
    SetString(file, rec, 1, "21.12.2026 10:00:0" + std::to_string(i % 10));
    SetString(file, rec, 19, "1");
    // The trailing blank is lost in the padding, so the value reads back without it.
    SetString(file, rec, 22, std::string("Одноосное "_a));
    // Eighths are exact in binary and fit nine decimals, so they can be compared for equality
    // after the trip through text.
    SetFloat(file, rec, 35, i / 8.0);
    file.Insert(rec.data());
  }
}

void ExpectToday(const std::vector<std::uint8_t>& b) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Bytes 1 to 3 hold the date of the last update: years since 1900, month from 1, day.
  EXPECT_EQ(b[1], (tm.tm_year) & 0xFF);
  EXPECT_EQ(b[2], tm.tm_mon + 1);
  EXPECT_EQ(b[3], tm.tm_mday);
}

}  // namespace

// ---- the program's layout ----------------------------------------------------------------------

TEST(DbfFileLayout, ArchiveTableHeaderAppendAndClose) {
  ScratchDir dir;
  const std::string path = dir / "arch.db";
  auto defs = ArchiveDefs();
  auto file = CreateTable(path, *defs);
  ASSERT_EQ(file->GetFieldDefs()->Count(), 36);
  // The record is the deletion flag plus 36 fields. The header is 32 + 36 * 32 + 1 = 1185 bytes.
  EXPECT_EQ(file->GetRecordSize(), 726);
  EXPECT_EQ(file->GetHeaderSize(), 1185);
  // Offsets of a few fields as the layout lists them.
  EXPECT_EQ(file->GetFieldInfo("date")->Offset, 19);
  EXPECT_EQ(file->GetFieldInfo("COMMENT")->Offset, 172);
  EXPECT_EQ(file->GetFieldInfo("TYP")->Offset, 408);
  EXPECT_EQ(file->GetFieldInfo("R1")->Offset, 708);
  EXPECT_EQ(file->GetFieldInfo("nope"), nullptr);

  // A new record is 726 blanks.
  auto rec = NewRecord(*file);
  // Blanks serve both as "not deleted" in the flag and as "empty" in the fields.
  EXPECT_EQ(rec, std::vector<std::uint8_t>(726, ' '));

  // The header is on disk at once, the end byte after it.
  auto bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 1186u);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(LE32(bytes, 4), 0u);
  EXPECT_EQ(LE16(bytes, 8), 1185);
  EXPECT_EQ(LE16(bytes, 10), 726);
  EXPECT_EQ(bytes[28], 0);
  EXPECT_EQ(bytes[29], 0xC9);
  EXPECT_EQ(bytes[1184], 0x0D);
  EXPECT_EQ(bytes[1185], 0x1A);
  ExpectToday(bytes);
  // Descriptor of N: N 18.9; of DATE: C 18.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[32])), "N");
  EXPECT_EQ(bytes[32 + 11], 'N');
  EXPECT_EQ(bytes[32 + 16], 18);
  EXPECT_EQ(bytes[32 + 17], 9);
  // Descriptors follow each other in steps of 32, so DATE is at 64 and the fourth field at 128.
  EXPECT_EQ(bytes[64 + 11], 'C');
  EXPECT_EQ(bytes[64 + 16], 18);
  EXPECT_EQ(bytes[128 + 11], 'N');  // DEV_TYPE N 4.0
  EXPECT_EQ(bytes[128 + 16], 4);
  EXPECT_EQ(bytes[128 + 17], 0);

  // One append: the file ends with the record (1911 bytes); the close adds the end byte.
  AppendArchiveRows(*file, 1);
  bytes = ReadBytes(path);
  EXPECT_EQ(bytes.size(), 1911u);
  // The record was written over the end byte: position 1185 now holds the blank deletion flag.
  // While the table is open the file has no end byte, and the close puts it back.
  EXPECT_EQ(bytes[1185], ' ');
  CloseTable(*file);
  bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 1912u);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(LE32(bytes, 4), 1u);

  // Ten records closed normally: 8446 bytes.
  file = OpenTable(path);
  EXPECT_EQ(file->GetRecordCount(), 1);
  // Numbering goes on at 2, so N equals the record number throughout the file.
  AppendArchiveRows(*file, 9, 2);
  CloseTable(*file);
  bytes = ReadBytes(path);
  EXPECT_EQ(bytes.size(), 8446u);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(LE32(bytes, 4), 10u);

  // Values read back.
  file = OpenTable(path);
  EXPECT_EQ(file->GetDbfVersion(), xBaseIV);
  EXPECT_EQ(file->GetLanguageId(), 0xC9);
  EXPECT_EQ(file->GetUseCodePage(), 1251);
  std::vector<std::uint8_t> back(726);
  // Records are numbered from 1, and a complete read returns the record size.
  ASSERT_EQ(file->ReadRecord(7, back.data()), 726);
  EXPECT_EQ(GetFloat(*file, back, 0), 7.0);
  EXPECT_EQ(GetString(*file, back, 1), "21.12.2026 10:00:0");  // 19 characters cut to 18
  EXPECT_EQ(GetString(*file, back, 22), std::string("Одноосное"_a));
  EXPECT_EQ(GetFloat(*file, back, 35), 0.875);
  // Numbers are stored as right-aligned text of the full width, with all nine decimals.
  EXPECT_EQ(FieldBytes(*file, back, 35), "       0.875000000");
  // With a null destination GetFieldData just reports whether the field has a value; a blank field
  // gives false.
  EXPECT_FALSE(file->GetFieldData(4, db::ftFloat, back.data(), nullptr));  // GLUB stays empty
}

// ---- opening -----------------------------------------------------------------------------------

TEST(DbfFileOpen, RecordCountComesFromTheFileSize) {
  // The count is (file size - header) / record size, rounded down, whatever the header says. A
  // closed file of seven records has 6268 bytes.
  struct Case {
    const char* what;
    std::uint32_t headerCount;  // written into the header
    int cut;                    // bytes removed from the end of a closed 7-record file
    int extra;                  // bytes of a half-written record appended
    int expected;
  };
  // Cutting 400 bytes leaves 5868: (5868 - 1185) / 726 is 6 with a remainder, so six records
  // count. With 300 stray bytes the division still gives 7, and the partial record is ignored.
  const Case cases[] = {
      {"header says 5 of 7", 5, 0, 0, 7},
      {"header says 9 of 7", 9, 0, 0, 7},
      {"no end byte", 7, 1, 0, 7},
      {"half-written last record", 7, 0, 300, 7},
      {"record cut in the middle", 7, 400, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "t.db";
    auto defs = ArchiveDefs();
    auto file = CreateTable(path, *defs);
    AppendArchiveRows(*file, 7);
    CloseTable(*file);
    auto bytes = ReadBytes(path);
    // The other three bytes of the count are zero already, since the numbers are below 256.
    bytes[4] = std::uint8_t(c.headerCount);
    bytes.resize(bytes.size() - std::size_t(c.cut));
    if (c.extra) {
      bytes.pop_back();  // the end byte, then part of a record
      bytes.insert(bytes.end(), std::size_t(c.extra), 'x');
    }
    bytes[1] = 80;  // an old date, to see the header rewritten
    WriteBytes(path, bytes);

    file = OpenTable(path);
    EXPECT_EQ(file->GetRecordCount(), c.expected);
    file->Close();
    bytes = ReadBytes(path);
    // After the close the header holds the real count in each case, even where it was wrong
    // before.
    EXPECT_EQ(LE32(bytes, 4), std::uint32_t(c.expected));
    // A correction is due just where the stored count was wrong. For six records the end byte then
    // belongs at 1185 + 6 * 726 = 5541.
    if (c.headerCount != std::uint32_t(c.expected)) {
      // Corrected on disk with today's date and the end byte after the last record.
      ExpectToday(bytes);
      EXPECT_EQ(bytes[std::size_t(1185 + 726 * c.expected)], 0x1A);
    }
  }
}

// A minimal table file: header, descriptors, terminator, records.
std::vector<std::uint8_t> RawTable(std::uint8_t version, std::uint8_t lang,
                                   std::vector<std::pair<std::string, std::array<int, 3>>> fields,
                                   int records = 0) {
  // Builds the bytes without the engine, so damaged or unusual headers can be made. The three
  // numbers of a field are its type letter, length byte and decimals byte.
  const int hl = 32 + 32 * int(fields.size()) + 1;
  int rl = 1;
  // For 'C' the decimals byte is the high part of the length: 44 and 1 give 44 + 256 = 300. The
  // result starts at 1 for the deletion flag.
  for (auto& f : fields) rl += f.second[1] + (f.second[0] == 'C' ? 256 * f.second[2] : 0);
  std::vector<std::uint8_t> b(std::size_t(hl), 0);
  b[0] = version;
  // The low byte alone is written, so this builder is limited to 255 records.
  b[4] = std::uint8_t(records);
  b[8] = std::uint8_t(hl);
  b[9] = std::uint8_t(hl >> 8);
  b[10] = std::uint8_t(rl);
  b[11] = std::uint8_t(rl >> 8);
  b[29] = lang;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::uint8_t* d = &b[32 + 32 * i];
    // The descriptor is zero-filled, so a name shorter than 11 characters is terminated without an
    // extra step.
    std::memcpy(d, fields[i].first.data(), std::min<std::size_t>(fields[i].first.size(), 11));
    d[11] = std::uint8_t(fields[i].second[0]);
    d[16] = std::uint8_t(fields[i].second[1]);
    d[17] = std::uint8_t(fields[i].second[2]);
  }
  b[std::size_t(hl - 1)] = 0x0D;
  for (int r = 0; r < records; ++r) b.insert(b.end(), std::size_t(rl), ' ');
  b.push_back(0x1A);
  return b;
}

TEST(DbfFileOpen, VersionByteDecidesTheVariant) {
  // For 0x03 and 0x83 the language byte decides between xBaseIII (zero) and xBaseIV. The tables
  // have no memo field, so the close clears bit 7 of the version: 0x8B becomes 0x0B and 0xF5
  // becomes 0x75.
  struct Case {
    std::uint8_t version, lang;
    TXBaseVersion expected;  // xUnknown: refused
    std::uint8_t storedAfterClose;
  };
  const Case cases[] = {
      {0x03, 0x00, xBaseIII, 0x03}, {0x03, 0xC9, xBaseIV, 0x03}, {0x83, 0x00, xBaseIII, 0x03},
      {0x83, 0x57, xBaseIV, 0x03},  {0x8B, 0xC9, xBaseIV, 0x0B}, {0xF5, 0x00, xFoxPro, 0x75},
      {0x30, 0x03, xFoxPro, 0x30},  {0x31, 0x03, xFoxPro, 0x31}, {0x02, 0x00, xFoxPro, 0x02},
      {0x00, 0x00, xUnknown, 0},    {0x10, 0xC9, xUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << std::hex << int(c.version));
    ScratchDir dir;
    const std::string path = dir / "v.dbf";
    auto raw = RawTable(c.version, c.lang, {{"NAME", {'C', 10, 0}}});
    if (c.version == 0xF5 || c.version == 0x30 || c.version == 0x31 || c.version == 0x02) {
      // FoxPro: 263 bytes after the terminator.
      raw.pop_back();
      // The end byte was taken off first, so the block directly follows the terminator and the end
      // byte can go back behind it.
      raw.insert(raw.end(), 263, 0);
      // The stored length must cover the added block: 328 is 72 in the low byte and 1 in the high
      // byte.
      const int hl = 32 + 32 + 1 + 263;
      raw[8] = std::uint8_t(hl);
      raw[9] = std::uint8_t(hl >> 8);
      raw.push_back(0x1A);
    }
    WriteBytes(path, raw);
    if (c.expected == xUnknown) {
      // ADD_FAILURE is reached if the open does not throw, so a wrongly accepted version byte
      // fails the test.
      try {
        OpenTable(path);
        ADD_FAILURE() << "opened";
      } catch (const EDbfError& e) {
        EXPECT_STREQ(e.what(), "Invalid DBF file.");
      }
      continue;
    }
    auto file = OpenTable(path);
    EXPECT_EQ(file->GetDbfVersion(), c.expected);
    CloseTable(*file);
    EXPECT_EQ(ReadBytes(path)[0], c.storedAfterClose);  // no blob field: bit 7 cleared
  }
}

TEST(DbfFileOpen, DescriptorsAsStored) {
  ScratchDir dir;
  const std::string path = dir / "d.dbf";
  // 'c' read as 'C'; 'C' with decimal byte 1 is 300 long; N stored as 25 is shown as 20 but
  // the next field still starts 25 bytes later; a lower-case lock field name.
  auto raw = RawTable(0x03, 0xC9,
                      {{"name", {'c', 10, 0}}, {"BIG", {'C', 44, 1}}, {"NUM", {'N', 25, 0}},
                       {"AFTER", {'C', 5, 0}}, {"_dbaselock", {'C', 16, 0}}},
                      1);
  WriteBytes(path, raw);
  auto file = OpenTable(path);
  auto* defs = file->GetFieldDefs();
  ASSERT_EQ(defs->Count(), 5);
  // The stored name is lower case; it is shown in capitals.
  EXPECT_EQ(defs->GetItem(0)->FieldName, "NAME");
  EXPECT_EQ(defs->GetItem(0)->GetNativeFieldType(), 'C');
  EXPECT_EQ(defs->GetItem(1)->GetSize(), 300);
  // The decimals byte went into the length of 300, so it must not be reported as precision as
  // well.
  EXPECT_EQ(defs->GetItem(1)->GetPrecision(), 0);
  EXPECT_EQ(defs->GetItem(2)->GetSize(), 20);
  // 1 + 10 + 300 + 25 = 336. Using the shown width of 20 would put this and the following fields
  // five bytes too early.
  EXPECT_EQ(defs->GetItem(3)->Offset, 1 + 10 + 300 + 25);
  // The lock field is recognized by its name, whatever the case in the file.
  EXPECT_TRUE(file->GetHasLockField());
  EXPECT_TRUE(defs->GetItem(4)->IsLockField);
  EXPECT_EQ(file->GetLockFieldLen(), 16);
}

TEST(DbfFileOpen, DamagedHeadersAreRefusedOrForceClosed) {
  // Two outcomes exist: an exception for a header that cannot describe its records, and an open
  // that returns with ForceClose set when a length is zero.
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* error;  // nullptr: opens with ForceClose
  };
  const Case cases[] = {
      {"empty first name", [](std::vector<std::uint8_t>& b) { b[32] = 0; }, "Invalid DBF file."},
      {"unknown type letter", [](std::vector<std::uint8_t>& b) { b[32 + 11] = 'X'; }, "Invalid DBF file."},
      {"header length 0", [](std::vector<std::uint8_t>& b) { b[8] = b[9] = 0; }, nullptr},
      {"record length 0", [](std::vector<std::uint8_t>& b) { b[10] = b[11] = 0; }, nullptr},
      {"header shorter than one descriptor", [](std::vector<std::uint8_t>& b) { b[8] = 40; b[9] = 0; },
       "Invalid DBF file."},
      {"record shorter than its fields", [](std::vector<std::uint8_t>& b) { b[10] = 5; b[11] = 0; },
       "Invalid DBF file."},
      {"field sizes beyond the record", [](std::vector<std::uint8_t>& b) { b[64 + 16] = 200; },
       "Invalid DBF file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "x.dbf";
    // An undamaged table: A at descriptor 32, B at 64, header 97, record 1 + 10 + 5 = 16. Setting
    // B's length to 200 makes the fields need 211 bytes, far more than the record has.
    auto raw = RawTable(0x03, 0xC9, {{"A", {'C', 10, 0}}, {"B", {'N', 5, 0}}}, 2);
    c.damage(raw);
    WriteBytes(path, raw);
    if (c.error) {
      try {
        OpenTable(path);
        ADD_FAILURE() << "opened";
      } catch (const EDbfError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      auto file = OpenTable(path);
      // Open returns normally here, so a caller has to look at this flag before using the table;
      // no records are offered.
      EXPECT_TRUE(file->GetForceClose());
      EXPECT_EQ(file->GetRecordCount(), 0);
    }
  }
}

// A header whose record count is wrong is corrected only in a file that is then accepted: a
// refused file, or an open abandoned because the index link is kept, stays byte for byte.
TEST(DbfFileOpen, RefusedOrAbandonedOpenLeavesAWrongCountAlone) {
  struct Case {
    const char* what;
    bool badDescriptor;  // else: production index missing, handler keeps the link
  };
  for (const Case& c : {Case{"unknown type letter", true}, Case{"index link kept", false}}) {
    // Both modes are tried, since an exclusive and a shared open treat header writes differently.
    for (TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
      SCOPED_TRACE(std::string(c.what) + (mode == pfExclusiveOpen ? ", exclusive" : ", shared"));
      ScratchDir dir;
      const std::string path = dir / "x.dbf";
      auto raw = RawTable(0x03, 0xC9, {{"A", {'C', 10, 0}}, {"B", {'N', 5, 0}}}, 2);
      // The count must really be wrong: with a correct one, a header rewritten too early would go
      // unnoticed in the comparison.
      raw[4] = 5;  // the header says 5 records, the file holds 2
      if (c.badDescriptor) raw[32 + 11] = 'X';
      else raw[28] = 1;
      WriteBytes(path, raw);
      {
        // Set up by hand, because the index handler must be in place before Open runs.
        auto file = std::make_unique<TDbfFile>();
        file->SetFileName(path);
        file->SetMode(mode);
        file->SetUseFloatFields(true);
        file->SetOnIndexMissing([](bool& deleteLink) { deleteLink = false; });
        if (c.badDescriptor) {
          EXPECT_THROW(file->Open(), EDbfError);
        } else {
          file->Open();
          EXPECT_TRUE(file->GetForceClose());
        }
      }
      // Compared after the block has destroyed the file object, so a write made while closing
      // would show too.
      EXPECT_EQ(ReadBytes(path), raw);
    }
  }
}

TEST(DbfFileOpen, ProductionIndexFlag) {
  // With the index file missing, the handler decides: keeping the link forces a close, deleting it
  // clears the flag. Having no handler counts as deleting.
  struct Case {
    const char* what;
    bool mdxExists;
    int handler;  // -1 none, 0 keeps the link, 1 deletes it
    bool forceClose;
    std::uint8_t flagAfterClose;
  };
  const Case cases[] = {
      {"missing, no handler", false, -1, false, 0},
      {"missing, handler keeps the link", false, 0, true, 1},
      {"missing, handler deletes the link", false, 1, false, 0},
      {"present but unusable", true, -1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "m.db";
    auto raw = RawTable(0x03, 0xC9, {{"A", {'C', 10, 0}}}, 1);
    raw[28] = 1;
    WriteBytes(path, raw);
    // The file exists but is no valid index. The table opens without it, the flag stays set and
    // the foreign file must not be changed.
    if (c.mdxExists) WriteBytes(dir / "m.mdx", std::vector<std::uint8_t>(1024, 0x55));
    auto file = std::make_unique<TDbfFile>();
    file->SetFileName(path);
    file->SetMode(pfExclusiveOpen);
    bool asked = false;
    if (c.handler >= 0)
      file->SetOnIndexMissing([&](bool& deleteLink) {
        asked = true;
        // The handler is offered deletion as the default and has to set the flag to false to keep
        // the link.
        EXPECT_TRUE(deleteLink);
        deleteLink = c.handler == 1;
      });
    file->Open();
    EXPECT_EQ(file->GetForceClose(), c.forceClose);
    // The handler cases all lack the index file, so the question must have been asked exactly when
    // a handler was set.
    EXPECT_EQ(asked, c.handler >= 0);
    EXPECT_EQ(file->GetMdxFile(), nullptr);
    EXPECT_EQ(file->GetRecordCount(), 1);
    CloseTable(*file);
    EXPECT_EQ(ReadBytes(path)[28], c.flagAfterClose);
    if (c.mdxExists) { EXPECT_EQ(ReadBytes(dir / "m.mdx"), std::vector<std::uint8_t>(1024, 0x55)); }
  }
}

TEST(DbfFileOpen, MissingFileRaisesTheFileNotFoundMessage) {
  ScratchDir dir;
  // The two handlers tell the error classes apart: a missing file is a general exception with the
  // path in its text, not an engine error about a bad table.
  try {
    OpenTable(dir / "none.db");
    ADD_FAILURE() << "opened";
  } catch (const EDbfError&) {
    ADD_FAILURE() << "an EDbfError";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Open: file not found: \"" + (dir / "none.db") + "\".");
  }
}

// ---- creation ----------------------------------------------------------------------------------

TEST(DbfFileCreate, DescriptorBytesAndVersions) {
  ScratchDir dir;
  {
    // N 18.9 and C 300: 18/9 and 44/1; record 319, header 97.
    auto defs = MakeDefs({{"NUM", db::ftFloat, 0, 0, 0}, {"TXT", db::ftString, 0, 300, 0}});
    auto file = CreateTable(dir / "a.dbf", *defs);
    CloseTable(*file);
    auto b = ReadBytes(dir / "a.dbf");
    EXPECT_EQ(LE16(b, 8), 97);
    // One flag byte, 18 for the number and 300 for the text. The length bytes 44 and 1 are the
    // same split that the open reverses.
    EXPECT_EQ(LE16(b, 10), 319);
    EXPECT_EQ(b[32 + 16], 18);
    EXPECT_EQ(b[32 + 17], 9);
    EXPECT_EQ(b[64 + 16], 44);
    EXPECT_EQ(b[64 + 17], 1);
  }
  {
    // FoxPro with 'C' and 'T': 0x30, header 360, offsets 1 and 11 in the descriptors.
    auto defs = MakeDefs({{"NAME", db::ftString, 0, 10, 0}, {"STAMP", db::ftDateTime, 0, 0, 0}}, xFoxPro);
    auto file = CreateTable(dir / "f.dbf", *defs, xFoxPro, 0x03);
    CloseTable(*file);
    auto b = ReadBytes(dir / "f.dbf");
    EXPECT_EQ(b[0], 0x30);
    // 32 + 2 * 32 + 1 = 97, plus the 263 extra bytes of this format. The descriptors also store
    // each field's offset: 1, then 1 + 10 = 11.
    EXPECT_EQ(LE16(b, 8), 360);
    EXPECT_EQ(LE32(b, 32 + 12), 1u);
    EXPECT_EQ(LE32(b, 64 + 12), 11u);
    EXPECT_EQ(b[64 + 11], 'T');
    EXPECT_EQ(b[64 + 16], 8);
  }
  {
    // Language id 0: the default create id for dBase IV, none for dBase III.
    auto defs = MakeDefs({{"A", db::ftString, 0, 4, 0}});
    auto f4 = CreateTable(dir / "l4.dbf", *defs, xBaseIV, 0);
    CloseTable(*f4);
    // Compared with the global default instead of a fixed number, since that default can depend on
    // the system.
    EXPECT_EQ(ReadBytes(dir / "l4.dbf")[29], EnsureDbfGlobals().DefaultCreateLangId);
    auto defs3 = MakeDefs({{"A", db::ftString, 0, 4, 0}}, xBaseIII);
    auto f3 = CreateTable(dir / "l3.dbf", *defs3, xBaseIII, 0);
    CloseTable(*f3);
    EXPECT_EQ(ReadBytes(dir / "l3.dbf")[29], 0);
  }
  {
    // Copying date-time as text: a 'C' field of 22.
    auto defs = MakeDefs({{"WHEN", db::ftDateTime, 0, 0, 0}});
    // The copy option must be set before the fields are built, so the file is set up by hand. Open
    // creates it, and FinishCreate then turns the definitions into the layout.
    auto file = std::make_unique<TDbfFile>();
    file->SetFileName(dir / "c.dbf");
    file->SetMode(pfExclusiveCreate);
    file->SetDbfVersion(xBaseIV);
    file->SetCopyDateTimeAsString(true);
    file->Open();
    file->FinishCreate(defs.get(), 512);
    EXPECT_EQ(file->GetFieldDefs()->GetItem(0)->GetNativeFieldType(), 'C');
    EXPECT_EQ(file->GetFieldDefs()->GetItem(0)->GetSize(), 22);
  }
}

TEST(DbfFileCreate, DefinitionsBeyondTheLimitsAreRefused) {
  ScratchDir dir;
  // 3 x 30000-character fields: a record length beyond 16 bits must not wrap.
  auto defs = MakeDefs({{"A", db::ftString, 0, 30000, 0}, {"B", db::ftString, 0, 30000, 0},
                        {"C", db::ftString, 0, 30000, 0}});
  // The record would need 90001 bytes. Cut to 16 bits that is 24465, which looks valid, so the sum
  // must be checked before it is stored.
  EXPECT_THROW(CreateTable(dir / "big.dbf", *defs), EDbfError);
  auto none = MakeDefs({});
  // A table without fields is refused as well.
  EXPECT_THROW(CreateTable(dir / "none.dbf", *none), EDbfError);
}

// ---- records -----------------------------------------------------------------------------------

TEST(DbfFileRecords, LockRecordCountsInTheLockField) {
  ScratchDir dir;
  for (int length : {16, 3}) {
    SCOPED_TRACE(length);
    auto defs = MakeDefs({{"A", db::ftString, 0, 4, 0}, {"_DBASELOCK", db::ftString, 0, length, 0},
                          {"Z", db::ftString, 0, 4, 0}});
    auto file = CreateTable(dir / ("l" + std::to_string(length) + ".dbf"), *defs);
    auto rec = NewRecord(*file);
    SetString(*file, rec, 0, "abcd");
    SetString(*file, rec, 2, "zzzz");
    file->Insert(rec.data());
    std::vector<std::uint8_t> before(rec.size());
    file->ReadRecord(1, before.data());
    for (int i = 0; i < 3; ++i) {
      file->LockRecord(1, rec.data());
      file->UnlockRecord(1, rec.data());
    }
    std::vector<std::uint8_t> back(rec.size());
    file->ReadRecord(1, back.data());
    // The fields around the lock field are untouched, whatever its length.
    EXPECT_EQ(FieldBytes(*file, back, 0), "abcd");
    EXPECT_EQ(FieldBytes(*file, back, 2), "zzzz");
    const int lockAt = file->GetLockFieldOffset();
    if (length >= 2) {
      // Three locks, three more on the counter (the append counted one on the blanks).
      auto counter = [&](const std::vector<std::uint8_t>& r) {
        return r[std::size_t(lockAt)] | r[std::size_t(lockAt + 1)] << 8;
      };
      EXPECT_EQ(counter(before), 0x2021);
      EXPECT_EQ(counter(back), 0x2024);
    }
    if (length >= 8) {
      // The year of the lock and the computer's name after byte 8.
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      EXPECT_EQ(back[std::size_t(lockAt + 5)], tm.tm_year & 0xFF);
      const std::string user(reinterpret_cast<const char*>(back.data()) + lockAt + 8, std::size_t(length - 8));
      EXPECT_EQ(user.substr(0, EnsureDbfGlobals().UserName.size()),
                EnsureDbfGlobals().UserName.substr(0, std::size_t(length - 8)));
    }
    EXPECT_EQ(0, std::memcmp(back.data() + 1, "abcd", 4));
  }
}

TEST(DbfFileRecords, WriteFailureDuringAppendIsReportedAndTakenBack) {
  ScratchDir dir;
  const std::string path = dir / "w.db";
  auto defs = ArchiveDefs();
  auto file = CreateTable(path, *defs);
  AppendArchiveRows(*file, 2);

  // The next record write delivers only part of its bytes (a full disk).
  static int failNext;
  // A lambda without captures is needed for the function pointer, so its state has to be static.
  // It is set again here rather than relying on the initial value.
  failNext = 1;
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = [](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
    // A record write is recognized by its size of 726 bytes; header writes have another size and
    // pass through.
    if (count == 726 && failNext > 0) {
      --failNext;
      // 100 bytes really reach the disk before the error is returned, so a torn record lies behind
      // the last good one.
      ssize_t n = os::SystemFileOps().pwrite(fd, buf, 100, offset);
      (void)n;
      errno = ENOSPC;
      return -1;
    }
    return os::SystemFileOps().pwrite(fd, buf, count, offset);
  };
  {
    // The replaced functions apply inside this block; after it the normal writes are back and the
    // next append can succeed.
    os::ScopedFileOps scoped(ops);
    auto rec = NewRecord(*file);
    try {
      file->Insert(rec.data());
      ADD_FAILURE() << "no error";
    } catch (const EDbfWriteError& e) {
      EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
    }
  }
  // The failed row is taken out of the count and the failure flag is cleared, so the table can be
  // used further.
  EXPECT_EQ(file->GetRecordCount(), 2);
  EXPECT_FALSE(file->GetWriteFailed());
  // The next append goes where the failed one went.
  AppendArchiveRows(*file, 1, 3);
  CloseTable(*file);
  auto bytes = ReadBytes(path);
  // Three records, not four: the third starts at 1185 + 2 * 726 = 2637, over the torn bytes.
  EXPECT_EQ(bytes.size(), std::size_t(1185 + 3 * 726 + 1));
  EXPECT_EQ(LE32(bytes, 4), 3u);
  file = OpenTable(path);
  EXPECT_EQ(file->GetRecordCount(), 3);
}

// A failed write of an edited record refuses the post of the edit: the record on disk is
// the one before the edit, the failure is cleared (the next append is not refused for it),
// and the record lock stays with the edit, so that posting again succeeds.
TEST(DbfFileRecords, AFailedWriteOfAnEditIsReportedAndTakenBack) {
  for (TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
    SCOPED_TRACE(mode == pfExclusiveOpen ? "exclusive" : "shared");
    ScratchDir dir;
    const std::string path = dir / "e.db";
    {
      auto defs = ArchiveDefs();
      auto created = CreateTable(path, *defs);
      AppendArchiveRows(*created, 2);
      CloseTable(*created);
    }
    const auto before = ReadBytes(path);
    auto file = OpenTable(path, mode);
    static int failNext;
    failNext = 1;
    os::FileOps ops = os::SystemFileOps();
    ops.pwrite = [](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
      if (count == 726 && failNext > 0) {
        --failNext;
        (void)os::SystemFileOps().pwrite(fd, buf, 100, offset);  // torn: a part arrives
        errno = ENOSPC;
        return -1;
      }
      return os::SystemFileOps().pwrite(fd, buf, count, offset);
    };
    auto rec = NewRecord(*file);
    {
      os::ScopedFileOps scoped(ops);
      file->LockRecord(1, rec.data());
      SetString(*file, rec, 19, "2");
      try {
        file->UnlockRecord(1, rec.data());
        ADD_FAILURE() << "no error";
      } catch (const EDbfWriteError& e) {
        EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
      }
    }
    EXPECT_FALSE(file->GetWriteFailed());
    EXPECT_EQ(ReadBytes(path), before);
    // The edit goes on: posted again, it lands.
    file->UnlockRecord(1, rec.data());
    auto fresh = NewRecord(*file);
    file->Insert(fresh.data());
    EXPECT_EQ(file->GetRecordCount(), 3);
    CloseTable(*file);
    auto reopened = OpenTable(path);
    std::vector<std::uint8_t> back(726);
    reopened->ReadRecord(1, back.data());
    EXPECT_EQ(GetString(*reopened, back, 19), "2");
    EXPECT_EQ(reopened->GetRecordCount(), 3);
  }
}

// An index that cannot record the new keys refuses the append with the index wording; the
// table keeps its records and its count.
TEST(DbfFileRecords, IndexWriteFailureDuringAppendGivesTheIndexMessage) {
  ScratchDir dir;
  const std::string path = dir / "i.db";
  auto file = CreateTable(path, *MakeDefs({{"NAME", db::ftString, 0, 10, 0}}));
  file->OpenIndex("BYNAME", "NAME", true, 0);
  ASSERT_NE(file->GetMdxFile(), nullptr);
  auto rec = NewRecord(*file);
  SetString(*file, rec, 0, "first");
  file->Insert(rec.data());
  // Brings the index to a settled state on disk, so the failure below belongs to the second append
  // alone.
  file->GetMdxFile()->Flush();

  // Every write of the index file fails (its first change marks it on disk).
  static std::string mdxPath;
  mdxPath = dir / "i.mdx";
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = [](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
    char link[64], target[4096] = {};
    // A pwrite call gets a descriptor and no name, so the path is looked up through /proc.
    // readlink adds no terminator; the zero-filled buffer, read one byte short, supplies it.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (readlink(link, target, sizeof target - 1) > 0 && mdxPath == target) {
      errno = ENOSPC;
      return -1;
    }
    return os::SystemFileOps().pwrite(fd, buf, count, offset);
  };
  {
    os::ScopedFileOps scoped(ops);
    SetString(*file, rec, 0, "second");
    try {
      file->Insert(rec.data());
      ADD_FAILURE() << "no error";
    } catch (const EDbfWriteError& e) {
      EXPECT_STREQ(e.what(), "Error while writing occurred; indexes probably corrupted. (Disk full?)");
    }
  }
  // The table side is undone although the fault was in the index: one record, and neither file is
  // left in the failed state.
  EXPECT_EQ(file->GetRecordCount(), 1);
  EXPECT_FALSE(file->GetWriteFailed());
  EXPECT_FALSE(file->GetMdxFile()->GetWriteFailed());
  CloseTable(*file);
  EXPECT_EQ(LE32(ReadBytes(path), 4), 1u);
}

TEST(DbfFileRecords, KilledWhileAppendingLeavesThePostedRows) {
  // No row, one row and many rows: the header alone must be enough for a valid table, and the
  // count must not depend on a normal close.
  for (int posted : {0, 1, 57}) {
    SCOPED_TRACE(posted);
    ScratchDir dir;
    const std::string path = dir / "crash.db";
    // The child is a separate process, so its abrupt end leaves the file just as the operating
    // system has it.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto defs = ArchiveDefs();
      auto file = CreateTable(path, *defs);
      // SIGKILL, sent next, cannot be caught, so no destructor or close runs: no end byte is added
      // and nothing held in memory gets written.
      AppendArchiveRows(*file, posted);
      ::kill(::getpid(), SIGKILL);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Makes sure the child died from the signal; a normal exit would mean that the crash was not
    // tested.
    ASSERT_TRUE(WIFSIGNALED(status));
    auto file = OpenTable(path);
    ASSERT_EQ(file->GetRecordCount(), posted);
    if (posted > 0) {
      std::vector<std::uint8_t> rec(726);
      file->ReadRecord(posted, rec.data());
      // The last row must be complete as well, not just counted: its N equals its number.
      EXPECT_EQ(GetFloat(*file, rec, 0), posted);
    }
  }
}

// ---- restructure and pack ------------------------------------------------------------------------

namespace {

// A table of 'C' 20 NAME with rows "r1".."rn"; the rows in `deleted` (1-based) marked '*'.
std::unique_ptr<TDbfFile> NameTable(const std::string& path, int rows, std::vector<int> deleted) {
  auto defs = MakeDefs({{"NAME", db::ftString, 0, 20, 0}});
  auto file = CreateTable(path, *defs);
  for (int i = 1; i <= rows; ++i) {
    auto rec = NewRecord(*file);
    // "row 1 with twenty" has 17 characters and fits the 20 of the field.
    SetString(*file, rec, 0, "row " + std::to_string(i) + " with twenty");
    file->Insert(rec.data());
  }
  for (int d : deleted) {
    auto rec = NewRecord(*file);
    // The whole record is read first, because the write replaces all of it; just the flag in byte
    // 0 changes.
    file->ReadRecord(d, rec.data());
    rec[0] = '*';
    file->WriteRecord(d, rec.data());
  }
  return file;
}

// Reads the records by number in file order, deleted ones too, and puts '*' in front of those. It
// shows the physical state, not what a dataset would list.
std::vector<std::string> Names(TDbfFile& file, int column = 0) {
  std::vector<std::string> out;
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(file.GetRecordSize()));
  for (int n = 1; n <= file.GetRecordCount(); ++n) {
    file.ReadRecord(n, rec.data());
    out.push_back((rec[0] == '*' ? "*" : "") + GetString(file, rec, column));
  }
  return out;
}

}  // namespace

TEST(DbfFilePack, PackCopiesLiveRecordsAndSwapsTheFiles) {
  struct Case {
    const char* what;
    int rows;
    std::vector<int> deleted;
    bool numberedFileBeside;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"second of three deleted", 3, {2}, false, {"row 1 with twenty", "row 3 with twenty"}},
      {"nothing deleted", 2, {}, false, {"row 1 with twenty", "row 2 with twenty"}},
      {"X_1 already there", 3, {1}, true, {"row 2 with twenty", "row 3 with twenty"}},
      {"all deleted", 2, {1, 2}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "X.db";
    // A foreign file already has the name the copy would normally take, so the pack must choose
    // another and leave this one alone.
    if (c.numberedFileBeside) WriteBytes(dir / "X_1.db", {1, 2, 3});
    auto file = NameTable(path, c.rows, c.deleted);
    // Null definitions with true mean a pack: same layout, live records only.
    file->RestructureTable(nullptr, true);
    EXPECT_TRUE(file->GetIsOpen());
    EXPECT_EQ(Names(*file), c.expected);
    CloseTable(*file);
    auto bytes = ReadBytes(path);
    EXPECT_EQ(LE32(bytes, 4), c.expected.size());
    // The header is 65 bytes and a record 21, so two live rows give 65 + 42 + 1 = 108.
    EXPECT_EQ(bytes.size(), std::size_t(65 + 21 * int(c.expected.size()) + 1));
    // No numbered copy or backup stays; a file of such a name that was there stays as it was.
    EXPECT_EQ(std::filesystem::exists(dir / "X_1.db"), c.numberedFileBeside);
    if (c.numberedFileBeside) { EXPECT_EQ(ReadBytes(dir / "X_1.db"), (std::vector<std::uint8_t>{1, 2, 3})); }
    EXPECT_FALSE(std::filesystem::exists(dir / "X_2.db"));
    EXPECT_FALSE(std::filesystem::exists(dir / "X_3.db"));
  }
}

TEST(DbfFilePack, RestructureWithNewDefinitionsKeepsABackup) {
  ScratchDir dir;
  const std::string path = dir / "X.db";
  auto file = NameTable(path, 3, {2});
  // NAME shortened from 20 to 10, a new field NUM.
  auto defs = MakeDefs({{"NAME", db::ftString, 0, 10, 0}, {"NUM", db::ftFloat, 0, 0, 0}});
  // SourceIndex names the old field to copy from. NUM gets none, so it starts out blank.
  defs->GetItem(0)->SourceIndex = 0;
  file->RestructureTable(defs.get(), false);
  // The flag, the shortened name and a number of default width: 29 bytes, the size of the buffer
  // below.
  EXPECT_EQ(file->GetRecordSize(), 1 + 10 + 18);
  // Deleted records stay deleted without pack; the new field is empty.
  EXPECT_EQ(Names(*file), (std::vector<std::string>{"row 1 with", "*row 2 with", "row 3 with"}));
  std::vector<std::uint8_t> rec(29);
  file->ReadRecord(1, rec.data());
  EXPECT_EQ(FieldBytes(*file, rec, 0), "row 1 with");
  EXPECT_FALSE(file->GetFieldData(1, db::ftFloat, rec.data(), nullptr));
  CloseTable(*file);
  // The former table under the backup name.
  ASSERT_TRUE(std::filesystem::exists(dir / "X_2.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "X_1.db"));
  auto backup = OpenTable(dir / "X_2.db");
  // The backup keeps the old layout of 21 bytes and all three records, the deleted one included.
  EXPECT_EQ(backup->GetRecordSize(), 21);
  EXPECT_EQ(backup->GetRecordCount(), 3);
}

// New definitions of the very same shape as the old ones still copy field by field: what
// counts is which old field each one names as its source.
TEST(DbfFilePack, RestructureOfTheSameShapeFollowsTheSources) {
  // If equal layouts led to a plain copy of whole records, the swapped and the new field would get
  // the wrong contents. A source of -1 stands for no source.
  struct Case {
    const char* what;
    int sourceOfA, sourceOfB;
    std::vector<std::string> a, b;
  };
  const Case cases[] = {
      {"unchanged", 0, 1, {"a1", "a2"}, {"b1", "b2"}},
      {"fields swapped", 1, 0, {"b1", "b2"}, {"a1", "a2"}},
      {"first field new", -1, 1, {"", ""}, {"b1", "b2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "X.db";
    auto file = CreateTable(path, *MakeDefs({{"A", db::ftString, 0, 10, 0}, {"B", db::ftString, 0, 10, 0}}));
    for (int i = 1; i <= 2; ++i) {
      auto rec = NewRecord(*file);
      SetString(*file, rec, 0, "a" + std::to_string(i));
      // Each value carries its field and row, so a mix-up of columns or rows shows in the
      // comparison.
      SetString(*file, rec, 1, "b" + std::to_string(i));
      file->Insert(rec.data());
    }
    auto defs = MakeDefs({{"A", db::ftString, 0, 10, 0}, {"B", db::ftString, 0, 10, 0}});
    defs->GetItem(0)->SourceIndex = c.sourceOfA;
    defs->GetItem(1)->SourceIndex = c.sourceOfB;
    file->RestructureTable(defs.get(), false);
    EXPECT_EQ(Names(*file, 0), c.a);
    EXPECT_EQ(Names(*file, 1), c.b);
  }
}

// The swap of a pack or restructure, with each of its name changes failing in turn. At
// every name change a table stands under the table's name; a failed swap leaves the table
// whole and open, the copy beside it under the name the message gives, and no backup; on a
// file system without second names (FAT) a restructure still keeps its backup.
namespace swap {
std::string tablePath;
std::string failWhat;  // "link" or "rename"
int failErrno = 0;
bool tableAlwaysThere = true;
int calls = 0;
}  // namespace swap

TEST(DbfFilePack, TheSwapKeepsATableUnderItsNameAndRollsBackAFailure) {
  struct Case {
    const char* what;
    bool restructure;
    const char* fail;  // the call that fails ("" for none)
    int error;
    bool swapped;
  };
  const Case cases[] = {
      {"pack: the copy cannot take the name", false, "rename", EBUSY, false},
      {"restructure: no backup name", true, "link", EACCES, false},
      {"restructure: the copy cannot take the name", true, "rename", EBUSY, false},
      {"restructure without second names (FAT)", true, "link", EPERM, true},
      {"pack", false, "", 0, true},
      {"restructure", true, "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "X.db";
    auto file = NameTable(path, 4, {2, 3});
    swap::tablePath = path;
    swap::failWhat = c.fail;
    swap::failErrno = c.error;
    swap::tableAlwaysThere = true;
    swap::calls = 0;
    os::FileOps ops = os::SystemFileOps();
    ops.rename = [](const char* from, const char* to) -> int {
      ++swap::calls;
      if (!std::filesystem::exists(swap::tablePath)) swap::tableAlwaysThere = false;
      if (swap::failWhat == "rename") {
        errno = swap::failErrno;
        return -1;
      }
      const int r = os::SystemFileOps().rename(from, to);
      if (!std::filesystem::exists(swap::tablePath)) swap::tableAlwaysThere = false;
      return r;
    };
    ops.link = [](const char* from, const char* to) -> int {
      ++swap::calls;
      if (!std::filesystem::exists(swap::tablePath)) swap::tableAlwaysThere = false;
      if (swap::failWhat == "link") {
        errno = swap::failErrno;
        return -1;
      }
      return os::SystemFileOps().link(from, to);
    };
    auto defs = MakeDefs({{"NAME", db::ftString, 0, 20, 0}, {"MORE", db::ftString, 0, 3, 0}});
    defs->GetItem(0)->SourceIndex = 0;
    std::string error;
    {
      os::ScopedFileOps scoped(ops);
      try {
        file->RestructureTable(c.restructure ? defs.get() : nullptr, true);
      } catch (const EDbfError& e) {
        error = e.what();
      }
    }
    EXPECT_GT(swap::calls, 0);
    // Without second names the table's name is empty between its two renames.
    if (c.error != EPERM) {
      EXPECT_TRUE(swap::tableAlwaysThere) << "no table under its name";
    }
    ASSERT_TRUE(file->GetIsOpen());
    const std::vector<std::string> live = {"row 1 with twenty", "row 4 with twenty"};
    if (c.swapped) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Names(*file), live);
      EXPECT_FALSE(std::filesystem::exists(dir / "X~.db"));
    } else {
      EXPECT_NE(error.find("Cannot replace table"), std::string::npos) << error;
      EXPECT_NE(error.find(dir / "X~.db"), std::string::npos) << error;
      // The table is open again with all its records, not cut to the copy's two.
      EXPECT_EQ(file->GetRecordCount(), 4);
      ASSERT_TRUE(std::filesystem::exists(dir / "X~.db"));
      EXPECT_EQ(OpenTable(dir / "X~.db")->GetRecordCount(), 2);
    }
    CloseTable(*file);
    EXPECT_EQ(OpenTable(path)->GetRecordCount(), c.swapped ? 2 : 4);
    // A backup only after a restructure that took place: the former table, whole.
    EXPECT_EQ(std::filesystem::exists(dir / "X_2.db"), c.swapped && c.restructure);
    if (c.swapped && c.restructure) {
      EXPECT_EQ(OpenTable(dir / "X_2.db")->GetRecordCount(), 4);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "X_1.db"));
  }
}

// A copy left by a pack that was interrupted (with a memo file of its own) is cleared by the
// next pack, which then leaves nothing beside the table.
TEST(DbfFilePack, TheNextPackClearsTheCopyOfAnInterruptedOne) {
  ScratchDir dir;
  const std::string path = dir / "X.db";
  WriteBytes(dir / "X~.db", {1, 2, 3});
  WriteBytes(dir / "X~.dbt", {4, 5, 6});
  auto file = NameTable(path, 3, {2});
  file->RestructureTable(nullptr, true);
  EXPECT_EQ(Names(*file), (std::vector<std::string>{"row 1 with twenty", "row 3 with twenty"}));
  CloseTable(*file);
  EXPECT_FALSE(std::filesystem::exists(dir / "X~.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "X~.dbt"));
}

// The gaps are filled from the end instead of moving all rows up, so the order can change. Of five
// rows with 1 and 2 deleted, row 5 goes to place 1 and row 4 to place 2, which gives 5, 4, 3.
TEST(DbfFilePack, FastPackTable) {
  struct Case {
    int rows;
    std::vector<int> deleted;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {4, {2, 4}, {"row 1 with twenty", "row 3 with twenty"}},
      {3, {}, {"row 1 with twenty", "row 2 with twenty", "row 3 with twenty"}},
      {5, {1, 2}, {"row 5 with twenty", "row 4 with twenty", "row 3 with twenty"}},
      {2, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir / "F.db";
    auto file = NameTable(path, c.rows, c.deleted);
    // Works within the same file. In the first case row 4 is itself deleted and is dropped, so row
    // 3 fills place 2.
    file->FastPackTable();
    EXPECT_EQ(Names(*file), c.expected);
    CloseTable(*file);
    EXPECT_EQ(ReadBytes(path).size(), std::size_t(65 + 21 * int(c.expected.size()) + 1));
  }
}

TEST(DbfFilePack, ZapLeavesTheHeader) {
  ScratchDir dir;
  auto file = NameTable(dir / "Z.db", 3, {});
  file->Zap();
  EXPECT_EQ(file->GetRecordCount(), 0);
  CloseTable(*file);
  auto bytes = ReadBytes(dir / "Z.db");
  // The 65 header bytes with the one descriptor, and the end byte.
  EXPECT_EQ(bytes.size(), 66u);
  EXPECT_EQ(LE32(bytes, 4), 0u);
}

// ---- robustness ----------------------------------------------------------------------------------

namespace {

// Opens whatever is at path and reads every field of every record; "Invalid DBF file." or
// another engine error is an answer, a crash is not.
void OpenAndReadAll(const std::string& path, int* countOut = nullptr) {
  try {
    // Read-only, so looking at a damaged file does not change it.
    auto file = OpenTable(path, pfReadOnly);
    if (countOut) *countOut = file->GetRecordCount();
    // Such a table has no usable record size, so reading stops before a buffer is built from it.
    if (file->GetForceClose()) return;
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(file->GetRecordSize()));
    // A record length is a 16-bit number, at most 65535, so no single field value is longer than
    // this buffer.
    std::vector<std::uint8_t> value(70000);
    for (int n = 1; n <= file->GetRecordCount(); ++n) {
      file->ReadRecord(n, rec.data());
      for (int i = 0; i < file->GetFieldDefs()->Count(); ++i)
        file->GetFieldData(i, file->GetFieldDefs()->GetItem(i)->GetFieldType(), rec.data(), value.data());
    }
  } catch (const rtl::Exception&) {
  }
}

}  // namespace

TEST(DbfFileRobustness, TruncatedTablesOpenWithTheirCompleteRecords) {
  ScratchDir dir;
  const std::string path = dir / "full.db";
  auto defs = ArchiveDefs();
  auto file = CreateTable(path, *defs);
  AppendArchiveRows(*file, 3);
  CloseTable(*file);
  const auto full = ReadBytes(path);
  const std::string cut = dir / "cut.db";
  // Goes byte by byte through the header and a little past its end at 1185, where each cut can
  // matter, then in steps of 37 through the records.
  for (std::size_t len = 0; len <= full.size(); len += (len < 1200 ? 1 : 37)) {
    SCOPED_TRACE(len);
    WriteBytes(cut, std::vector<std::uint8_t>(full.begin(), full.begin() + std::ptrdiff_t(len)));
    int count = -1;
    try {
      auto t = OpenTable(cut, pfReadOnly);
      count = t->GetRecordCount();
    } catch (const EDbfError& e) {
      // A refusal is a valid answer for a cut file, but it has to be this message.
      EXPECT_STREQ(e.what(), "Invalid DBF file.");
      continue;
    }
    // At a length of 1977, 792 bytes follow the header, which is one complete record; the
    // remaining 66 bytes do not count.
    const int complete = len >= 1185 ? int((len - 1185) / 726) : 0;
    EXPECT_EQ(count, complete);
    OpenAndReadAll(cut);
  }
}

TEST(DbfFileRobustness, RandomBytesNeverCrash) {
  ScratchDir dir;
  const std::string path = dir / "r.dbf";
  // A fixed seed gives the same bytes in each run, so a failing round can be repeated.
  std::mt19937 rng(20261221);
  const auto good = RawTable(0x03, 0xC9,
                             {{"A", {'C', 10, 0}}, {"B", {'N', 18, 9}}, {"C", {'D', 8, 0}},
                              {"D", {'L', 1, 0}}, {"E", {'M', 10, 0}}},
                             3);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes;
    if (round % 3 == 0) {
      bytes.resize(rng() % 600);
      for (auto& b : bytes) b = std::uint8_t(rng());
      // The first byte is set to 0x03 or 0x83, or nearly all random files would be refused at the
      // version check and the code behind it would not run.
      if (!bytes.empty()) bytes[0] = std::uint8_t(0x03 + (rng() % 2) * 0x80);
    } else {
      // A good table with a few bytes changed: the header fields get hit often.
      bytes = good;
      // Between one and six bytes change: in one third of the rounds within the first 32, the
      // fixed part of the header, in another third anywhere in the file.
      for (int k = 0; k < 1 + int(rng() % 6); ++k) bytes[rng() % (round % 3 == 1 ? 32 : bytes.size())] = std::uint8_t(rng());
    }
    WriteBytes(path, bytes);
    OpenAndReadAll(path);
  }
  // The random sizes can include 0 but need not, so the empty file gets a test of its own.
  WriteBytes(path, {});
  try {
    OpenTable(path);
    ADD_FAILURE() << "a zero-length file opened";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Invalid DBF file.");
  }
}

// ---- shared use --------------------------------------------------------------------------------

TEST(DbfFileShared, TwoWritersAppendToOneTable) {
  ScratchDir dir;
  const std::string path = dir / "s.db";
  {
    auto defs = ArchiveDefs();
    auto file = CreateTable(path, *defs);
    CloseTable(*file);
  }
  // Two handles on one file, each with its own idea of the record count. An append has to look at
  // the file again, or the second writer would overwrite rows of the first.
  auto a = OpenTable(path, pfReadWriteOpen);
  auto b = OpenTable(path, pfReadWriteOpen);
  ASSERT_TRUE(a->IsSharedAccess());
  AppendArchiveRows(*a, 2, 1);
  AppendArchiveRows(*b, 1, 3);  // sees the two rows of the other writer
  AppendArchiveRows(*a, 1, 4);
  EXPECT_EQ(LE32(ReadBytes(path), 4), 4u);  // shared: the header is on disk at once
  std::vector<std::uint8_t> rec(726);
  for (int n = 1; n <= 4; ++n) {
    // The second handle also reads row 4, added by the other after its own last append.
    ASSERT_EQ(b->ReadRecord(n, rec.data()), 726);
    EXPECT_EQ(GetFloat(*b, rec, 0), n);
  }
  // A restructure needs the table to itself.
  try {
    // Refused before anything is copied, because the other handle would go on using the replaced
    // file.
    a->RestructureTable(nullptr, true);
    ADD_FAILURE() << "no error";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Exclusive access is required for this operation.");
  }
  CloseTable(*a);
  CloseTable(*b);
  auto bytes = ReadBytes(path);
  // Both handles have closed, but there is one end byte after the four records, not two.
  EXPECT_EQ(bytes.size(), std::size_t(1185 + 4 * 726 + 1));
}

TEST(DbfFileShared, TryExclusiveSwitchesTheMemoFileToo) {
  ScratchDir dir;
  const std::string path = dir / "e.dbf";
  {
    // The memo field makes the engine create a second file beside the table; the two must change
    // their sharing together.
    auto defs = MakeDefs({{"NOTE", db::ftMemo, 0, 0, 0}});
    auto file = CreateTable(path, *defs);
    CloseTable(*file);
  }
  auto file = OpenTable(path, pfReadWriteOpen);
  ASSERT_NE(file->GetMemoFile(), nullptr);
  file->TryExclusive();
  EXPECT_FALSE(file->IsSharedAccess());
  EXPECT_FALSE(file->GetMemoFile()->IsSharedAccess());
  file->EndExclusive();
  EXPECT_TRUE(file->IsSharedAccess());
  EXPECT_TRUE(file->GetMemoFile()->IsSharedAccess());
  // Held by another handle: the table stays shared.
  auto other = OpenTable(path, pfReadWriteOpen);
  // Failing to get exclusive use raises no error here, so a caller has to check the sharing state
  // afterwards.
  file->TryExclusive();
  EXPECT_TRUE(file->IsSharedAccess());
}

TEST(DbfFileShared, ReadOnlyOpenLeavesAWrongHeaderAlone) {
  ScratchDir dir;
  const std::string path = dir / "ro.db";
  auto defs = ArchiveDefs();
  auto file = CreateTable(path, *defs);
  AppendArchiveRows(*file, 3);
  CloseTable(*file);
  auto bytes = ReadBytes(path);
  // The header claims nine records while the file holds three.
  bytes[4] = 9;
  WriteBytes(path, bytes);
  file = OpenTable(path, pfReadOnly);
  // The count is corrected in memory for reading; on disk the 9 stays.
  EXPECT_EQ(file->GetRecordCount(), 3);
  // A read-only open must not attempt the correction, since a refused write would set this flag.
  EXPECT_FALSE(file->GetWriteFailed());
  file->Close();
  EXPECT_EQ(ReadBytes(path), bytes);
}
