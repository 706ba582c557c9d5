// Decoding of archive records into row assignments: a table of records, each checked field
// by field (as its field object keeps it) with both decimal separators.
#include "app/core/ArchiveDecode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "ExpectedRow.h"
#include "rtl/SysUtils.h"

namespace {

using app::ArchiveKind;
using app::ArchiveRecord;
using app::AssignOperation;
using app::FieldAssignment;

// A record of material 0, a 100-mm cube in compression, with every field set.
ArchiveRecord BaseRecord() {
  // Quantities are scaled integers: sizes, force, strength, length and work in thousandths (123456
  // is read as 123.456), the coefficient in hundredths (100 as 1.0), and the year counted from
  // 2000. The material, shape and test kind codes are not assigned, so they keep the record's
  // defaults, which BaseExpected reads as Тяжелый бетон, Куб and Сжатие.
  ArchiveRecord r;
  r.SeriesNo = 3;
  r.Number = 7;
  r.Dimension1 = r.Dimension2 = r.Dimension3 = 100000;
  r.Force = 123456;
  r.Strength = 25000;
  r.Coefficient = 100;
  r.RateUnit = 1;
  // With rate unit 1 the rate is in millionths, so this is 0.75; units 2 and 3 take thousandths
  // (5000 is 5).
  r.Rate = 750000;
  r.Length = 50000;
  r.TestSecond = 7;
  r.TestMinute = 5;
  r.TestHour = 9;
  r.TestDay = 5;
  r.TestMonth = 3;
  r.TestYear = 15;
  // Shows up as W1 = 1.5 in the additional archive and has no field in the main one.
  r.Work = 1500;
  return r;
}

using testrow::Value;

std::map<std::string, Value> RowAsStored(const app::RowAssignments& row) {
  auto stored = testrow::ExpectedRow(row, false);
  // A key that starts with '?' fails the check and names itself in the message, but the comparison
  // still goes on.
  for (const auto& [k, v] : stored) EXPECT_NE(k[0], '?') << k;
  return stored;
}

// Expected numbers in the texts of S, K and RO4 are written with '.'; the test also runs them
// with ',' (those fields hold no other '.').
std::string WithSeparator(std::string text, const std::string& field, char separator) {
  // DATE has to stay out of this list: its points belong to the date, so "5.3.2015" reads the same
  // under both separators.
  if (field == "S" || field == "K" || field == "RO4")
    for (char& c : text)
      if (c == '.') c = separator;
  return text;
}

// The expected map is the complete row, not just the interesting fields, because the test also
// rejects a field that is written without being listed.
struct Case {
  const char* name;
  ArchiveRecord record;
  ArchiveKind archive;
  std::map<std::string, Value> expected;  // texts in UTF-8
};

// Works on a fresh copy of the base record, so a case states just what differs and cannot affect
// another case.
template <typename F>
ArchiveRecord With(F change) {
  ArchiveRecord r = BaseRecord();
  change(r);
  return r;
}

// Decoded names are in code page 1251, so literals are converted before they go into an expected
// row.
std::string A(const char* utf8) { return rtl::Utf8ToCp1251(utf8); }

// The fields of the base record that most cases leave as they are.
std::map<std::string, Value> BaseExpected(ArchiveKind archive) {
  // The type of each value counts as well as its amount: 3 is an integer, 25.0 a double, and S is
  // text because decoding assigns it as text.
  std::map<std::string, Value> e = {
      {"NB_TYPE", 3},
      {"N", 7},
      {"DATE", "5.3.2015 09:05:07"},
      {"RO1", A("Тяжелый бетон")},
      {"RO2", A("Куб")},
      {"RO3", A("Сжатие")},
      {"TYP", archive == ArchiveKind::Main ? "1" : "2"},
      {"RO4", archive == ArchiveKind::Main ? "a=100 b=100" : "W=100 h=100"},
      {"S", "123.456"},
      {"R1", 25.0},
      {"V", 1.0},
      {"K", A("0.75 МПа/c")},
      {"T", 50.0},
  };
  if (archive == ArchiveKind::Additional) e["W1"] = 1.5;
  return e;
}

// Changes are applied first and removals last, so a field named in both ends up absent. Rate unit
// 0, for example, removes K from the row instead of expecting it empty.
std::map<std::string, Value> Expect(ArchiveKind archive, std::map<std::string, Value> changes,
                                    std::vector<std::string> absent = {}) {
  auto e = BaseExpected(archive);
  for (auto& [k, v] : changes) e[k] = v;
  for (auto& k : absent) e.erase(k);
  return e;
}

// Texts are listed as the field keeps them, after its cut. DATE holds 18 characters, so
// "15.12.2015 09:05:07" loses its last digit, while a one-digit day and month leave room for the
// whole time. K and RO3 hold 10, which turns "12.5 мм/мин" into "12.5 мм/ми". RO4 holds 20: three
// parts of 70.7 fill it exactly, and "L=4294967.295 b=123.456" stops after "b=123.". Blanks at the
// end are dropped, blanks at the start stay, as in "  h=65".
std::vector<Case> Cases() {
  // Force format 5 rounds to two decimals above 10000: 12345 gives 12.35 and 10001 gives 10.00,
  // but 10000 itself stays "10" and 9999 stays "9.999". Strength is replaced by 0.0 for material
  // 16, for cement (8) in bending and for asphalt (5) in shear or moulding, but not for asphalt in
  // uniaxial compression. A length of 100000 or more is stored as 0.0, so 99999 is the last one
  // kept.
  const auto M = ArchiveKind::Main, X = ArchiveKind::Additional;
  // The labels in RO4 depend on archive, material, shape and test kind. The main archive writes a
  // and b for a cube, d and h for a cylinder, b, h and L in bending; the additional one uses W.
  // Bending in the main archive also changes the shape name to Призма, except for bricks 6 and 7.
  // Codes past the end of a name table give an empty text, not an error.
  return {
      {"cube in compression", BaseRecord(), M, Expect(M, {})},
      {"same cube, additional archive", BaseRecord(), X, Expect(X, {})},
      {"two-digit day and month cut the date to 18",
       With([](auto& r) { r.TestDay = 15; r.TestMonth = 12; }), M,
       Expect(M, {{"DATE", "15.12.2015 09:05:0"}})},
      {"midnight of 1.1.2000", With([](auto& r) {
         r.TestDay = 1; r.TestMonth = 1; r.TestYear = 0; r.TestHour = r.TestMinute = r.TestSecond = 0;
       }), M, Expect(M, {{"DATE", "1.1.2000 00:00:00"}})},
      {"bending of material 0: prism",
       With([](auto& r) { r.TestKindCode = 1; r.Dimension1 = r.Dimension2 = 40000; r.Dimension3 = 160000; }), M,
       Expect(M, {{"RO2", A("Призма")}, {"RO3", A("Изгиб")}, {"RO4", "b=40 h=40 L=160"}})},
      {"bending of brick 65 keeps the shape",
       With([](auto& r) { r.TestKindCode = 1; r.MaterialCode = 6; r.Dimension3 = 250000; }), M,
       Expect(M, {{"RO1", A("Кирпич h=65 мм")}, {"RO3", A("Изгиб")}, {"RO4", "b=100 h=100 L=250"}})},
      {"bending of brick 88 keeps the shape",
       With([](auto& r) { r.TestKindCode = 1; r.MaterialCode = 7; r.ShapeCode = 1; }), M,
       Expect(M, {{"RO1", A("Кирпич h=88 мм")}, {"RO2", A("Цилиндр")}, {"RO3", A("Изгиб")},
                  {"RO4", "b=100 h=100 L=100"}})},
      {"bending in the additional archive: no prism",
       With([](auto& r) { r.TestKindCode = 1; r.Dimension1 = r.Dimension2 = 40000; r.Dimension3 = 160000; }), X,
       Expect(X, {{"RO3", A("Изгиб")}, {"RO4", "W=40 h=40 L=160"}})},
      {"force 10000 with format 5", With([](auto& r) { r.Force = 10000; r.ForceFormatCode = 5; }), M,
       Expect(M, {{"S", "10"}})},
      {"force 10001 with format 5", With([](auto& r) { r.Force = 10001; r.ForceFormatCode = 5; }), M,
       Expect(M, {{"S", "10.00"}})},
      {"force 12345 with format 5", With([](auto& r) { r.Force = 12345; r.ForceFormatCode = 5; }), M,
       Expect(M, {{"S", "12.35"}})},
      {"force 10005 with format 5", With([](auto& r) { r.Force = 10005; r.ForceFormatCode = 5; }), X,
       Expect(X, {{"S", "10.01"}})},
      {"force 9999 with format 5", With([](auto& r) { r.Force = 9999; r.ForceFormatCode = 5; }), M,
       Expect(M, {{"S", "9.999"}})},
      {"force 12345 with format 4", With([](auto& r) { r.Force = 12345; r.ForceFormatCode = 4; }), M,
       Expect(M, {{"S", "12.345"}})},
      {"force 0", With([](auto& r) { r.Force = 0; r.ForceFormatCode = 5; }), M, Expect(M, {{"S", "0"}})},
      {"strength 12345", With([](auto& r) { r.Strength = 12345; }), M, Expect(M, {{"R1", 12.345}})},
      {"material 16: no strength", With([](auto& r) { r.MaterialCode = 16; }), M,
       Expect(M, {{"RO1", ""}, {"R1", 0.0}})},
      {"cement in bending: no strength",
       With([](auto& r) { r.MaterialCode = 8; r.TestKindCode = 1; }), M,
       Expect(M, {{"RO1", A("Цемент")}, {"RO2", A("Призма")}, {"RO3", A("Изгиб")},
                  {"RO4", "b=100 h=100 L=100"}, {"R1", 0.0}})},
      {"asphalt in shear: no strength",
       With([](auto& r) { r.MaterialCode = 5; r.TestKindCode = 3; r.Dimension3 = 50000; }), M,
       Expect(M, {{"RO1", A("Асфальтобетон")}, {"RO3", A("Сдвиг")}, {"RO4", "d=100 h=100"}, {"R1", 0.0}})},
      {"asphalt in moulding: no strength",
       With([](auto& r) { r.MaterialCode = 5; r.TestKindCode = 5; }), M,
       Expect(M, {{"RO1", A("Асфальтобетон")}, {"RO3", A("Формование")}, {"RO4", "d=100 h=100"}, {"R1", 0.0}})},
      {"asphalt in uniaxial compression keeps its strength",
       With([](auto& r) { r.MaterialCode = 5; r.TestKindCode = 4; }), M,
       Expect(M, {{"RO1", A("Асфальтобетон")}, {"RO3", A("Одноосное")}, {"RO4", "d=100 h=100"}})},
      {"coefficient 12345", With([](auto& r) { r.Coefficient = 12345; }), M, Expect(M, {{"V", 123.45}})},
      {"length 99999", With([](auto& r) { r.Length = 99999; }), M, Expect(M, {{"T", 99.999}})},
      {"length 100000", With([](auto& r) { r.Length = 100000; }), M, Expect(M, {{"T", 0.0}})},
      {"length at the top of the range", With([](auto& r) { r.Length = 0xFFFFFFFF; }), X,
       Expect(X, {{"T", 0.0}})},
      {"rate unit 0: no rate", With([](auto& r) { r.RateUnit = 0; }), M, Expect(M, {}, {"K"})},
      {"rate unit 4: no rate", With([](auto& r) { r.RateUnit = 4; }), X, Expect(X, {}, {"K"})},
      {"rate unit 2", With([](auto& r) { r.RateUnit = 2; r.Rate = 5000; }), M, Expect(M, {{"K", A("5 кН/c")}})},
      {"rate unit 3 is cut to 10", With([](auto& r) { r.RateUnit = 3; r.Rate = 12500; }), M,
       Expect(M, {{"K", A("12.5 мм/ми")}})},
      {"rate below 0.0001 in exponent form", With([](auto& r) { r.Rate = 1; }), M,
       Expect(M, {{"K", A("1E-6 МПа/c")}})},
      {"uniaxial compression is cut to 10", With([](auto& r) { r.TestKindCode = 4; }), M,
       Expect(M, {{"RO3", A("Одноосное")}, {"RO4", "d=100 h=100"}})},
      {"moulding fits whole", With([](auto& r) { r.TestKindCode = 5; }), M,
       Expect(M, {{"RO3", A("Формование")}, {"RO4", "d=100 h=100"}})},
      {"split test: cylinder mark", With([](auto& r) { r.TestKindCode = 2; r.Dimension1 = 150000; r.Dimension2 = 300000; }), M,
       Expect(M, {{"RO3", A("Раскол")}, {"RO4", "d=150 h=300"}})},
      {"cylinder of material 0 in compression",
       With([](auto& r) { r.ShapeCode = 1; r.Dimension1 = 150000; r.Dimension2 = 300000; }), M,
       Expect(M, {{"RO2", A("Цилиндр")}, {"RO4", "d=150 h=300"}})},
      {"cylinder of material 6 in compression: three parts",
       With([](auto& r) { r.ShapeCode = 1; r.MaterialCode = 6; r.Dimension1 = 250000; r.Dimension2 = 120000; r.Dimension3 = 65000; }), M,
       Expect(M, {{"RO1", A("Кирпич h=65 мм")}, {"RO2", A("Цилиндр")}, {"RO4", "L=250 b=120 h=65"}})},
      {"material 6 in compression, additional archive",
       With([](auto& r) { r.MaterialCode = 6; r.Dimension1 = 250000; r.Dimension2 = 120000; r.Dimension3 = 65000; }), X,
       Expect(X, {{"RO1", A("Кирпич h=65 мм")}, {"RO4", "L=250 W=120 h=65"}})},
      {"material 17 in compression: L, b, h", With([](auto& r) { r.MaterialCode = 17; }), M,
       Expect(M, {{"RO1", ""}, {"RO4", "L=100 b=100 h=100"}})},
      {"70.7-mm cube of material 13: exactly 20",
       With([](auto& r) { r.MaterialCode = 13; r.Dimension1 = r.Dimension2 = r.Dimension3 = 70700; }), M,
       Expect(M, {{"RO1", A("Скальный грунт")}, {"RO4", "a=70.7 b=70.7 h=70.7"}})},
      {"the same cube in the additional archive: two parts",
       With([](auto& r) { r.MaterialCode = 13; r.Dimension1 = r.Dimension2 = r.Dimension3 = 70700; }), X,
       Expect(X, {{"RO1", A("Скальный грунт")}, {"RO4", "W=70.7 h=70.7"}})},
      {"long dimensions are cut to 20",
       With([](auto& r) { r.MaterialCode = 6; r.Dimension1 = 4294967295; r.Dimension2 = 123456; }), M,
       Expect(M, {{"RO1", A("Кирпич h=65 мм")}, {"RO4", "L=4294967.295 b=123."}})},
      {"codes beyond the tables: empty names and parts",
       With([](auto& r) { r.MaterialCode = 14; r.ShapeCode = 2; r.TestKindCode = 6; }), M,
       Expect(M, {{"RO1", ""}, {"RO2", ""}, {"RO3", ""}, {"RO4", ""}})},
      {"unknown test kind of material 17: third part only",
       With([](auto& r) { r.MaterialCode = 17; r.TestKindCode = 255; r.Dimension3 = 65000; }), M,
       Expect(M, {{"RO1", ""}, {"RO3", ""}, {"RO4", "  h=65"}})},
      {"unknown shape in compression", With([](auto& r) { r.ShapeCode = 9; }), X,
       Expect(X, {{"RO2", ""}, {"RO4", ""}})},
      {"work 0 in the additional archive", With([](auto& r) { r.Work = 0; }), X, Expect(X, {{"W1", 0.0}})},
  };
}

class ArchiveDecode : public ::testing::TestWithParam<char> {};

TEST_P(ArchiveDecode, EveryCaseFieldByField) {
  const char separator = GetParam();
  // Has to be in force before DecodeArchiveRecord runs, since the decoding puts the separator into
  // the texts of S, K and RO4.
  rtl::DecimalSeparatorScope scope(separator);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto stored = RowAsStored(app::DecodeArchiveRecord(c.record, c.archive));
    std::map<std::string, Value> expected;
    // Taken by value because the separator is changed in place while the case itself is const.
    for (auto [field, value] : c.expected) {
      if (auto* text = std::get_if<std::string>(&value)) *text = WithSeparator(*text, field, separator);
      expected[field] = value;
    }
    for (const auto& [field, value] : expected) {
      auto it = stored.find(field);
      // Must stop the test here, as the lines below dereference the iterator.
      ASSERT_NE(it, stored.end()) << field << " not written";
      // Comparing the alternatives first tells an integer 3 from a double 3.0.
      EXPECT_EQ(it->second.index(), value.index()) << field;
      if (auto* text = std::get_if<std::string>(&value))
        EXPECT_EQ(rtl::Cp1251ToUtf8(std::get<std::string>(it->second)), rtl::Cp1251ToUtf8(*text)) << field;
      else
        EXPECT_EQ(it->second, value) << field;
    }
    // The opposite direction: catches a field that was written although the case does not expect
    // it, such as W1 in a main record.
    for (const auto& [field, value] : stored) EXPECT_TRUE(expected.count(field)) << field << " written";
  }
}

// The names are spelled out because a test name may not contain '.' or ','.
INSTANTIATE_TEST_SUITE_P(Separators, ArchiveDecode, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == ',' ? "Comma" : "Point"; });

// The order and operations of one row, as the import hands them to the field objects.
TEST(ArchiveDecodeOrder, AssignmentsInTheImportsOrder) {
  rtl::DecimalSeparatorScope comma(',');
  ArchiveRecord r = BaseRecord();
  // Bending in the additional archive leaves the shape alone, and material 16 has no strength, so
  // the row shows the zero that follows the first R1.
  r.TestKindCode = 1;
  r.MaterialCode = 16;
  r.TestDay = 15;
  r.TestMonth = 12;
  auto row = app::DecodeArchiveRecord(r, ArchiveKind::Additional);
  std::vector<std::string> names;
  for (const auto& a : row) names.emplace_back(a.FieldName);
  // R1 comes twice: the scaled strength at index 9, then 0.0 at index 11. Whoever applies the row
  // must keep the order, or the strength would win. The mixed spelling of NB_Type, Date and w1
  // relies on a field look-up that ignores letter case.
  EXPECT_EQ(names, (std::vector<std::string>{"NB_Type", "N", "Date", "RO1", "RO2", "RO3", "TYP", "RO4",
                                             "S", "R1", "V", "R1", "K", "T", "w1"}));
  EXPECT_EQ(row[0].Operation, AssignOperation::Integer);
  EXPECT_EQ(row[1].Operation, AssignOperation::Integer);
  EXPECT_EQ(row[2].Text, "15.12.2015 09:05:07");  // whole: the field cuts it, not the decoding
  EXPECT_EQ(row[8].Operation, AssignOperation::Text);  // S goes through the text operation
  EXPECT_EQ(row[8].Text, "123,456");
  EXPECT_EQ(row[11].Float, 0.0);
  EXPECT_EQ(row[14].Float, 1.5);

  auto main = app::DecodeArchiveRecord(BaseRecord(), ArchiveKind::Main);
  EXPECT_EQ(main[7].FieldName, "RO4");
  EXPECT_EQ(main[7].Text, "a=100 b=100 ");  // the empty third part leaves a blank
  r = BaseRecord();
  // In the main archive bending adds a second RO2 right after RO3, which moves TYP and what
  // follows it by one place: index 6 was TYP for the base record.
  r.TestKindCode = 1;
  main = app::DecodeArchiveRecord(r, ArchiveKind::Main);
  EXPECT_EQ(main[6].FieldName, "RO2");  // "Призма" replaces the shape after the test kind
  EXPECT_EQ(main[6].Text, "Призма"_a);
}

// Scaled values are the decimal quotients to double precision.
TEST(ArchiveDecodeOrder, ProductsAreDecimalQuotients) {
  for (std::uint32_t n : {1u, 7u, 12345u, 25000u, 99999u, 65535u, 4294967295u}) {
    ArchiveRecord r = BaseRecord();
    r.Strength = n;
    // The coefficient has 16 bits, so larger numbers wrap: 99999 becomes 34463, and the
    // expectation below applies the same cast.
    r.Coefficient = std::uint16_t(n);
    r.Work = n;
    auto row = app::DecodeArchiveRecord(r, ArchiveKind::Additional);
    // Compared exactly, not within a tolerance: 12345 must give the very double that parsing
    // "12345e-3" gives, so a product that is off in its last bit fails.
    EXPECT_EQ(row[9].Float, std::stod(std::to_string(n) + "e-3")) << n;
    EXPECT_EQ(row[10].Float, std::stod(std::to_string(std::uint16_t(n)) + "e-2")) << n;
    EXPECT_EQ(row.back().Float, std::stod(std::to_string(n) + "e-3")) << n;
  }
}

TEST(ArchiveRecordBytes, LittleEndianAtTheirOffsets) {
  std::array<std::uint8_t, app::kArchiveRecordSize> bytes{};
  // Byte i holds i + 1, so each value read back reveals its offset: TestKindCode is 5 and
  // therefore sits at offset 4.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i + 1);
  ArchiveRecord r = ArchiveRecord::FromBytes(bytes);
  EXPECT_EQ(r.SeriesNo, 1);
  EXPECT_EQ(r.TestKindCode, 5);
  // Offsets 5 to 8 with the lowest byte first. The field starts at an odd offset, so the bytes
  // follow each other without padding.
  EXPECT_EQ(r.Dimension1, 0x09080706u);
  EXPECT_EQ(r.Force, 0x15141312u);
  EXPECT_EQ(r.Coefficient, 0x1B1Au);
  EXPECT_EQ(r.RateUnit, 28);
  EXPECT_EQ(r.Rate, 0x201F1E1Du);
  EXPECT_EQ(r.Length, 0x24232221u);
  EXPECT_EQ(r.TestSecond, 37);
  EXPECT_EQ(r.TestYear, 42);
  EXPECT_EQ(r.ForceFormatCode, 43);
  EXPECT_EQ(r.Work, 0x2F2E2D2Cu);
  // The round trip also covers the fields that are not checked one by one above.
  EXPECT_EQ(r.ToBytes(), bytes);
}

TEST(NameTables, LatinLettersWhereThePressWritesThem) {
  EXPECT_EQ(app::MaterialNames[6], std::string("Кирпич "_a) + "h=65 " + std::string("мм"_a));
  // "Кирпич " takes seven bytes in code page 1251, one per letter, which puts the h at index 7.
  EXPECT_EQ(app::MaterialNames[7].substr(7, 1), "h");
  // The Latin c and the Cyrillic с look alike but are different bytes, so an edit that swaps them
  // would be invisible in the source.
  EXPECT_EQ(app::RateUnitNames[0].back(), 'c');
  EXPECT_EQ(app::RateUnitNames[1].back(), 'c');
  EXPECT_EQ(app::NameOf(app::MaterialNames, 13), "Скальный грунт"_a);
  EXPECT_EQ(app::NameOf(app::MaterialNames, 14), "");
  EXPECT_EQ(app::NameOf(app::ShapeNames, 2), "");
  EXPECT_EQ(app::NameOf(app::TestKindNames, 255), "");
}

}  // namespace
