// Filtering and searching: OnFilterRecord and the filter expression, switching them on and
// off, the filter text on a closed and an open dataset, Locate with its options (Cyrillic
// case-insensitivity included) and FindRecord.
#include <gtest/gtest.h>

#include <functional>

#include "DbfDatasetFixture.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

const std::vector<RawField> kFields = {{"TYP", 'C', 3}, {"NAME", 'C', 6}, {"NUM", 'N', 6, 2}};

std::string Row(const std::string& typ, const std::string& name, const std::string& num) {
  return Pad(typ, 3) + Pad(name, 6) + std::string(6 - num.size(), ' ') + num;
}

struct Rows : ::testing::Test {
  void SetUp() override {
    WriteAll(dir.File("f.db"),
             MakeRawTable(kFields, {Row("2", "abc", "5.00"), Row(" 1", "ABC", "1.00"), Row("10", "ab", "2.50"),
                                    Row("1", rtl::Utf8ToCp1251("Ёжик"), "3.00"), Row("2", "xyz", "4.00")}));
    d = MakeDataset(dir, "f.db");
  }
  std::vector<int> Shown() {
    std::vector<int> r;
    for (d->First(); !d->Eof(); d->Next()) r.push_back(d->RecNo());
    return r;
  }
  int LocateAt(const char* fields, const db::Variant& v, db::TLocateOptions o) {
    return d->Locate(fields, v, o) ? d->RecNo() : -d->RecNo();
  }
  TempDir dir;
  std::unique_ptr<TDbf> d;
};

TEST_F(Rows, OnFilterRecordShowsAtOnceAndOffAgain) {
  d->Open();
  d->OnFilterRecord = [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("TYP")->AsString() == "1"; };
  d->SetFiltered(true);
  EXPECT_EQ(d->RecNo(), 4);  // no refresh needed
  EXPECT_EQ(Shown(), (std::vector<int>{4}));
  EXPECT_EQ(d->RecordCount(), 5);  // still every record of the file
  EXPECT_EQ(d->GetExactRecordCount(), 1);
  d->SetFiltered(false);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4, 5}));
}

// A row being edited when the filter changes: the edit reaches its own record before the
// rows are read anew, and no other record is touched. (Re-reading first would refill the
// edit buffer from another record, and the next post would write that over the edited one.)
TEST_F(Rows, ChangingTheFilterWhileEditingPostsTheEditToItsOwnRow) {
  const struct {
    const char* name;
    std::function<void(TDbf&)> change;
  } cases[] = {
      {"Filtered on", [](TDbf& t) { t.SetFiltered(true); }},
      {"Filtered off", [](TDbf& t) { t.SetFiltered(false); }},
      {"Filter text", [](TDbf& t) { t.SetFilter("TYP = '2'"); }},
  };
  const std::string before = ReadAll(dir.File("f.db"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir.File("f.db"), before);
    d = MakeDataset(dir, "f.db");
    d->Open();
    // Only the rows of archive "2" pass the handler: record 4 (TYP "1") is not one of them.
    d->OnFilterRecord = [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("TYP")->AsString() == "2"; };
    d->SetFiltered(std::string(c.name) == "Filtered off");
    if (std::string(c.name) != "Filtered off") d->SetPhysicalRecNo(4);
    else d->SetPhysicalRecNo(5);
    const int edited = d->GetPhysicalRecNo();
    d->Edit();
    d->FieldByName("NAME")->SetAsString("typed");
    c.change(*d);
    EXPECT_EQ(d->State(), db::dsBrowse);
    d->Close();
    const std::string after = ReadAll(dir.File("f.db"));
    ASSERT_EQ(after.size(), before.size());
    const std::size_t header = U16(before, 8), length = U16(before, 10);
    for (int rec = 1; rec <= 5; ++rec) {
      const std::size_t at = header + std::size_t(rec - 1) * length;
      std::string expected = before.substr(at, length);
      if (rec == edited) expected.replace(1 + 3, 6, "typed ");
      EXPECT_EQ(after.substr(at, length), expected) << "record " << rec;
    }
  }
}

TEST_F(Rows, ExpressionRunsBeforeTheHandler) {
  d->Open();
  d->OnFilterRecord = [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("NUM")->AsFloat() > 2; };
  d->SetFilter("TYP = '2'");
  d->SetFiltered(true);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 5}));
  d->SetFilter("NAME = 'ab'");  // partial match by default: abc, ab
  EXPECT_EQ(Shown(), (std::vector<int>{1, 3}));
  d->SetFilterOptions(db::foNoPartialCompare | db::foCaseInsensitive);
  d->SetFilter("NAME = 'ab'");
  EXPECT_EQ(Shown(), (std::vector<int>{3}));
  d->SetFilterOptions(db::foCaseInsensitive);
  d->SetFilter(rtl::Utf8ToCp1251("NAME = 'ёЖ'"));
  d->OnFilterRecord = nullptr;
  EXPECT_EQ(Shown(), (std::vector<int>{4}));
  // A text that does not parse raises and keeps the old filter.
  std::string m = MessageOf<EDbfError>([&] { d->SetFilter("NAME = "); });
  EXPECT_NE(m.find("at position 8"), std::string::npos) << m;
  EXPECT_EQ(d->Filter(), rtl::Utf8ToCp1251("NAME = 'ёЖ'"));
  EXPECT_EQ(Shown(), (std::vector<int>{4}));
  d->SetFilter("");  // only the handler decides now (none)
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(Rows, FilterTextOfAClosedDatasetIsParsedAtOpen) {
  d->SetFilter("NOSUCHFIELD = 1");  // stored without parsing
  EXPECT_EQ(d->Filter(), "NOSUCHFIELD = 1");
  d->SetFiltered(true);
  d->Open();  // the text does not parse: dropped, the open goes on unfiltered
  EXPECT_EQ(d->Filter(), "");
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4, 5}));
  d->Close();
  d->SetFilter("NUM >= 3");
  d->Open();
  EXPECT_EQ(Shown(), (std::vector<int>{1, 4, 5}));
}

TEST_F(Rows, LocateOptions) {
  d->Open();
  const db::TLocateOptions none = 0, ci = db::loCaseInsensitive, part = db::loPartialKey;
  struct Case {
    const char* fields;
    db::Variant value;
    db::TLocateOptions options;
    int at;  // negative: not found, position back on that row
  } cases[] = {
      {"TYP", "1", part, 3},  // "10" begins with "1"; " 1" does not
      {"TYP", "1", none, 4},
      {"TYP", "2", part, 1},
      {"NAME", "abc", none, 1},
      {"NAME", "ABC", none, 2},
      {"NAME", "ab", none, 3},
      {"name", "AB", ci, 3},
      {"NAME", "ABC", ci, 1},
      {"NAME", "AB", ci | part, 1},
      {"NAME", rtl::Utf8ToCp1251("ёжик"), ci, 4},  // Cyrillic through the code page's upper-casing
      {"NAME", rtl::Utf8ToCp1251("ёжик"), none, -1},
      {"NAME", "", part, 1},  // an empty partial key: the first shown row
      {"NUM", 5, none, 1},    // Variant equality: 5 equals 5.0
      {"NUM", "2.5", none, 3},
      {"TYP;NAME", db::Variant::Array({"2", "xyz"}), none, 5},
      {"TYP;NAME", "2", none, -1},  // two key fields, a single value
      {"TYP;NAME", db::Variant::Array({"2"}), none, -1},
      {"NAME", "zzz", part, -1},
  };
  for (const auto& c : cases) {
    d->First();
    EXPECT_EQ(LocateAt(c.fields, c.value, c.options), c.at) << c.fields << " " << c.value.AsString();
  }
  d->SetRecNo(2);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d->Locate("NOPE", "1", none); }), "Dbf1: Field 'NOPE' not found");
  EXPECT_EQ(d->RecNo(), 2);
}

TEST_F(Rows, LocateSeesOnlyTheRowsTheFilterShows) {
  d->Open();
  d->OnFilterRecord = [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("TYP")->AsString() == "2"; };
  d->SetFiltered(true);
  EXPECT_TRUE(d->Locate("NAME", "ab", db::loPartialKey));
  EXPECT_EQ(d->RecNo(), 1);
  EXPECT_FALSE(d->Locate("NAME", "ab", 0));  // record 3 holds it, but the filter rejects it
  EXPECT_EQ(d->RecNo(), 1);
  EXPECT_TRUE(d->Locate("NAME", "xyz", 0));
  EXPECT_EQ(d->RecNo(), 5);
  EXPECT_FALSE(d->Locate("NAME", "ABC", 0));
  EXPECT_EQ(d->RecNo(), 5);
}

TEST_F(Rows, FindRecordAppliesTheHandlerWithoutFiltered) {
  d->Open();
  d->OnFilterRecord = [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("NUM")->AsFloat() >= 3; };
  ASSERT_FALSE(d->Filtered());
  EXPECT_TRUE(d->FindFirst());
  EXPECT_EQ(d->RecNo(), 1);
  EXPECT_TRUE(d->FindNext());
  EXPECT_EQ(d->RecNo(), 4);
  EXPECT_TRUE(d->FindLast());
  EXPECT_EQ(d->RecNo(), 5);
  EXPECT_TRUE(d->FindPrior());
  EXPECT_EQ(d->RecNo(), 4);
  d->SetRecNo(3);
  d->OnFilterRecord = [](db::TDataSet&, bool& accept) { accept = false; };
  EXPECT_FALSE(d->FindFirst());
  EXPECT_EQ(d->RecNo(), 3);  // back on the row it was on
  EXPECT_FALSE(d->FindNext());
  EXPECT_EQ(d->RecNo(), 3);
}

TEST(DbfDatasetSearchClosed, SearchesNeedAnOpenDataset) {
  TDbf d;
  d.SetName("Dbf1");
  const std::string closed = "Dbf1: Cannot perform this operation on a closed dataset";
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d.Locate("TYP", "1", 0); }), closed);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { d.FindFirst(); }), closed);
}

}  // namespace
}  // namespace dbf
