// Foreign tables whose 'N' fields are stored shorter than the size the engine gives them
// (N(2,0) and N(3,0) are small integers of size 4; N(5,0) an integer of size 9 unless float
// fields are used): open, read, edit and post, filter, Locate and pack through the dataset
// must keep to each field's stored bytes. Tables are crafted byte by byte and written by
// python3-dbf (a black box); python3-dbfread reads the edited files back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "DbfDatasetFixture.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

constexpr const char* kPython = "/usr/bin/python3";

bool HavePython(const char* modules) {
  if (!Exists(kPython)) return false;
  return std::system((std::string(kPython) + " -c 'import " + modules + "' >/dev/null 2>&1").c_str()) == 0;
}

// Runs a script with /usr/bin/python3; its output (stdout and stderr) and exit status.
int RunPython(const TempDir& dir, const std::string& script, std::string& out) {
  const std::string path = dir.File("script.py");
  WriteAll(path, script);
  FILE* pipe = ::popen((std::string(kPython) + " " + path + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  out.clear();
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  return ::pclose(pipe);
}

bool IsNumber(const RawField& f) { return f.type == 'N'; }

// A value in its field's stored form: numbers right-aligned, texts left-aligned.
std::string Stored(const RawField& f, const std::string& value) {
  if (!IsNumber(f)) return Pad(value, std::size_t(f.length));
  return std::string(std::size_t(f.length) - value.size(), ' ') + value;
}

using Row = std::vector<std::string>;  // one value text per field

std::string RecordBytes(const std::vector<RawField>& fields, const Row& row) {
  std::string r;
  for (std::size_t i = 0; i < fields.size(); ++i) r += Stored(fields[i], row[i]);
  return r;
}

struct Layout {
  const char* name;
  std::vector<RawField> fields;
  Row row1, row2;
  std::map<std::string, std::string> edits;  // new values of the short fields in row 1
};

// Short fields first, in the middle and last; two rows with distinct values.
const Layout kLayouts[] = {
    {"mixed",
     {{"A", 'N', 2}, {"B", 'C', 4}, {"C", 'N', 3}, {"D", 'N', 5}, {"E", 'C', 3}, {"F", 'N', 3}},
     {"12", "abcd", "345", "67890", "xyz", "999"},
     {"-9", "efgh", "-12", "-1234", "uvw", "7"},
     {{"A", "-7"}, {"C", "123"}, {"D", "54321"}, {"F", "42"}}},
    {"n5 last", {{"B", 'C', 4}, {"D", 'N', 5}}, {"abcd", "12345"}, {"efgh", "-999"}, {{"D", "99999"}}},
    {"n2 last", {{"B", 'C', 4}, {"A", 'N', 2}}, {"abcd", "42"}, {"efgh", "-5"}, {{"A", "7"}}},
    {"n3 alone", {{"C", 'N', 3}}, {"100"}, {"-99"}, {{"C", "5"}}},
};

enum class Writer { Crafted, PythonDbf };

struct Case {
  const Layout* layout;
  Writer writer;
  bool useFloatFields;
};

std::string CaseName(const Case& c) {
  return std::string(c.layout->name) + (c.writer == Writer::Crafted ? " crafted" : " python3-dbf") +
         (c.useFloatFields ? " float" : " integer");
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Layout& l : kLayouts)
    for (Writer w : {Writer::Crafted, Writer::PythonDbf})
      for (bool f : {true, false}) cases.push_back({&l, w, f});
  return cases;
}

class ShortFields : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    layout = c.layout;
    path = dir.File("t.db");
    if (c.writer == Writer::Crafted) {
      WriteAll(path, MakeRawTable(layout->fields, {RecordBytes(layout->fields, layout->row1),
                                                   RecordBytes(layout->fields, layout->row2)}));
    } else {
      if (!HavePython("dbf")) GTEST_SKIP() << "python3-dbf is not installed for /usr/bin/python3";
      std::string fieldList, values1, values2;
      for (std::size_t i = 0; i < layout->fields.size(); ++i) {
        const RawField& f = layout->fields[i];
        fieldList += (i ? "; " : "") + f.name + (IsNumber(f) ? " N(" : " C(") + std::to_string(f.length) +
                (IsNumber(f) ? ",0)" : ")");
        auto literal = [&](const std::string& v) { return IsNumber(f) ? v : "'" + v + "'"; };
        values1 += literal(layout->row1[i]) + ",";
        values2 += literal(layout->row2[i]) + ",";
      }
      const std::string script = "import dbf, os\n"
                                 "t = dbf.Table('" + dir.File("py") + "', '" + fieldList + "', dbf_type='db3')\n"
                                 "t.open(dbf.READ_WRITE)\n"
                                 "t.append((" + values1 + "))\n"
                                 "t.append((" + values2 + "))\n"
                                 "t.close()\n"
                                 "os.rename('" + dir.File("py.dbf") + "', '" + path + "')\n";
      std::string out;
      ASSERT_EQ(RunPython(dir, script, out), 0) << out;
      // The black box wrote the records as crafted here.
      const std::string bytes = ReadAll(path);
      const std::size_t header = U16(bytes, 8);
      ASSERT_EQ(bytes.substr(header + 1, RecordBytes(layout->fields, layout->row1).size()),
                RecordBytes(layout->fields, layout->row1));
    }
    d = MakeDataset(dir, "t.db");
    d->SetUseFloatFields(c.useFloatFields);
  }

  // The bytes of record n (from 1) after the deletion flag, as stored in the file.
  std::string FileRecord(int n) {
    const std::string bytes = ReadAll(path);
    const std::size_t header = U16(bytes, 8), length = U16(bytes, 10);
    return bytes.substr(header + std::size_t(n - 1) * length + 1, length - 1);
  }

  void ExpectRow(const Row& row) {
    for (std::size_t i = 0; i < layout->fields.size(); ++i) {
      const RawField& f = layout->fields[i];
      SCOPED_TRACE(f.name);
      db::TField* field = d->FieldByName(f.name);
      if (IsNumber(f)) {
        EXPECT_EQ(field->AsFloat(), std::stod(row[i]));
        EXPECT_EQ(field->AsInteger(), std::stoi(row[i]));
      } else {
        EXPECT_EQ(field->AsString(), row[i]);
      }
    }
  }

  TempDir dir;
  std::string path;
  const Layout* layout = nullptr;
  std::unique_ptr<TDbf> d;
};

TEST_P(ShortFields, OpenAndReadEveryField) {
  d->Open();
  ASSERT_EQ(d->RecordCount(), 2);
  d->First();
  ExpectRow(layout->row1);
  d->Next();
  ExpectRow(layout->row2);
}

TEST_P(ShortFields, EditedShortFieldsKeepToTheirBytes) {
  d->Open();
  d->First();
  d->Edit();
  Row edited = layout->row1;
  for (const auto& [name, value] : layout->edits) {
    d->FieldByName(name)->SetAsInteger(std::stoi(value));
    for (std::size_t i = 0; i < layout->fields.size(); ++i)
      if (layout->fields[i].name == name) edited[i] = value;
  }
  d->Post();
  d->Close();
  // Every field, the neighbours of the edited ones included, holds exactly its bytes.
  EXPECT_EQ(FileRecord(1), RecordBytes(layout->fields, edited));
  EXPECT_EQ(FileRecord(2), RecordBytes(layout->fields, layout->row2));
  d->Open();
  ExpectRow(edited);
  d->Close();

  if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed for /usr/bin/python3";
  std::string out;
  ASSERT_EQ(RunPython(dir, "import dbfread\n"
                           "for r in dbfread.DBF('" + path + "'):\n"
                           "    print('|'.join(str(v) for v in r.values()))\n",
                      out),
            0)
      << out;
  auto joined = [](const Row& row) {
    std::string s;
    for (std::size_t i = 0; i < row.size(); ++i) s += (i ? "|" : "") + row[i];
    return s;
  };
  EXPECT_EQ(out, joined(edited) + "\n" + joined(layout->row2) + "\n");
}

// A number one digit wider than its stored field is refused: an error, and the row keeps
// what it held in every field.
TEST_P(ShortFields, NumberTooWideIsRefusedAndTheRowKeepsItsValues) {
  d->Open();
  d->First();
  d->Edit();
  for (const RawField& f : layout->fields) {
    if (!layout->edits.count(f.name)) continue;
    SCOPED_TRACE(f.name);
    // One digit more than the stored length holds, within the range of the field's type.
    int tooWide = 9;
    for (int k = 0; k < f.length; ++k) tooWide = tooWide * 10 + 9;
    db::TField* field = d->FieldByName(f.name);
    const AnsiString before = field->AsString();
    EXPECT_THROW(field->SetAsInteger(tooWide), db::EDatabaseError);
    EXPECT_EQ(field->AsString(), before);
  }
  d->Post();
  d->Close();
  EXPECT_EQ(FileRecord(1), RecordBytes(layout->fields, layout->row1));
  EXPECT_EQ(FileRecord(2), RecordBytes(layout->fields, layout->row2));
}

TEST_P(ShortFields, FilterAndLocateOnShortFields) {
  d->Open();
  for (std::size_t i = 0; i < layout->fields.size(); ++i) {
    const RawField& f = layout->fields[i];
    if (!IsNumber(f)) continue;
    SCOPED_TRACE(f.name);
    d->SetFilter(f.name + " = " + layout->row2[i]);
    d->SetFiltered(true);
    std::vector<int> shown;
    for (d->First(); !d->Eof(); d->Next()) shown.push_back(d->RecNo());
    EXPECT_EQ(shown, std::vector<int>{2});
    d->SetFiltered(false);

    d->First();
    EXPECT_TRUE(d->Locate(f.name, std::stoi(layout->row2[i]), db::TLocateOptions{}));
    EXPECT_EQ(d->RecNo(), 2);
    EXPECT_TRUE(d->Locate(f.name, std::stoi(layout->row1[i]), db::TLocateOptions{}));
    EXPECT_EQ(d->RecNo(), 1);
  }
}

TEST_P(ShortFields, PackKeepsTheValues) {
  d->Open();
  d->First();
  d->Delete();
  d->PackTable();
  d->Close();
  // The copy keeps the table's layout: the remaining record is byte for byte the old one.
  EXPECT_EQ(FileRecord(1), RecordBytes(layout->fields, layout->row2));
  d->Open();
  ASSERT_EQ(d->RecordCount(), 1);
  d->First();
  ExpectRow(layout->row2);
}

TEST_P(ShortFields, IndexOnShortFieldOrdersByValue) {
  d->Open();
  for (std::size_t i = 0; i < layout->fields.size(); ++i) {
    const RawField& f = layout->fields[i];
    if (!IsNumber(f)) continue;
    SCOPED_TRACE(f.name);
    d->AddIndex("BY" + f.name, f.name, 0);
    d->SetIndexName("BY" + f.name);
    std::vector<int> order;
    for (d->First(); !d->Eof(); d->Next()) order.push_back(d->FieldByName(f.name)->AsInteger());
    const int v1 = std::stoi(layout->row1[i]), v2 = std::stoi(layout->row2[i]);
    EXPECT_EQ(order, (std::vector<int>{std::min(v1, v2), std::max(v1, v2)}));
    d->SetIndexName("");
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ShortFields, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = CaseName(info.param);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace dbf
