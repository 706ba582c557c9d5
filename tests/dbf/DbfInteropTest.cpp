// Interoperation with dBase tools that nobody here wrote, run as black boxes: Debian's
// python3-dbfread reads the tables the engine writes, and the engine reads the tables that
// python3-dbf writes (dBase III, dBase IV, FoxPro; with and without memo fields).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "DbfFileTestUtil.h"
#include "rtl/AnsiString.h"
#include "tests/CommandOutput.h"

using namespace dbf;
using namespace dbftest;

namespace {

// An absolute path, so the interpreter that HavePythonModules probes is the same one that runs the
// scripts, whatever PATH says.
constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script with the given argument; stdout and the exit status.
int RunPython(const ScratchDir& dir, const std::string& script, const std::string& arg, std::string& out) {
  const std::string scriptPath = dir / "script.py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before the interpreter starts.
  std::ofstream(scriptPath) << script;
  // Starts as a failure, so a status that is never filled in can't pass for exit code 0.
  int status = -1;
  // stderr is merged into the output, so a failed assertion that prints `out` shows the Python
  // traceback.
  out = testcmd::Output(std::string(kPython) + " " + scriptPath + " '" + arg + "' 2>&1", &status);
  return status;
}

// Exit status 0 needs both imports to succeed. A missing interpreter also gives a nonzero status
// from the shell, so it too leads to a skip and not to a failure.
bool HavePythonModules() {
  const std::string command = std::string(kPython) + " -c 'import dbf, dbfread' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A macro, not a function: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would leave only the helper and the test would run on.
#define REQUIRE_PYTHON()                                                        \
  if (!HavePythonModules()) GTEST_SKIP() << "python3-dbf / python3-dbfread missing"

// The engine's strings are in code page 1251 while the scripts' output is compared as UTF-8, so
// expected texts go through here first.
std::string Utf8(const std::string& ansi) { return rtl::Cp1251ToUtf8(ansi); }

// The record holds only the number of the memo's block; the text is then fetched from the memo
// file. A blank field gives an empty string, so callers can't tell a missing memo from an empty
// one.
std::string ReadMemo(TDbfFile& file, const std::vector<std::uint8_t>& rec, int column) {
  std::int32_t block = 0;
  if (!file.GetFieldData(column, db::ftInteger, rec.data(), &block)) return {};
  db::TMemoryStream s;
  file.GetMemoFile()->ReadMemo(block, s);
  return std::string(s.Memory(), std::size_t(s.Size()));
}

}  // namespace

TEST(DbfInterop, ArchiveTableReadsInDbfread) {
  REQUIRE_PYTHON();
  ScratchDir dir;
  const std::string path = dir / "arch.db";
  auto defs = ArchiveDefs();
  // 0xC9 is the language byte: the script prints it back as 201, and dbfread derives cp1251 from
  // it.
  auto file = CreateTable(path, *defs, xBaseIV, 0xC9);
  struct Row {
    double n;
    std::string date, ro1, ro3, k;
    double r1;
    const char* typ;
  };
  // The trailing space of the first ro3 is there on purpose: it must be gone when read back. The
  // third row covers empty texts and a large number with a fraction.
  const Row rows[] = {
      {1, "21.12.2026 10:15", std::string("Бетон"_a), std::string("Одноосное "_a), std::string("0,6 МПа/с"_a), 23.456, "1"},
      {2, "22.12.2026 11:00", std::string("Раствор"_a), std::string("Изгиб"_a), "", -0.125, "2"},
      {12345678.5, "", "", "", "", 0, "1"},
  };
  // Columns are set by position, while the script reads by name: 5 is NB_TYPE, 14 is K, 19 is TYP,
  // and 35, the last of the 36, is R1.
  for (const Row& r : rows) {
    auto rec = NewRecord(*file);
    SetFloat(*file, rec, 0, r.n);
    SetString(*file, rec, 1, r.date);
    SetString(*file, rec, 14, r.k);
    SetString(*file, rec, 19, r.typ);
    SetString(*file, rec, 20, r.ro1);
    SetString(*file, rec, 22, r.ro3);
    SetFloat(*file, rec, 35, r.r1);
    const std::int16_t series = 7;
    file->SetFieldData(5, db::ftSmallint, &series, rec.data());
    file->Insert(rec.data());
  }
  // Python is another process and sees only what has reached the disk, so the table is closed
  // first.
  CloseTable(*file);

  // No encoding given: dbfread takes it from the language byte.
  const char* script = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1])
print(len(t.fields), t.header.language_driver, t.encoding)
for r in t:
    print('|'.join(str(r[k]) for k in ('N', 'DATE', 'NB_TYPE', 'TYP', 'RO1', 'RO3', 'K', 'R1', 'GLUB', 'COMMENT')))
)";
  std::string out;
  ASSERT_EQ(RunPython(dir, script, path, out), 0) << out;
  // GLUB is never set and reads as None, whereas R1 of the third row was set to 0 and reads as
  // 0.0. The unset text COMMENT reads as an empty string.
  const std::string expected = "36 201 cp1251\n"
                               "1.0|21.12.2026 10:15|7|1|" + Utf8(rows[0].ro1) + "|" + Utf8(std::string("Одноосное"_a)) + "|" +
                               Utf8(rows[0].k) + "|23.456|None|\n"
                               "2.0|22.12.2026 11:00|7|2|" + Utf8(rows[1].ro1) + "|" + Utf8(rows[1].ro3) +
                               "||-0.125|None|\n"
                               "12345678.5||7|1||||0.0|None|\n";
  EXPECT_EQ(out, expected);
}

TEST(DbfInterop, EngineMemosReadInDbfread) {
  REQUIRE_PYTHON();
  // 20 characters of Cyrillic plus 900 signs make 920 bytes, more than one 512-byte dBase III
  // block, so the memo must continue across blocks.
  const std::string memo = std::string("Длинный комментарий "_a) + std::string(900, '#');
  struct Case {
    TXBaseVersion version;
    std::uint8_t lang;
  };
  for (const Case& c : {Case{xBaseIII, 0}, Case{xBaseIV, 0xC9}, Case{xFoxPro, 0xC9}}) {
    SCOPED_TRACE(int(c.version));
    ScratchDir dir;
    const std::string path = dir / "memo.dbf";
    auto defs = MakeDefs({{"NAME", db::ftString, 0, 10, 0}, {"NOTE", db::ftMemo, 0, 0, 0}}, c.version);
    auto file = CreateTable(path, *defs, c.version, c.lang);
    const std::string texts[] = {"first", "", memo};
    for (const std::string& text : texts) {
      auto rec = NewRecord(*file);
      SetString(*file, rec, 0, "n" + std::to_string(text.size()));
      db::TMemoryStream s;
      s.Write(text.data(), std::int64_t(text.size()));
      int block = 0;
      // The memo goes first, because the record stores the block number held in `block` after this
      // call.
      file->GetMemoFile()->WriteMemo(block, 0, s);
      file->SetFieldData(1, db::ftInteger, &block, rec.data());
      file->Insert(rec.data());
    }
    CloseTable(*file);
    const char* script = R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):
    # dbfread takes a dBase IV memo's length without its 8 header bytes, so it reads up to
    # 8 bytes of the block's zero padding too.
    note = r['NOTE'].rstrip('\x00') if r['NOTE'] is not None else None
    print(r['NAME'], repr(note))
)";
    std::string out;
    ASSERT_EQ(RunPython(dir, script, path, out), 0) << out;
    std::ostringstream expected;
    expected << "n5 'first'\n";
    expected << "n0 None\n";
    // The row's name carries the text's length, here n920. The memo has no quotes or backslashes,
    // so Python's repr only puts single quotes around it.
    expected << "n" << memo.size() << " '" << Utf8(memo) << "'\n";
    EXPECT_EQ(out, expected.str());
  }
}

TEST(DbfInterop, TablesWrittenByPythonDbfOpenInTheEngine) {
  REQUIRE_PYTHON();
  struct Case {
    const char* what;
    const char* type;      // python3-dbf table type
    const char* codepage;  // "" for none
    bool memo;
    TXBaseVersion expected;
  };
  // Both dBase IV cases use the db3 type too: the code page alone makes the engine report xBaseIV.
  const Case cases[] = {
      {"dBase III", "db3", "", false, xBaseIII},
      {"dBase III with memo", "db3", "", true, xBaseIII},
      {"dBase IV (language byte)", "db3", "cp1251", false, xBaseIV},
      {"dBase IV with memo", "db3", "cp1251", true, xBaseIV},
      {"FoxPro with memo", "fp", "cp1251", true, xFoxPro},
  };
  // 704 bytes, again more than one 512-byte block; the distinct ending shows up a read that stops
  // early.
  const std::string memoText = std::string(700, 'm') + " end";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::ostringstream script;
    // The note is appended to a row only when the layout has a memo field, since the values must
    // match the fields in number. The Cyrillic name is plain UTF-8 here, as Python expects in its
    // source, and is compared below in the engine's code page.
    script << "import sys, datetime, dbf\n"
           << "layout = 'name C(12); num N(10,3); day D; ok L" << (c.memo ? "; note M" : "") << "'\n"
           << "kw = {'dbf_type': '" << c.type << "'}\n"
           << (c.codepage[0] ? std::string("kw['codepage'] = '") + c.codepage + "'\n" : "")
           << "t = dbf.Table(sys.argv[1], layout, **kw)\n"
           << "t.open(dbf.READ_WRITE)\n"
           << "rows = [('" << (c.codepage[0] ? "Привет" : "hello") << "', 12.125, datetime.date(2015, 1, 29), True),\n"
           << "        ('second', -3.5, datetime.date(1999, 12, 31), False),\n"
           << "        ('', 0, None, None)]\n"
           << "notes = ['short note', '" << memoText << "', '']\n"
           << "for i, r in enumerate(rows):\n"
           << "    t.append(r + ((notes[i],) if " << (c.memo ? "True" : "False") << " else ()))\n"
           << "t.close()\n";
    std::string out;
    const std::string base = dir / "py";
    ASSERT_EQ(RunPython(dir, script.str(), base, out), 0) << out;

    auto file = OpenTable(base + ".dbf", pfReadOnly);
    EXPECT_EQ(file->GetDbfVersion(), c.expected);
    ASSERT_EQ(file->GetRecordCount(), 3);
    ASSERT_GE(file->GetFieldDefs()->Count(), 4);
    EXPECT_EQ(file->HasBlob(), c.memo);
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(file->GetRecordSize()));

    file->ReadRecord(1, rec.data());
    EXPECT_EQ(GetString(*file, rec, 0), c.codepage[0] ? std::string("Привет"_a) : "hello");
    // 12.125 and -3.5 are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(GetFloat(*file, rec, 1), 12.125);
    double day = 0;
    ASSERT_TRUE(file->GetFieldData(2, db::ftDate, rec.data(), &day));
    // Dates come as days counted from 30 December 1899: 1 January 2015 is 42005, and 28 days later
    // is 42033.
    EXPECT_EQ(day, 42033);  // 29 January 2015
    std::uint16_t ok = 0;
    ASSERT_TRUE(file->GetFieldData(3, db::ftBoolean, rec.data(), &ok));
    EXPECT_EQ(ok, 1);
    if (c.memo) { EXPECT_EQ(ReadMemo(*file, rec, 4), "short note"); }

    file->ReadRecord(2, rec.data());
    EXPECT_EQ(GetString(*file, rec, 0), "second");
    EXPECT_EQ(GetFloat(*file, rec, 1), -3.5);
    ASSERT_TRUE(file->GetFieldData(2, db::ftDate, rec.data(), &day));
    EXPECT_EQ(day, 36525);  // 31 December 1999
    ASSERT_TRUE(file->GetFieldData(3, db::ftBoolean, rec.data(), &ok));
    EXPECT_EQ(ok, 0);
    if (c.memo) { EXPECT_EQ(ReadMemo(*file, rec, 4), memoText); }

    file->ReadRecord(3, rec.data());
    // With a null destination only the result counts: false means the field is blank. The empty
    // name and the date None must both read so.
    EXPECT_FALSE(file->GetFieldData(0, db::ftString, rec.data(), nullptr));
    EXPECT_FALSE(file->GetFieldData(2, db::ftDate, rec.data(), nullptr));
    if (c.memo) { EXPECT_EQ(ReadMemo(*file, rec, 4), ""); }
  }
}
