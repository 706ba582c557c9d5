// Currency fields ('Y', 8 bytes: the value x 10000 as a little-endian integer): a Visual
// FoxPro table that python3-dbf writes (a black box) opens as a dataset, its values read and
// change, and python3-dbfread reads the result; a FoxPro table the engine makes with a
// currency field opens again and reads alike in the other programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DbfDatasetFixture.h"
#include "dbf/Dbf_str.h"
#include "tests/CommandOutput.h"

namespace dbf {
namespace {

using namespace test;

constexpr const char* kPython = "/usr/bin/python3";

// One run imports both modules, so a zero exit status means both are installed. The path is tested
// first, and without the interpreter no command is started.
bool HavePython() {
  return Exists(kPython) &&
         std::system((std::string(kPython) + " -c 'import dbf, dbfread' >/dev/null 2>&1").c_str()) == 0;
}

// The script goes through a file, so its quotes and line breaks never meet the shell. Error output
// is merged into the text, which lets a failed expectation show the Python traceback.
int RunPython(const TempDir& dir, const std::string& script, std::string& out) {
  const std::string path = dir.File("script.py");
  WriteAll(path, script);
  // Starting from -1 keeps a status that was never filled in from passing as success.
  int status = -1;
  out = testcmd::Output(std::string(kPython) + " " + path + " 2>&1", &status);
  return status;
}

// Every row as NAME|PRICE, as dbfread gives them (PRICE a Decimal).
std::string ReadByDbfread(const TempDir& dir, const std::string& path) {
  std::string out;
  // EXPECT is used because gtest's ASSERT macros cannot return from a function with a result.
  // After a failure the caller still gets the output, error text included.
  EXPECT_EQ(RunPython(dir,
                      "import dbfread\n"
                      "for r in dbfread.DBF('" + path + "'):\n"
                      "    print('%s|%s' % (r['NAME'], r['PRICE']))\n",
                      out),
            0)
      << out;
  return out;
}

// This second reader opens the table read-only, so checking cannot change it. Names are stripped
// here because this library hands them over with their padding.
std::string ReadByDbf(const TempDir& dir, const std::string& path) {
  std::string out;
  EXPECT_EQ(RunPython(dir,
                      "import dbf\n"
                      "t = dbf.Table('" + path + "')\n"
                      "t.open(dbf.READ_ONLY)\n"
                      "for r in t:\n"
                      "    print('%s|%s' % (r.name.strip(), r.price))\n"
                      "t.close()\n",
                      out),
            0)
      << out;
  return out;
}

}  // namespace

TEST(DbfCurrency, AVisualFoxProTableOfPythonDbfOpensReadsAndChanges) {
  if (!HavePython()) GTEST_SKIP() << "python3-dbf / python3-dbfread missing";
  InitializeDbfStrings();
  TempDir dir;
  const std::string path = dir.File("cur.dbf");
  std::string out;
  // Without this table the rest has nothing to read, hence ASSERT. The prices cover a fraction, a
  // negative value using all four decimals (-1234.5678 is stored as -12345678) and zero.
  ASSERT_EQ(RunPython(dir,
                      "import dbf\n"
                      "t = dbf.Table('" + path + "', 'NAME C(10); PRICE Y', dbf_type='vfp')\n"
                      "t.open(dbf.READ_WRITE)\n"
                      "t.append(('one', 2.5))\n"
                      "t.append(('two', -1234.5678))\n"
                      "t.append(('three', 0))\n"
                      "t.close()\n",
                      out),
            0)
      << out;

  auto d = MakeDataset(dir, "cur.dbf");
  d->Open();
  db::TField* price = d->FieldByName("PRICE");
  EXPECT_EQ(price->DataType(), db::ftBCD);
  const double values[] = {2.5, -1234.5678, 0};
  d->First();
  for (double v : values) {
    EXPECT_DOUBLE_EQ(price->AsFloat(), v);
    d->Next();
  }
  // The loop above ran past the last row, so the cursor must return to the first before the edit.
  d->First();
  d->Edit();
  price->SetAsFloat(7.25);
  d->Post();
  d->Append();
  d->FieldByName("NAME")->SetAsString("four");
  // Scaled by 10000 this is 1234567891234, which needs more than the lower four of the eight
  // bytes.
  price->SetAsFloat(123456789.1234);
  d->Post();
  d->Close();

  // Reopening makes the values come from the file. The field is looked up by name again because
  // the open creates new field objects, so the old pointer must not be used.
  d->Open();
  d->First();
  EXPECT_DOUBLE_EQ(d->FieldByName("PRICE")->AsFloat(), 7.25);
  d->Last();
  EXPECT_DOUBLE_EQ(d->FieldByName("PRICE")->AsFloat(), 123456789.1234);
  d->Close();

  // The edited row keeps its place, the appended one comes last, and the two untouched rows read
  // as Python wrote them.
  const std::string expected = "one|7.25\ntwo|-1234.5678\nthree|0\nfour|123456789.1234\n";
  EXPECT_EQ(ReadByDbfread(dir, path), expected);
}

TEST(DbfCurrency, AFoxProTableOfTheEngineWithACurrencyFieldOpensAgain) {
  if (!HavePython()) GTEST_SKIP() << "python3-dbf / python3-dbfread missing";
  InitializeDbfStrings();
  TempDir dir;
  auto d = MakeDataset(dir, "fox.dbf");
  // The level is set before CreateTable because it decides the format in which the table is made.
  d->SetTableLevel(25);
  d->FieldDefs().Add("NAME", db::ftString, 10, false);
  // The size is given as 0, as the currency type has a fixed width. Asked for as ftCurrency, the
  // field comes back as ftBCD after the open.
  d->FieldDefs().Add("PRICE", db::ftCurrency, 0, false);
  d->CreateTable();
  d->Open();
  d->Append();
  d->FieldByName("NAME")->SetAsString("one");
  d->FieldByName("PRICE")->SetAsFloat(1.2345);
  d->Post();
  d->Append();
  d->FieldByName("NAME")->SetAsString("two");
  // Stored as -5000: the sign has to survive although the whole part is zero.
  d->FieldByName("PRICE")->SetAsFloat(-0.5);
  d->Post();
  d->Close();

  d->Open();
  EXPECT_EQ(d->FieldByName("PRICE")->DataType(), db::ftBCD);
  d->First();
  EXPECT_DOUBLE_EQ(d->FieldByName("PRICE")->AsFloat(), 1.2345);
  d->Close();

  const std::string path = dir.File("fox.dbf");
  EXPECT_EQ(ReadByDbfread(dir, path), "one|1.2345\ntwo|-0.5\n");
  // Both readers see the same stored -5000, but this one prints four decimals, "-0.5000", where
  // the other prints "-0.5".
  EXPECT_EQ(ReadByDbf(dir, path), "one|1.2345\ntwo|-0.5000\n");
}

}  // namespace dbf
