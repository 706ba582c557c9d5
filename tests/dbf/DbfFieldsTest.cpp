// Field definitions: both type mappings with their size rules as tables of cases, the
// archive table's three kinds of fields, and assignment to and from the data-access layer.
#include <gtest/gtest.h>

#include <cstring>

#include "db/FieldDefs.h"
#include "dbf/Dbf_fields.h"
#include "dbf/Dbf_str.h"

namespace {

using namespace dbf;
using namespace db;

// A collection whose version and float setting are in place before the first field is added,
// because both steer the mapping: ftInteger becomes 'N' under dBase IV but 'I' under dBase VII.
struct Defs {
  explicit Defs(TXBaseVersion v, bool useFloat = false) {
    defs.DbfVersion = v;
    defs.UseFloatFields = useFloat;
  }
  // The definition stays in the collection, so callers must not delete the pointer.
  TDbfFieldDef* New() { return defs.AddFieldDef(); }
  TDbfFieldDefs defs;
};

TEST(DbfFieldDef, LetterToTypeTable) {
  // Whole-number 'N' fields are widened to the size of the type chosen: 1 digit gives a small
  // integer of 4, 5 digits an integer of 9, 10 digits a large integer of 18. With useFloat, 5
  // digits stay 5 wide as a float. Sizes out of range are clipped: 'F' 25.30 becomes 20.18, and
  // 'C' 70000 becomes 65534. An unknown letter becomes 0 and leaves size and decimals alone.
  struct Case {
    char letter;
    int size, precision;
    bool useFloat;
    char letterAfter;
    TFieldType type;
    int sizeAfter, precisionAfter;
  } cases[] = {
      {'n', 4, 0, false, 'N', ftSmallint, 4, 0},    {'N', 5, 0, true, 'N', ftFloat, 5, 0},
      {'N', 5, 0, false, 'N', ftInteger, 9, 0},     {'N', 10, 0, false, 'N', ftLargeint, 18, 0},
      {'N', 18, 9, false, 'N', ftFloat, 18, 9},     {'F', 25, 30, false, 'F', ftFloat, 20, 18},
      {'N', 1, 0, false, 'N', ftSmallint, 4, 0},    {'C', 70000, 3, false, 'C', ftString, 65534, 0},
      {'C', -1, 0, false, 'C', ftString, 0, 0},     {'D', 3, 2, false, 'D', ftDate, 8, 0},
      {'L', 9, 0, false, 'L', ftBoolean, 1, 0},     {'M', 4, 0, false, 'M', ftMemo, 10, 0},
      {'B', 4, 0, false, 'B', ftBlob, 10, 0},       {'G', 4, 0, false, 'G', ftDBaseOle, 10, 0},
      {'I', 9, 0, false, 'I', ftInteger, 4, 0},     {'+', 9, 0, false, '+', ftAutoInc, 4, 0},
      {'O', 1, 0, false, 'O', ftFloat, 8, 0},       {'@', 1, 0, false, '@', ftDateTime, 8, 0},
      {'T', 1, 0, false, 'T', ftDateTime, 14, 0},   {'Y', 1, 0, false, 'Y', ftBCD, 8, 4},
      {'0', 7, 0, false, '0', ftBytes, 7, 0},       {'X', 7, 3, false, 0, ftUnknown, 7, 3},
      {char(0x91), 5, 0, false, char(0x91), ftString, 5, 0},
  };
  for (const auto& c : cases) {
    Defs d(xBaseIV, c.useFloat);
    TDbfFieldDef* f = d.New();
    // Size and decimals go in before the letter, since the type of an 'N' field is worked out from
    // them.
    f->SetSize(c.size);
    f->SetPrecision(c.precision);
    f->SetNativeFieldType(c.letter);
    EXPECT_EQ(f->GetNativeFieldType(), c.letterAfter) << c.letter;
    EXPECT_EQ(f->GetFieldType(), c.type) << c.letter << " " << c.size << "." << c.precision;
    EXPECT_EQ(f->GetSize(), c.sizeAfter) << c.letter << " " << c.size << "." << c.precision;
    EXPECT_EQ(f->GetPrecision(), c.precisionAfter) << c.letter << " " << c.size << "." << c.precision;
  }
  Defs fox(xFoxPro);
  TDbfFieldDef* t = fox.New();
  t->SetNativeFieldType('T');
  // 8 bytes under FoxPro, against the 14 of the dBase IV case in the table.
  EXPECT_EQ(t->GetSize(), 8);
}

TEST(DbfFieldDef, TypeToLetterWithDefaultSizes) {
  // Building a definition as a create does: SetFieldType, then SetDefaultSize.
  struct Case {
    // The letter depends on the version as well as the type: ftDateTime is 'T' with 14 characters
    // in dBase IV, '@' with 8 bytes in dBase VII and 'T' with 8 bytes in FoxPro. Character types
    // have no default width and end at 0, so a create must set their size itself.
    TFieldType type;
    TXBaseVersion version;
    char letter;
    int size, precision;
  } cases[] = {
      {ftFloat, xBaseIV, 'N', 18, 9},     {ftSmallint, xBaseIV, 'N', 4, 0},
      {ftWord, xBaseIV, 'N', 4, 0},       {ftInteger, xBaseIV, 'N', 9, 0},
      {ftInteger, xBaseVII, 'I', 4, 0},   {ftLargeint, xBaseIV, 'N', 18, 0},
      {ftDateTime, xBaseIV, 'T', 14, 0},  {ftDateTime, xBaseVII, '@', 8, 0},
      {ftDateTime, xFoxPro, 'T', 8, 0},   {ftDate, xBaseIV, 'D', 8, 0},
      {ftCurrency, xFoxPro, 'Y', 8, 4},   {ftBCD, xFoxPro, 'Y', 8, 4},
      {ftBoolean, xBaseIV, 'L', 1, 0},    {ftMemo, xBaseIV, 'M', 10, 0},
      {ftBlob, xBaseIII, 'B', 10, 0},     {ftDBaseOle, xBaseIV, 'G', 10, 0},
      {ftAutoInc, xBaseVII, '+', 4, 0},   {ftFixedChar, xBaseIV, 'C', 0, 0},
      {ftWideString, xBaseIV, 'C', 0, 0}, {ftString, xBaseIV, 'C', 0, 0},
  };
  for (const auto& c : cases) {
    Defs d(c.version);
    TDbfFieldDef* f = d.New();
    f->SetFieldType(c.type);
    f->SetDefaultSize();
    EXPECT_EQ(f->GetNativeFieldType(), c.letter) << FieldTypeName(c.type) << " v" << int(c.version);
    EXPECT_EQ(f->GetSize(), c.size) << FieldTypeName(c.type) << " v" << int(c.version);
    EXPECT_EQ(f->GetPrecision(), c.precision) << FieldTypeName(c.type) << " v" << int(c.version);
  }
}

TEST(DbfFieldDef, TypesWithoutALetterAreRefused) {
  // ftCurrency and ftBCD are refused because of the version; under FoxPro both map to 'Y'.
  for (TFieldType t : {ftCurrency, ftBCD, ftTime, ftBytes, ftVarBytes, ftGraphic, ftUnknown, ftFMTBcd}) {
    Defs d(xBaseIV);
    TDbfFieldDef* f = d.New();
    f->FieldName = "PRICE";
    try {
      f->SetFieldType(t);
      // Reached only when nothing was thrown.
      FAIL() << FieldTypeName(t);
    } catch (const EDbfError& e) {
      EXPECT_EQ(e.Message(), Format(STRING_INVALID_VCL_FIELD_TYPE, {"PRICE", int(t)}));
    }
    // The refused definition has no letter but remains in the collection, so a caller that catches
    // the error still finds it there.
    EXPECT_EQ(f->GetNativeFieldType(), 0);
    EXPECT_EQ(d.defs.Count(), 1);  // the collection keeps the definition
  }
  Defs d(xBaseIV);
  TDbfFieldDef* f = d.New();
  f->FieldName = "PRICE";
  EXPECT_THROW(f->SetFieldType(ftCurrency), EDbfError);
  try {
    f->SetFieldType(ftCurrency);
  } catch (const EDbfError& e) {
    // The text is spelled out here, while the loop above builds it from the format constant. The 7
    // is the position of ftCurrency in its enumeration, so reordering the types would change the
    // message.
    EXPECT_EQ(e.Message(), "Cannot create field \"PRICE\", VCL field type 7 not supported by DBF.");
  }
}

TEST(DbfFieldDef, ArchiveTableFieldsAndRuleOrder) {
  Defs d(xBaseIV);
  TDbfFieldDef* f = d.New();
  f->SetFieldType(ftFloat);
  EXPECT_EQ(f->GetSize(), 2);  // corrected before the default size
  f->SetDefaultSize();
  EXPECT_EQ(f->GetSize(), 18);
  EXPECT_EQ(f->GetPrecision(), 9);
  // A float needs at least 2 characters, so 1 is raised to 2. The 9 decimals no longer fit in that
  // width and drop to 0.
  f->SetSize(1);
  EXPECT_EQ(f->GetSize(), 2);
  EXPECT_EQ(f->GetPrecision(), 0);
  d.defs.Add("COMMENT", ftString, 50, false);
  EXPECT_EQ(d.defs[1]->GetNativeFieldType(), 'C');
  EXPECT_EQ(d.defs[1]->GetSize(), 50);
  EXPECT_EQ(d.defs[1]->GetDisplayName(), "COMMENT");
  // Size 0 is corrected to the 4 characters of a small integer, without a call to SetDefaultSize.
  d.defs.Add("N", ftSmallint, 0, true);
  EXPECT_EQ(d.defs[2]->GetSize(), 4);
  EXPECT_TRUE(d.defs[2]->Required);
  EXPECT_EQ(d.defs[2]->GetDbfVersion(), xBaseIV);
  EXPECT_FALSE(d.defs[1]->IsBlob());
}

TEST(DbfFieldDef, AssignCopiesAsItStandsWithBuffers) {
  Defs a(xBaseVII), b(xBaseVII);
  // A first definition that is otherwise unused puts the source at index 1, so the SourceIndex
  // checked below differs from the index 0 of dst.
  a.New();
  TDbfFieldDef* src = a.New();
  src->FieldName = "QTY";
  src->SetSize(6);
  src->SetPrecision(2);
  src->SetNativeFieldType('N');
  src->Offset = 11;
  src->NextAutoInc = 5;
  src->IsLockField = true;
  src->HasDefault = true;
  // Comes after the size is set, because the buffers are as long as the field: 6 bytes here, which
  // the two copies below fill exactly.
  src->AllocBuffers();
  std::memcpy(src->DefaultBuf, "  1.50", 6);
  std::memcpy(src->MaxBuf, "999.99", 6);
  TDbfFieldDef* dst = b.New();
  dst->Assign(src);
  EXPECT_EQ(dst->FieldName, "QTY");
  EXPECT_EQ(dst->GetSize(), 6);
  EXPECT_EQ(dst->GetPrecision(), 2);
  EXPECT_EQ(dst->GetFieldType(), ftFloat);
  EXPECT_EQ(dst->Offset, 11);
  EXPECT_EQ(dst->NextAutoInc, 5u);
  EXPECT_TRUE(dst->IsLockField);
  EXPECT_TRUE(dst->HasDefault);
  EXPECT_EQ(dst->SourceIndex, 1);
  ASSERT_NE(dst->DefaultBuf, nullptr);
  // The copy has buffers of its own with the same contents, so freeing those of one definition
  // leaves the other's alone.
  EXPECT_NE(dst->DefaultBuf, src->DefaultBuf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst->DefaultBuf), 6), "  1.50");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst->MaxBuf), 6), "999.99");
  EXPECT_EQ(dst->GetBufSize(), 6);
  // Freeing also resets the pointer and the buffer size, so the definition does not keep a stale
  // address.
  dst->FreeBuffers();
  EXPECT_EQ(dst->DefaultBuf, nullptr);
  EXPECT_EQ(dst->GetBufSize(), 0);
}

TEST(DbfFieldDef, FromAndToDataAccessDefinitions) {
  TFieldDefs vcl(nullptr);
  vcl.Add("FIRST", ftString, 10, false);
  vcl.Add("FORCE", ftFloat, 0, true);
  // These 3 decimals do not carry over: assigning from this layer takes the type and then its
  // default size, so the field ends up 18 wide with 9 decimals.
  vcl[1]->SetPrecision(3);
  Defs d(xBaseIV);
  TDbfFieldDef* f = d.New();
  f->Assign(vcl[1]);
  EXPECT_EQ(f->FieldName, "FORCE");
  EXPECT_EQ(f->GetNativeFieldType(), 'N');
  EXPECT_EQ(f->GetSize(), 18);  // the default size of the type
  EXPECT_EQ(f->GetPrecision(), 9);
  EXPECT_TRUE(f->Required);
  // The position in the source collection, counted from 0.
  EXPECT_EQ(f->SourceIndex, 1);
  // Assign has already allocated the buffers, at the final width.
  EXPECT_EQ(f->GetBufSize(), 18);

  TFieldDefs out(nullptr);
  TFieldDef* target = out.AddFieldDef();
  // Precision and attributes are set beforehand to show what Assign touches. The 7 survives, while
  // the attributes are replaced as a whole: faReadonly is gone and only faRequired is left.
  target->SetPrecision(7);
  target->SetAttributes(faReadonly);
  target->Assign(f);
  EXPECT_EQ(target->Name(), "FORCE");
  EXPECT_EQ(target->DataType(), ftFloat);
  EXPECT_EQ(target->Size(), 18);
  EXPECT_TRUE(target->Required());
  EXPECT_EQ(target->Attributes(), TFieldAttributes(faRequired));
  EXPECT_EQ(target->Precision(), 7);  // left as it was

  TDbfFieldDefs other;
  // A class that cannot be converted raises an exception instead of being ignored.
  EXPECT_THROW(f->Assign(&other), Exception);  // "Cannot assign a TDbfFieldDefs to a TDbfFieldDef"
}

}  // namespace
