// Field objects, field definitions and variants: conversions, display texts with the
// locale's separator, the text cut to the object's size, names ignoring case, equality.
#include <gtest/gtest.h>

#include "MemDataSet.h"
#include "rtl/SysUtils.h"

namespace dbtest {
namespace {

TEST(Variant, Equality) {
  rtl::DecimalSeparatorScope sep(',');
  struct Case {
    Variant a, b;
    bool equal;
  };
  // A text compared with a number is converted first, using the comma set above and ignoring outer
  // blanks; a text that is no number is unequal and does not throw. Null and unassigned values
  // equal nothing, not even themselves. Arrays need the same length and equal elements.
  std::vector<Case> cases = {
      {"1", 1, true},
      {1, "1", true},
      {"1,5", 1.5, true},
      {" 2 ", 2, true},
      {5, 5.0, true},
      {"abc", "abc", true},
      {"abc", "ABC", false},
      {"1", "1.0", false},  // two texts compare as texts
      {"x", 1, false},
      {true, 1, true},
      {Variant::Null(), Variant::Null(), false},
      {Variant::Null(), 0, false},
      {Variant::Null(), "", false},
      {Variant(), Variant(), false},
      {VarArrayOf({1, "a"}), VarArrayOf({"1", "a"}), true},
      {VarArrayOf({1, "a"}), VarArrayOf({1}), false},
      {VarArrayOf({1}), 1, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.TypeName() << " " << VarToStr(c.a) << " / " << VarToStr(c.b);
  }
}

TEST(Variant, TextConversion) {
  rtl::DecimalSeparatorScope sep(',');
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStr(1.5), "1,5");
  EXPECT_EQ(VarToStr(-42), "-42");
  EXPECT_EQ(VarToStr(true), "True");
  EXPECT_EQ(Variant("3,25").AsFloat(), 3.25);
  // A point is accepted even while the locale's separator is a comma.
  EXPECT_EQ(Variant("3.25").AsFloat(), 3.25);
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_THROW(Variant::Null().AsFloat(), EVariantError);
  // The index of the last element, so 2 for three elements. A value that is no array gives -1.
  EXPECT_EQ(VarArrayOf({1, 2, 3}).HighBound(), 2);
  EXPECT_EQ(Variant(1).HighBound(), -1);
  EXPECT_EQ(VarToStr(Variant::Date(EncodeDate(2026, 12, 21) + EncodeTime(13, 5, 0, 0))), "21.12.2026 13:05:00");
}

TEST(FieldDefs, NamesIgnoreCaseAndNumbersFollowOrder) {
  TMemDataSet ds({{"A", ftString, 5}});
  TFieldDefs& defs = ds.FieldDefs();
  defs.Add("NB_TYPE", ftSmallint);
  defs.Add(AnsiString("Имя"_a), ftString, 30, true);
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.IndexOf("nb_type"), 0);
  // Case is ignored for Cyrillic letters too, not just for ASCII.
  EXPECT_EQ(defs.IndexOf(AnsiString("ИМЯ"_a)), 1);
  // Find gives FieldNo 1 for the definition at index 0: indexes count from zero, field numbers
  // from one.
  EXPECT_EQ(defs.Find("Nb_Type")->FieldNo(), 1);
  EXPECT_EQ(defs[1]->FieldNo(), 2);
  EXPECT_TRUE(defs[1]->Required());
  EXPECT_EQ(defs[1]->Size(), 30);
  EXPECT_EQ(defs.IndexOf("missing"), -1);
  EXPECT_EQ(defs.FindDef("missing"), nullptr);
  try {
    defs.Find("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    // There is no dataset name in front here, unlike the message of the dataset's own FieldByName.
    EXPECT_STREQ(e.what(), "Field 'missing' not found");
  }
  EXPECT_THROW(defs.Add("", ftString, 1), EDatabaseError);
  // the application's changes reach DefChanged; the dataset's own rebuild does not
  int before = ds.defChanges;
  EXPECT_GT(before, 0);
  // Marks the definitions as out of date, so Update rebuilds them from the table. The two added by
  // hand disappear and the single column A takes their place.
  defs.SetUpdated(false);
  defs.Update();
  EXPECT_EQ(ds.defChanges, before);
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_TRUE(defs.Updated());
  // copying definitions keeps every attribute
  TFieldDefs copy(nullptr);
  defs[0]->SetPrecision(3);
  // Required() is read from these attribute bits, so the copy below must report it without a
  // separate setting.
  defs[0]->SetAttributes(faReadonly | faRequired);
  copy.Assign(&defs);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy[0]->Name(), "A");
  EXPECT_EQ(copy[0]->Precision(), 3);
  EXPECT_TRUE(copy[0]->Required());
  EXPECT_EQ(copy[0]->Attributes(), faReadonly | faRequired);
  // A whole list cannot be assigned to one definition; the mismatch throws instead of being
  // ignored.
  EXPECT_THROW(copy[0]->Assign(&copy), EConvertError);
}

TEST(FieldDefs, UpperCasingOfWindows1251) {
  // Ё, Ў and Ї lie outside the main alphabet block of Windows-1251, so the fixed distance between
  // small and capital letters there does not hold for them. Digits and blanks pass unchanged.
  EXPECT_EQ(AnsiUpperCase(AnsiString("abc ёжик Ўї 1"_a)), AnsiString("ABC ЁЖИК ЎЇ 1"_a));
  EXPECT_EQ(AnsiUpperChar('z'), 'Z');
  EXPECT_TRUE(SameName(AnsiString("Дата"_a), AnsiString("ДАТА"_a)));
  EXPECT_FALSE(SameName("DATE", "DATE2"));
}

// An enumerator added or moved in the middle shifts all those behind it, so numbers are checked at
// several places along the list.
TEST(FieldTypes, OrdinalNumbers) {
  EXPECT_EQ(int(ftUnknown), 0);
  EXPECT_EQ(int(ftFloat), 6);
  EXPECT_EQ(int(ftDateTime), 11);
  EXPECT_EQ(int(ftAutoInc), 14);
  EXPECT_EQ(int(ftDBaseOle), 20);
  EXPECT_EQ(int(ftLargeint), 25);
  EXPECT_EQ(int(ftADT), 26);
  EXPECT_EQ(int(ftFMTBcd), 37);
  EXPECT_STREQ(FieldTypeName(ftSmallint), "ftSmallint");
}

// A table shaped like the archive's: persistent objects, one string object smaller than
// its column, display formats.
class ArchiveFields : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so edits in one test do not reach the next. The
  // objects are made before Open and so take the place of the automatic ones.
  void SetUp() override {
    ds = std::make_unique<TMemDataSet>(std::vector<Column>{
        {"V", ftFloat}, {"R1", ftFloat}, {"RO2", ftString, 20}, {"NB_TYPE", ftSmallint}, {"TYP", ftString, 20}});
    // Both numbers have more decimals than their formats show, which makes rounding visible. The
    // second row is null except for TYP.
    ds->AddRow({1.0 / 3, 12.3456, "Цилиндр"_a, 7, "1"});
    ds->AddRow({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), "2"});
    v = Make<TFloatField>("V");
    v->SetDisplayFormat("0.00");
    r1 = Make<TFloatField>("R1");
    r1->SetDisplayFormat("0.000");
    r1->SetAlignment(taCenter);
    ro2 = Make<TStringField>("RO2");
    ro2->SetSize(10);
    nb = Make<TSmallintField>("NB_TYPE");
    typ = Make<TStringField>("TYP");
    typ->SetSize(20);
    ds->Open();
  }
  template <class F>
  F* Make(const char* name) {
    return AddField<F>(*ds, name);
  }
  std::unique_ptr<TMemDataSet> ds;
  TFloatField *v = nullptr, *r1 = nullptr;
  TStringField *ro2 = nullptr, *typ = nullptr;
  TSmallintField* nb = nullptr;
};

TEST_F(ArchiveFields, DisplayTextUsesTheFormatAndTheLocaleSeparator) {
  {
    rtl::DecimalSeparatorScope sep(',');
    EXPECT_EQ(v->DisplayText(), "0,33");
    EXPECT_EQ(r1->DisplayText(), "12,346");
    // AsString ignores the display format and gives the full value, while DisplayText rounds to
    // three decimals.
    EXPECT_EQ(r1->AsString(), "12,3456");
    EXPECT_EQ(r1->Text(), "12,346");  // no edit format: the display format edits too
  }
  {
    // The separator is looked up each time a text is made: the same field and row now show a
    // point.
    rtl::DecimalSeparatorScope sep('.');
    EXPECT_EQ(v->DisplayText(), "0.33");
  }
  EXPECT_EQ(nb->DisplayText(), "7");
  EXPECT_EQ(nb->AsInteger(), 7);
  EXPECT_EQ(r1->Alignment(), taCenter);
  EXPECT_EQ(nb->Alignment(), taRightJustify);
  EXPECT_EQ(typ->Alignment(), taLeftJustify);
  EXPECT_EQ(typ->DisplayWidth(), 20);
  ds->Next();
  for (TField* f : ds->Fields()) {
    // TYP is the one column with a value in this row.
    if (f == typ) continue;
    EXPECT_TRUE(f->IsNull()) << f->FieldName();
    EXPECT_EQ(f->DisplayText(), "") << f->FieldName();
    EXPECT_TRUE(f->AsVariant().IsNull()) << f->FieldName();
  }
  // A null field reads as 0.0, whereas a null Variant throws from AsFloat, so callers must ask
  // IsNull to tell null from zero.
  EXPECT_EQ(v->AsFloat(), 0.0);
}

TEST_F(ArchiveFields, TextIsCutToTheObjectsSize) {
  EXPECT_EQ(ro2->AsString(), AnsiString("Цилиндр"_a));
  ds->Edit();
  // Sixteen characters go into an object of size 10. The column would hold 20, but the object's
  // size decides, and the blank left at the cut is kept.
  ro2->SetAsString(AnsiString("Одноосное сжатие"_a));
  EXPECT_EQ(ro2->AsString(), AnsiString("Одноосное "_a));
  typ->SetAsString("2");
  ds->Post();
  EXPECT_EQ(ds->Stored(0, 2).AsString(), AnsiString("Одноосное "_a));
  // The text "2" equals the number 2 because a text is converted when compared with a number.
  EXPECT_EQ(typ->AsVariant(), Variant(2));
}

TEST_F(ArchiveFields, WritesConvertOrFail) {
  rtl::DecimalSeparatorScope sep(',');
  ds->Edit();
  v->SetAsString("2,5");
  EXPECT_EQ(v->AsFloat(), 2.5);
  // An empty text clears a numeric field instead of failing to convert.
  v->SetAsString("");
  EXPECT_TRUE(v->IsNull());
  v->SetAsVariant(Variant("4"));
  EXPECT_EQ(v->AsFloat(), 4.0);
  EXPECT_THROW(v->SetAsString("abc"), EConvertError);
  nb->SetAsString("12");
  EXPECT_EQ(nb->AsInteger(), 12);
  // A small integer ends at 32767, so the value is refused rather than wrapped.
  EXPECT_THROW(nb->SetAsInteger(40000), EDatabaseError);  // outside a small integer
  EXPECT_THROW(nb->SetAsString("1,5"), EConvertError);
  // A float is rounded, 2.6 to 3, while the text "1,5" above is refused.
  nb->SetAsFloat(2.6);
  EXPECT_EQ(nb->AsInteger(), 3);
  nb->SetAsVariant(Variant::Null());
  EXPECT_TRUE(nb->IsNull());
  ds->Cancel();
  EXPECT_EQ(nb->AsInteger(), 7);
}

TEST_F(ArchiveFields, FieldByNameIgnoresCaseAndNamesTheDataSet) {
  EXPECT_EQ(ds->FieldByName("nb_type"), nb);
  EXPECT_EQ(ds->FieldByName("Nb_Type"), nb);
  EXPECT_EQ(ds->FindField("w1"), nullptr);
  try {
    ds->FieldByName("w1");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Mem1: Field 'w1' not found");
  }
  std::vector<TField*> list;
  // Blanks around the names are ignored, and the list follows the order of the names, not that of
  // the fields.
  ds->GetFieldList(list, "v; TYP;r1");
  EXPECT_EQ(list, (std::vector<TField*>{v, typ, r1}));
}

TEST_F(ArchiveFields, OnChangeAndEventsOfTheFieldChange) {
  int changes = 0;
  v->OnChange = [&](TField& f) {
    ++changes;
    EXPECT_EQ(&f, v);
  };
  AnsiString shown;
  typ->OnGetText = [](TField& f, AnsiString& text, bool display) {
    // Reads AsString because DisplayText and Text would call this handler again.
    text = display ? "archive " + f.AsString() : f.AsString();
  };
  EXPECT_EQ(typ->DisplayText(), "archive 1");
  EXPECT_EQ(typ->Text(), "1");
  ds->Edit();
  EXPECT_FALSE(ds->Modified());
  v->SetAsFloat(1);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
  // Cancel restores the old value without reporting it as a change.
  EXPECT_EQ(changes, 1);
}

TEST(Fields, KindsOfDefaultFieldObjects) {
  struct Case {
    TFieldType type;
    const char* cls;
  };
  std::vector<Case> cases = {
      {ftString, "TStringField"},   {ftSmallint, "TSmallintField"}, {ftInteger, "TIntegerField"},
      {ftLargeint, "TLargeintField"}, {ftFloat, "TFloatField"},     {ftBoolean, "TBooleanField"},
      {ftDate, "TDateField"},       {ftDateTime, "TDateTimeField"}, {ftBlob, "TBlobField"},
      {ftMemo, "TMemoField"},       {ftAutoInc, "TAutoIncField"},   {ftDBaseOle, "TBlobField"},
  };
  for (auto& c : cases) {
    // The caller owns the new object, hence the unique_ptr. A type without a field class gives a
    // null pointer, as ftCursor does below.
    std::unique_ptr<TField> f(CreateFieldOfType(c.type, nullptr));
    ASSERT_NE(f, nullptr) << c.cls;
    EXPECT_STREQ(f->ClassName(), c.cls);
    // Two types can share a class, as ftBlob and ftDBaseOle do, so the object has to remember the
    // type it was made for.
    EXPECT_EQ(f->DataType(), c.type) << c.cls;
    EXPECT_TRUE(f->AcceptsDataType(c.type)) << c.cls;
  }
  EXPECT_EQ(CreateFieldOfType(ftCursor, nullptr), nullptr);
  std::unique_ptr<TField> s(CreateFieldOfType(ftString, nullptr));
  EXPECT_FALSE(s->AcceptsDataType(ftFloat));
  std::unique_ptr<TField> i(CreateFieldOfType(ftSmallint, nullptr));
  EXPECT_TRUE(i->AcceptsDataType(ftInteger));
  EXPECT_FALSE(i->AcceptsDataType(ftFloat));
}

TEST(Fields, BooleanAndDateValues) {
  TMemDataSet ds({{"L", ftBoolean}, {"D", ftDate}});
  ds.AddRow({true, EncodeDate(2024, 2, 29)});
  ds.Open();
  TField* l = ds.FieldByName("L");
  TField* d = ds.FieldByName("D");
  EXPECT_EQ(l->AsString(), "True");
  EXPECT_TRUE(l->AsBoolean());
  EXPECT_EQ(d->AsString(), "29.02.2024");
  ds.Edit();
  l->SetAsString("f");
  EXPECT_FALSE(l->AsBoolean());
  EXPECT_THROW(l->SetAsString("maybe"), EConvertError);
  d->SetAsString("01.03.2024");
  EXPECT_EQ(d->AsDateTime(), EncodeDate(2024, 3, 1));
  // A day that does not exist is refused and not carried over into March.
  EXPECT_THROW(d->SetAsString("31.02.2024"), EConvertError);
  ds.Post();
}

TEST(Classes, FormatOfMessages) {
  // Hex digits come out in capitals, %5s pads on the left and %-4d on the right.
  EXPECT_EQ(Format("%s: %d/%x %5s|%-4d|", {"Dbf1", 42, 255, "ab", 7}), "Dbf1: 42/FF    ab|7   |");
  EXPECT_EQ(Format("Cannot assign a %s to a %s", {"TFieldDefs", "TFieldDef"}), "Cannot assign a TFieldDefs to a TFieldDef");
  // %% uses up no argument, and a placeholder without an argument left becomes empty text.
  EXPECT_EQ(Format("%d%% %s", {5}), "5% ");
}

TEST(Classes, MemoryStream) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(1);
  char buf[8] = {};
  // Five bytes less the one skipped leaves 4, so Read returns fewer than asked. ReadBuffer insists
  // on the full count and throws at the end.
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  EXPECT_THROW(m.ReadBuffer(buf, 1), EStreamError);
  m.SetSize(2);
  // Shrinking pulls the position back from 5 to the new end.
  EXPECT_EQ(m.Position(), 2);
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, although its position is at the end.
  copy.CopyFrom(m, 0);
  EXPECT_EQ(AnsiString(copy.Memory(), 2), "he");
}

}  // namespace
}  // namespace dbtest
