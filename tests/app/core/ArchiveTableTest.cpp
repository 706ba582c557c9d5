// The archive table layout through the real table dataset: the file a new table gets, the
// field objects of Dbf1, their binding at open, their cutting of texts and their display.
#include "app/core/ArchiveTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempDir.h"
#include "rtl/SysUtils.h"

namespace {

using testrow::TempDir;

// The two bytes are stored low byte first, and << binds tighter than |, so no brackets are needed:
// A1 04 gives 161 + 4 * 256 = 1185.
unsigned U16(const std::vector<unsigned char>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
unsigned U32(const std::vector<unsigned char>& b, std::size_t at) {
  // The top byte is made unsigned before the shift, since as a promoted int a value of 128 or more
  // would reach the sign bit. The lower three stay below 2^24 and need no cast.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | unsigned(b[at + 3]) << 24;
}

// Gives each test its own folder and one dataset with the archive's field objects, but no file
// yet: a test calls Create and then OpenTable, or makes a deviating file with CreateOther and
// tries to open that.
class ArchiveTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned pointers are kept so that a test can tell these very objects from ones the
    // dataset might make itself.
    fields_ = app::SetupDbf1(Dbf1, nullptr);
    Dbf1.SetFilePath(dir_.Folder());
  }
  // The file gets the definitions Dbf1 holds at this moment: those of SetupDbf1 before any open,
  // those of the last file after one.
  void Create(const std::string& table) {
    Dbf1.SetTableName(table);
    Dbf1.CreateTable();
  }
  void OpenTable(const std::string& table) {
    Dbf1.SetTableName(table);
    Dbf1.Open();
  }
  // A table of other definitions, made by a dataset without field objects.
  void CreateOther(const std::string& table, const std::function<void(db::TFieldDefs&)>& edit) {
    dbf::TDbf other;
    other.SetTableLevel(4);
    other.SetFilePath(dir_.Folder());
    other.SetTableName(table);
    // Starts from the full archive definitions, so that each table differs from a proper one just
    // by what edit changes. The edit has to come before CreateTable, which writes the definitions
    // out.
    app::CreateArchiveFieldDefs(other.FieldDefs());
    edit(other.FieldDefs());
    other.CreateTable();
  }

  // Declared before Dbf1 and therefore destroyed after it, so the folder is removed when the
  // dataset is already gone.
  TempDir dir_;
  dbf::TDbf Dbf1;
  std::vector<db::TField*> fields_;
};

// The 36 fields of an archive file as other programs see them, written out here rather
// than taken from the code's own table: name, type letter, length, decimals and the offset
// of the field's first byte in the record (byte 0 is the deletion flag).
struct StoredField {
  const char* name;
  char type;
  int length, decimals, offset;
};
// Each offset is the previous one plus the previous length: DATE at 1 + 18 = 19, TIME at 19 + 18 =
// 37. R1 ends at 708 + 18 = 726, the length of the record.
constexpr StoredField kArchiveFile[36] = {
    {"N", 'N', 18, 9, 1},          {"DATE", 'C', 18, 0, 19},      {"TIME", 'C', 8, 0, 37},
    {"DEV_TYPE", 'N', 4, 0, 45},   {"GLUB", 'N', 18, 9, 49},      {"NB_TYPE", 'N', 4, 0, 67},
    {"T", 'N', 18, 9, 71},         {"W", 'N', 18, 9, 89},         {"ZAV", 'C', 50, 0, 107},
    {"TYPE", 'C', 15, 0, 157},     {"COMMENT", 'C', 100, 0, 172}, {"H", 'N', 18, 9, 272},
    {"MDP", 'N', 18, 9, 290},      {"V", 'N', 18, 9, 308},        {"K", 'C', 10, 0, 326},
    {"G", 'N', 18, 9, 336},        {"S", 'N', 18, 9, 354},        {"KC", 'N', 18, 9, 372},
    {"TG", 'N', 18, 9, 390},       {"TYP", 'C', 20, 0, 408},      {"RO1", 'C', 20, 0, 428},
    {"RO2", 'C', 20, 0, 448},      {"RO3", 'C', 20, 0, 468},      {"RO4", 'C', 20, 0, 488},
    {"RO5", 'C', 20, 0, 508},      {"W1", 'N', 18, 9, 528},       {"W2", 'N', 18, 9, 546},
    {"W3", 'N', 18, 9, 564},       {"W4", 'N', 18, 9, 582},       {"W5", 'N', 18, 9, 600},
    {"T1", 'N', 18, 9, 618},       {"T2", 'N', 18, 9, 636},       {"T3", 'N', 18, 9, 654},
    {"T4", 'N', 18, 9, 672},       {"T5", 'N', 18, 9, 690},       {"R1", 'N', 18, 9, 708},
};

TEST_F(ArchiveTable, NewTableBeforeAnyOpenHasTheLayout) {
  Create("arch.db");
  auto b = dir_.Read("arch.db");
  // Stops the test before the fixed indexes below run past a short file; the highest one read is
  // 32 + 36 * 32 = 1184.
  ASSERT_GE(b.size(), 1185u);
  EXPECT_EQ(b[0], 0x03);        // dBase IV, no memo
  EXPECT_EQ(U32(b, 4), 0u);      // no records
  EXPECT_EQ(U16(b, 8), 1185u);   // 32 + 36 descriptors of 32 + the terminator
  EXPECT_EQ(U16(b, 10), 726u);   // the deletion flag and 725 bytes of fields
  EXPECT_EQ(b[32 + 36 * 32], 0x0D);  // the descriptors end after 36
  // Adds up the lengths found in the file, so one wrong length shows at every field after it as
  // well.
  int offset = 1;
  for (int i = 0; i < 36; ++i) {
    const StoredField& want = kArchiveFile[i];
    SCOPED_TRACE(want.name);
    const unsigned char* d = &b[std::size_t(32 + 32 * i)];
    // A descriptor keeps its name in 11 bytes filled up with zeros; strnlen ends at the first zero
    // and does not read on into the type letter when there is none.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11)),
              want.name);
    EXPECT_EQ(d[11], want.type);
    EXPECT_EQ(d[16], want.length);
    EXPECT_EQ(d[17], want.decimals);
    EXPECT_EQ(offset, want.offset);  // the file's own lengths put the field there
    EXPECT_EQ(app::ArchiveFieldOffset(want.name), want.offset);
    offset += d[16];
  }
  EXPECT_EQ(offset, 726);
}

// Gives every field a value made from its own index, so that a value landing in a neighbour's
// bytes is noticed, then compares the raw record in the file.
TEST_F(ArchiveTable, EveryFieldOfARowLiesAtItsOffset) {
  Create("arch.db");
  OpenTable("arch.db");
  Dbf1.Append();
  for (int i = 0; i < 36; ++i) {
    const StoredField& f = kArchiveFile[i];
    db::TField* field = Dbf1.FieldByName(f.name);
    // At most three characters, x0 to x35, so even the shortest text field, TIME with 8, takes it
    // uncut.
    if (f.type == 'C') field->SetAsString("x" + std::to_string(i));
    else if (f.decimals == 0) field->SetAsInteger(i);
    else field->SetAsFloat(i + 0.5);
  }
  Dbf1.Post();
  // The bytes are read from the file itself, so the table is closed first.
  Dbf1.Close();
  auto b = dir_.Read("arch.db");
  ASSERT_GE(b.size(), 1185u + 726u);
  const std::string record(b.begin() + 1185, b.begin() + 1185 + 726);
  // A blank in the flag byte marks a live record, an asterisk a deleted one.
  EXPECT_EQ(record[0], ' ');
  for (int i = 0; i < 36; ++i) {
    const StoredField& f = kArchiveFile[i];
    SCOPED_TRACE(f.name);
    // A half is exact in binary, so the nine decimals are known: index 4, GLUB, is stored as
    // 4.500000000 after seven blanks. The whole-number fields, such as DEV_TYPE at index 3, have
    // no decimal point.
    std::string value = f.type == 'C'       ? "x" + std::to_string(i)
                        : f.decimals == 0   ? std::to_string(i)
                                            : std::to_string(i) + ".500000000";
    // Texts are left-aligned and blank-filled, numbers right-aligned after blanks.
    std::string stored = f.type == 'C' ? value + std::string(std::size_t(f.length) - value.size(), ' ')
                                       : std::string(std::size_t(f.length) - value.size(), ' ') + value;
    EXPECT_EQ(record.substr(std::size_t(f.offset), std::size_t(f.length)), stored);
  }
}

// The order of the field objects is not that of the file: TYP is number 34 among the objects, but
// number 19 in the file, right after TG. Code that goes by index must know which of the two it
// uses.
TEST_F(ArchiveTable, FieldObjectsInFieldListOrderWithTheirSettings) {
  Create("arch.db");
  OpenTable("arch.db");
  EXPECT_EQ(Dbf1.RecordCount(), 0);
  ASSERT_EQ(Dbf1.FieldCount(), 36);
  // False means that the dataset works with the objects it was given and has not made its own from
  // the file.
  EXPECT_FALSE(Dbf1.DefaultFields());
  for (int i = 0; i < 36; ++i) {
    const auto& o = app::ArchiveFieldObjects[std::size_t(i)];
    db::TField* f = Dbf1.Fields()[i];
    SCOPED_TRACE(std::string(o.Name));
    // Compares pointers: opening must bind the objects SetupDbf1 returned, not equal copies of
    // them.
    EXPECT_EQ(f, fields_[std::size_t(i)]);
    EXPECT_EQ(f->Name(), o.Name);
    EXPECT_EQ(f->FieldName(), o.FieldName);
    const char* cls = o.DataType == db::ftFloat      ? "TFloatField"
                      : o.DataType == db::ftSmallint ? "TSmallintField"
                                                     : "TStringField";
    EXPECT_STREQ(f->ClassName(), cls);
    if (o.DataType == db::ftString) {
      EXPECT_EQ(f->Size(), o.Size);
    }
    // The cast gives null for the text fields, which have no display format to compare.
    if (auto* n = dynamic_cast<db::TNumericField*>(f)) {
      EXPECT_EQ(n->DisplayFormat(), o.DisplayFormat);
    }
  }
  EXPECT_EQ(Dbf1.Fields()[34]->FieldName(), "TYP");  // between T5 and R1
  EXPECT_EQ(Dbf1.FieldByName("R1")->Alignment(), db::taCenter);
  EXPECT_EQ(Dbf1.FieldByName("RO1")->DisplayWidth(), 20);
  EXPECT_EQ(Dbf1.FieldByName("RO4")->DisplayWidth(), 20);
  EXPECT_EQ(Dbf1.TableLevel(), 4);
  EXPECT_TRUE(Dbf1.Exclusive());
  EXPECT_TRUE(Dbf1.StoreDefs());
}

TEST_F(ArchiveTable, LookUpIgnoresLetterCase) {
  Create("arch.db");
  OpenTable("arch.db");
  EXPECT_EQ(Dbf1.FieldByName("NB_Type")->Name(), "Dbf1NB_TYPE");
  EXPECT_EQ(Dbf1.FieldByName("Date")->Name(), "Dbf1DATE");
  EXPECT_EQ(Dbf1.FieldByName("w1")->Name(), "Dbf1W1");
  // Written out instead of EXPECT_THROW because the message is checked too: it has to name the
  // field that was asked for.
  try {
    Dbf1.FieldByName("WX");
    FAIL() << "no exception";
  } catch (const db::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Field 'WX' not found"), std::string::npos) << e.what();
  }
}

TEST_F(ArchiveTable, TextsAreCutToTheFieldObjectsAndReadBack) {
  Create("arch.db");
  OpenTable("arch.db");
  Dbf1.Append();
  // This has 19 characters for a field of 18, so the last digit of the seconds is lost.
  Dbf1.FieldByName("DATE")->SetAsString("15.12.2015 09:05:07");
  // The file would hold all 16 characters, as RO3 is 20 long there, yet 9 come back: the limit is
  // the field object's, not the file's.
  Dbf1.FieldByName("RO3")->SetAsString(AnsiString("Одноосное сжатие"_a));
  Dbf1.FieldByName("RO2")->SetAsString(AnsiString("Формование"_a));
  Dbf1.FieldByName("K")->SetAsString(AnsiString("12,5 мм/мин"_a));
  // The three sizes with their blanks are 6 + 1 + 6 + 1 + 6 = 20 characters, exactly what RO4
  // keeps.
  Dbf1.FieldByName("RO4")->SetAsString("a=70,7 b=70,7 h=70,7 and more");
  Dbf1.Post();
  Dbf1.Close();
  // Opened again so that the values come from the file and not from the edited row.
  OpenTable("arch.db");
  ASSERT_EQ(Dbf1.RecordCount(), 1);
  EXPECT_EQ(Dbf1.FieldByName("DATE")->AsString(), "15.12.2015 09:05:0");
  EXPECT_EQ(Dbf1.FieldByName("RO3")->AsString(), "Одноосное"_a);
  EXPECT_EQ(Dbf1.FieldByName("RO2")->AsString(), "Формование"_a);
  EXPECT_EQ(Dbf1.FieldByName("K")->AsString(), "12,5 мм/ми"_a);
  EXPECT_EQ(Dbf1.FieldByName("RO4")->AsString(), "a=70,7 b=70,7 h=70,7");
  // A field that was not assigned reads back as null after the round trip, not as an empty text
  // with a value.
  EXPECT_TRUE(Dbf1.FieldByName("COMMENT")->IsNull());
}

TEST_F(ArchiveTable, DisplayFormatsUseTheLocaleSeparator) {
  Create("arch.db");
  OpenTable("arch.db");
  Dbf1.Append();
  Dbf1.FieldByName("V")->SetAsFloat(1.0);
  Dbf1.FieldByName("R1")->SetAsFloat(25.0);
  Dbf1.FieldByName("T")->SetAsFloat(99.999);
  Dbf1.FieldByName("NB_TYPE")->SetAsInteger(3);
  Dbf1.Post();
  // The row was posted before either separator was set, so the same stored numbers must follow the
  // separator in force when they are displayed.
  for (char separator : {',', '.'}) {
    rtl::DecimalSeparatorScope scope(separator);
    std::string s(1, separator);
    EXPECT_EQ(Dbf1.FieldByName("V")->DisplayText(), "1" + s + "00");
    EXPECT_EQ(Dbf1.FieldByName("R1")->DisplayText(), "25" + s + "000");
    EXPECT_EQ(Dbf1.FieldByName("T")->DisplayText(), "99" + s + "999");
    EXPECT_EQ(Dbf1.FieldByName("NB_TYPE")->DisplayText(), "3");
    // S was not assigned, and a null number shows as nothing rather than as zero.
    EXPECT_EQ(Dbf1.FieldByName("S")->DisplayText(), "");
  }
}

TEST_F(ArchiveTable, TableLackingAFieldDoesNotBind) {
  CreateOther("lacking.db", [](db::TFieldDefs& defs) { defs.Delete(defs.IndexOf("RO5")); });
  EXPECT_ANY_THROW(OpenTable("lacking.db"));
  EXPECT_FALSE(Dbf1.Active());
  // The definitions are those of the file now, so a table created next takes its layout.
  EXPECT_EQ(Dbf1.FieldDefs().Count(), 35);
}

TEST_F(ArchiveTable, FieldOfAnotherKindDoesNotBind) {
  CreateOther("kind.db", [](db::TFieldDefs& defs) {
    defs.Items(defs.IndexOf("RO1"))->SetDataType(db::ftFloat);
  });
  EXPECT_ANY_THROW(OpenTable("kind.db"));
  EXPECT_FALSE(Dbf1.Active());
}

// Binding compares kinds, not sizes: a text object binds to a text field of any length, and
// no object binds to a field of another kind.
TEST_F(ArchiveTable, BindingComparesKindsNotSizes) {
  struct Case {
    const char* field;
    db::TFieldType type;
    int size;
    bool binds;
  } cases[] = {
      {"DATE", db::ftString, 30, true},       // a longer text field
      {"COMMENT", db::ftString, 1, true},     // a shorter one
      {"N", db::ftSmallint, 0, false},        // N 4.0 reads as a whole number, not a float
      {"NB_TYPE", db::ftFloat, 0, false},     // N 18.9 reads as a float
      {"NB_TYPE", db::ftString, 4, false},
      {"TYP", db::ftFloat, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The running number gives each case a file of its own, kind1.db to kind6.db.
    const std::string table = "kind" + std::to_string(++n) + ".db";
    CreateOther(table, [&](db::TFieldDefs& defs) {
      db::TFieldDef* def = defs.Items(defs.IndexOf(c.field));
      def->SetDataType(c.type);
      def->SetSize(c.size);
    });
    bool opened = true;
    try {
      OpenTable(table);
    } catch (const std::exception&) {
      opened = false;
    }
    EXPECT_EQ(opened, c.binds) << c.field << " as type " << int(c.type);
    // Checked apart from the exception: a refused open must also leave the dataset inactive.
    EXPECT_EQ(Dbf1.Active(), c.binds) << c.field;
    Dbf1.Close();
    // The open has put the case's definitions into Dbf1, so the archive's own are restored before
    // the next case.
    app::CreateArchiveFieldDefs(Dbf1.FieldDefs());
  }
}

TEST_F(ArchiveTable, ExtraFieldOrOtherTextSizeBinds) {
  CreateOther("extra.db", [](db::TFieldDefs& defs) {
    // A field without an object is allowed: the definitions then count 37 and the field objects
    // still 36, and FindField answers null for it where FieldByName would throw.
    defs.Add("EXTRA", db::ftString, 10);
    defs.Items(defs.IndexOf("RO2"))->SetSize(5);
  });
  ASSERT_NO_THROW(OpenTable("extra.db"));
  EXPECT_EQ(Dbf1.FieldCount(), 36);
  EXPECT_EQ(Dbf1.FindField("EXTRA"), nullptr);
  EXPECT_EQ(Dbf1.FieldDefs().Count(), 37);
}

// After an open the definitions are those read from the file, so this is a round trip: what is
// read must write the same layout again.
TEST_F(ArchiveTable, TableCreatedAfterAnOpenOfOwnFileHasTheSameLayout) {
  Create("first.db");
  OpenTable("first.db");
  Dbf1.Close();
  Create("second.db");
  auto first = dir_.Read("first.db"), second = dir_.Read("second.db");
  ASSERT_GE(second.size(), 1185u);
  // Compares the 36 descriptors and the terminator. The first 32 bytes are left out because they
  // also hold the date of the last change; the two lengths in them are checked separately below.
  EXPECT_EQ(std::vector<unsigned char>(first.begin() + 32, first.begin() + 1185),
            std::vector<unsigned char>(second.begin() + 32, second.begin() + 1185));
  EXPECT_EQ(U16(second, 8), 1185u);
  EXPECT_EQ(U16(second, 10), 726u);
}

}  // namespace
