// Field values in a record: the text forms of 'C', 'N', 'L' and 'D' fields, the byte forms of
// dBase VII and FoxPro, empty fields, and numbers too wide for their field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DbfFileTestUtil.h"
#include "rtl/SysUtils.h"

using namespace dbf;
using namespace dbftest;

namespace {

// An open table with the given fields, for encoding values into its record buffers.
struct Table {
  // The order matters: the file is created from the definitions, and the record buffer takes its
  // size and starting contents from the open file. FoxPro tables get language id 0x03, the other
  // versions 0xC9.
  explicit Table(std::initializer_list<FieldSpec> fields, TXBaseVersion version = xBaseIV) {
    defs = MakeDefs(fields, version);
    file = CreateTable(dir / "v.dbf", *defs, version, version == xFoxPro ? 0x03 : 0xC9);
    rec = NewRecord(*file);
  }
  // Returns the full field width with its blanks, so expected texts must spell out the padding.
  std::string Bytes(int column) const { return FieldBytes(*file, rec, column); }
  // Copies exactly the bytes given, without a length check or padding. A caller passes a text as
  // wide as the field: a shorter one leaves the old tail in place, a longer one runs into the next
  // field.
  void PutBytes(int column, const std::string& bytes) {
    const TDbfFieldDef* def = file->GetFieldDefs()->GetItem(column);
    std::memcpy(rec.data() + def->Offset, bytes.data(), bytes.size());
  }
  std::vector<std::uint8_t> Raw(int column) const {
    const TDbfFieldDef* def = file->GetFieldDefs()->GetItem(column);
    return {rec.begin() + def->Offset, rec.begin() + def->Offset + def->GetSize()};
  }
  // Members are destroyed in reverse order, so the folder comes first here: the table object is
  // gone before the folder and its files are removed.
  ScratchDir dir;
  std::unique_ptr<TDbfFieldDefs> defs;
  std::unique_ptr<TDbfFile> file;
  std::vector<std::uint8_t> rec;
};

// Noon is used so that the floor lands on the intended day: 1 January 1970 gives 43200 / 86400 =
// 0.5, floored to 0, plus 25569. The floor also holds before 1970, where 31 December 1969 gives
// -0.5, then -1, then 25568.
double Date(int y, int m, int d) {
  // Days since 30 December 1899.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  // timegm reads the fields as UTC, so the machine's time zone cannot move the day.
  const std::time_t t = timegm(&tm);
  return std::floor(double(t) / 86400.0) + 25569.0;
}

}  // namespace

TEST(DbfFileValues, CharacterFields) {
  Table t({{"C", db::ftString, 0, 10, 0}});
  struct Case {
    std::string stored;
    bool hasValue;
    std::string asString;
  };
  // Trailing blanks are dropped and leading ones kept. A field of blanks alone has no value, and a
  // full field has no blank to end it.
  const Case cases[] = {
      {"  ab      ", true, "  ab"},
      {"          ", false, ""},
      {"abcdefghij", true, "abcdefghij"},
  };
  for (const Case& c : cases) {
    t.PutBytes(0, c.stored);
    // Ten characters and the terminator. The old text shows that an empty field still writes an
    // empty string besides returning false.
    char buf[11] = "garbage!!";
    EXPECT_EQ(t.file->GetFieldData(0, db::ftString, t.rec.data(), buf), c.hasValue);
    EXPECT_STREQ(buf, c.asString.c_str());
  }
  // Not a number: 0, but a value.
  t.PutBytes(0, "  ab      ");
  // Starts at 99 so that the 0 checked below must have been written by the call.
  std::int32_t i = 99;
  EXPECT_TRUE(t.file->GetFieldData(0, db::ftInteger, t.rec.data(), &i));
  EXPECT_EQ(i, 0);
  // Longer texts are cut to the field.
  SetString(*t.file, t.rec, 0, "abcdefghijkl");
  EXPECT_EQ(t.Bytes(0), "abcdefghij");
  // A shorter text is padded with blanks, so nothing of the ten letters stored before remains.
  SetString(*t.file, t.rec, 0, "x");
  EXPECT_EQ(t.Bytes(0), "x         ");
  // A null source clears the field to blanks, the form that reads back as empty.
  t.file->SetFieldData(0, db::ftString, nullptr, t.rec.data());
  EXPECT_EQ(t.Bytes(0), "          ");
}

TEST(DbfFileValues, NumericTexts) {
  Table t({{"N", db::ftFloat, 0, 0, 0}, {"S", db::ftSmallint, 0, 0, 0}, {"W", db::ftFloat, 0, 2, 0},
           {"B", db::ftFloat, 0, 10, 0}});
  struct Case {
    double value;
    const char* stored;
  };
  // N(18,9): fixed-point text with "." whatever the separator; too wide: fewer decimals, then
  // the general form; never beyond the field.
  const Case cases[] = {
      {12.5, "      12.500000000"},
      {-1.25, "      -1.250000000"},
      {0, "       0.000000000"},
      {99999999.999999999, "100000000.00000000"},
      {-9999999.5, "-9999999.500000000"},
      {100000000, "100000000.00000000"},
      {-12345678901.25, "-12345678901.25000"},
      {1e20, "              1E20"},
      {-1e-12, "       0.000000000"},
  };
  // The stored text must be the same under both separators, since a table written on one system is
  // read on another.
  for (char separator : {'.', ','}) {
    rtl::DecimalSeparatorScope scope(separator);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.stored);
      SetFloat(*t.file, t.rec, 0, c.value);
      EXPECT_EQ(t.Bytes(0), c.stored);
      // The value read is compared with the stored text, not with the value written, because the
      // text may hold less: -1e-12 is stored as zero, without a minus sign.
      const double expected = std::strtod(c.stored, nullptr);
      EXPECT_DOUBLE_EQ(GetFloat(*t.file, t.rec, 0), expected);
    }
  }
  // Reading: an exponent; the system's separator in a text without ".".
  t.PutBytes(0, "             1.5E3");
  // GetFloat starts from -12345, so a field that was not converted could not pass for a result.
  EXPECT_EQ(GetFloat(*t.file, t.rec, 0), 1500);
  {
    // The comma applies only within this block; the text after it is read under the usual
    // separator.
    rtl::DecimalSeparatorScope scope(',');
    t.PutBytes(0, "               3,5");
    EXPECT_EQ(GetFloat(*t.file, t.rec, 0), 3.5);
  }
  t.PutBytes(0, "       garbage 1.5");
  EXPECT_EQ(GetFloat(*t.file, t.rec, 0), 0);

  // N(4,0) as small integer: right-aligned (too long a number: see the next test).
  struct IntCase {
    // The value goes through an untyped pointer, so its width has to match the type passed: 16
    // bits for ftSmallint.
    std::int16_t value;
    const char* stored;
  };
  for (const IntCase& c : {IntCase{3, "   3"}, IntCase{-5, "  -5"}}) {
    t.file->SetFieldData(1, db::ftSmallint, &c.value, t.rec.data());
    EXPECT_EQ(t.Bytes(1), c.stored);
  }
  std::int16_t s = 0;
  t.PutBytes(1, "  -5");
  EXPECT_TRUE(t.file->GetFieldData(1, db::ftSmallint, t.rec.data(), &s));
  EXPECT_EQ(s, -5);
  // Large integers.
  std::int64_t big = -123456789;
  t.file->SetFieldData(3, db::ftLargeint, &big, t.rec.data());
  // The minus sign and nine digits fill the ten characters exactly.
  EXPECT_EQ(t.Bytes(3), "-123456789");
  std::int64_t back = 0;
  t.file->GetFieldData(3, db::ftLargeint, t.rec.data(), &back);
  EXPECT_EQ(back, big);
}

// A number the field cannot hold is refused with an error naming the field, the value and
// the range, and the field keeps what it held; one that fits, up to the limits, is written.
TEST(DbfFileValues, NumbersThatDoNotFitAreRefused) {
  // Integer fields of 1 to 18 characters, as foreign tables store them (the engine's own are
  // N(4,0), N(9,0) and N(18,0)).
  Table t({{"N1", db::ftLargeint, 0, 0, 0},
           {"N2", db::ftLargeint, 0, 0, 0},
           {"N3", db::ftLargeint, 0, 0, 0},
           {"N4", db::ftSmallint, 0, 0, 0},
           {"N10", db::ftLargeint, 0, 0, 0},
           {"N18", db::ftLargeint, 0, 0, 0},
           {"F", db::ftFloat, 0, 0, 0},
           {"F5", db::ftFloat, 0, 5, 2}});
  const int widths[] = {1, 2, 3, 4, 10, 18};
  // Only the width in the open table's definitions changes; the record is already laid out. Each
  // new width is no larger than the one the field was created with, so no field reaches into its
  // neighbour.
  for (int k = 0; k < 6; ++k) t.file->GetFieldDefs()->GetItem(k)->FieldLen = widths[k];
  struct Case {
    int column;
    db::TFieldType type;
    // A double would round 999999999999999999 up to 1e18, which is one of the refused values.
    long double value;   // exact for the 18-digit integers too
    const char* stored;  // nullptr: refused
    const char* range;   // of the refusal
  };
  // The sign takes one place, so the lower limit has one nine fewer: four characters give -999 to
  // 9999, and a single character has no room for a negative number at all. The type passed can
  // narrow this further: ten characters would hold 9999999999, but with ftInteger the upper limit
  // is 2147483647. In N(5,2), 123 drops to one decimal because "123.00" needs six characters,
  // while 123.456 would lose digits and is refused.
  const Case cases[] = {
      {0, db::ftSmallint, 9, "9", ""},
      {0, db::ftSmallint, 0, "0", ""},
      {0, db::ftSmallint, 10, nullptr, "0 to 9"},
      {0, db::ftSmallint, -1, nullptr, "0 to 9"},
      {1, db::ftSmallint, 99, "99", ""},
      {1, db::ftSmallint, -9, "-9", ""},
      {1, db::ftSmallint, 100, nullptr, "-9 to 99"},
      {1, db::ftSmallint, -10, nullptr, "-9 to 99"},
      {2, db::ftSmallint, -99, "-99", ""},
      {2, db::ftSmallint, 1000, nullptr, "-99 to 999"},
      {3, db::ftSmallint, 255, "255", ""},
      {3, db::ftSmallint, 9999, "9999", ""},
      {3, db::ftSmallint, -999, "-999", ""},
      {3, db::ftSmallint, 10000, nullptr, "-999 to 9999"},
      {3, db::ftSmallint, 12345, nullptr, "-999 to 9999"},
      {3, db::ftSmallint, -1000, nullptr, "-999 to 9999"},
      {3, db::ftSmallint, -1234, nullptr, "-999 to 9999"},
      {3, db::ftInteger, 100000, nullptr, "-999 to 9999"},
      {3, db::ftLargeint, -5000000000.0, nullptr, "-999 to 9999"},
      {4, db::ftInteger, 2147483647, "2147483647", ""},
      {4, db::ftInteger, -999999999, "-999999999", ""},
      {4, db::ftInteger, -1000000000, nullptr, "-999999999 to 2147483647"},
      {5, db::ftLargeint, -99999999999999999.0L, "-99999999999999999", ""},
      {5, db::ftLargeint, 999999999999999999.0L, "999999999999999999", ""},
      {5, db::ftLargeint, 1e18L, nullptr, "-99999999999999999 to 999999999999999999"},
      // N(18,9): fewer decimals or the general form while no digit a double holds is lost.
      {6, db::ftFloat, 99999999.999999999, "100000000.00000000", ""},
      {6, db::ftFloat, 1e20, "1E20", ""},
      {6, db::ftFloat, 12345678901234567890123.0, nullptr, "-9999999.999999999 to 99999999.999999999"},
      {6, db::ftFloat, -1234567890123456789.0, nullptr, "-9999999.999999999 to 99999999.999999999"},
      // N(5,2): a decimal dropped is a different number; a whole number is not.
      {7, db::ftFloat, 99.99, "99.99", ""},
      {7, db::ftFloat, 123, "123.0", ""},
      {7, db::ftFloat, 12345, "12345", ""},
      {7, db::ftFloat, 123.456, nullptr, "-9.99 to 99.99"},
      {7, db::ftFloat, 123456, nullptr, "-9.99 to 99.99"},
  };
  for (const Case& c : cases) {
    const TDbfFieldDef* def = t.file->GetFieldDefs()->GetItem(c.column);
    // Names the field and the value in a failure message, as many cases share the checks below.
    SCOPED_TRACE(std::string(def->FieldName.c_str()) + " " + std::to_string(c.value));
    const double d = double(c.value);
    // What the field held before: blanks and a 1 at the end.
    t.PutBytes(c.column, std::string(std::size_t(def->GetFieldLen() - 1), ' ') + "1");
    // Known contents taken before the write, so that even a partly written refusal shows up in the
    // last check of the loop.
    const std::string before = t.Bytes(c.column);
    // Each value converted only to the type it is written as.
    const std::int64_t l = c.type == db::ftFloat ? 0 : std::int64_t(c.value);
    // Converting a floating value outside an integer's range is undefined, and
    // 12345678901234567890123 does not fit 64 bits. So l stays 0 for floats, and the narrower
    // copies are filled only for their own type.
    const std::int16_t s = std::int16_t(c.type == db::ftSmallint ? l : 0);
    const std::int32_t i = std::int32_t(c.type == db::ftInteger ? l : 0);
    // Picks the variable whose width matches the type passed along with it. The casts give all
    // branches one common pointer type.
    const void* src = c.type == db::ftSmallint ? static_cast<const void*>(&s)
                      : c.type == db::ftInteger ? static_cast<const void*>(&i)
                      : c.type == db::ftLargeint ? static_cast<const void*>(&l)
                                                 : static_cast<const void*>(&d);
    if (c.stored) {
      t.file->SetFieldData(c.column, c.type, src, t.rec.data());
      const std::string stored = t.Bytes(c.column);
      // Only the digits are compared; the cases leave out the leading blanks because the widths
      // differ.
      EXPECT_EQ(stored.substr(stored.find_first_not_of(' ')), c.stored);
      continue;
    }
    try {
      t.file->SetFieldData(c.column, c.type, src, t.rec.data());
      // Reached only when the write did not throw.
      ADD_FAILURE() << "written as \"" << t.Bytes(c.column) << "\"";
    } catch (const EDbfError& e) {
      const std::string message = e.Message().c_str();
      // The text becomes a std::string within this statement, while the temporary behind c_str()
      // still exists.
      const std::string value = c.type == db::ftFloat ? rtl::FloatToStr(d).c_str() : std::to_string(l);
      EXPECT_EQ(message, value + " is not a valid value for field '" + def->FieldName.c_str() +
                             "'. The allowed range is " + c.range);
    }
    // Only refused values get here, as the accepted ones have already continued with the next
    // case.
    EXPECT_EQ(t.Bytes(c.column), before);
  }
}

TEST(DbfFileValues, FieldTextToInt) {
  struct Case {
    const char* text;
    int expected;
  };
  // Leading blanks and a sign are accepted. A trailing blank, a blank after the sign, an empty
  // text and a number beyond the int range all give the default, here -7, which none of the texts
  // spells.
  for (const Case& c : {Case{"  12", 12}, Case{"12 ", -7}, Case{"-  5", -7}, Case{"-5", -5},
                        Case{"+8", 8}, Case{"", -7}, Case{"99999999999", -7}}) {
    EXPECT_EQ(TDbfFile::FieldTextToInt(c.text, int(std::strlen(c.text)), -7), c.expected) << c.text;
  }
}

TEST(DbfFileValues, LogicalAndDateFields) {
  Table t({{"L", db::ftBoolean, 0, 0, 0}, {"D", db::ftDate, 0, 0, 0}});
  struct BoolCase {
    char stored;
    bool hasValue;
    std::uint16_t value;
  };
  // Only 't' and 'T' read as true. Other letters, even 'Y', count as a value of false, and a blank
  // means no value.
  for (const BoolCase& c : {BoolCase{'t', true, 1}, BoolCase{'T', true, 1}, BoolCase{'Y', true, 0},
                            BoolCase{'F', true, 0}, BoolCase{' ', false, 0}}) {
    t.PutBytes(0, std::string(1, c.stored));
    std::uint16_t v = 7;
    EXPECT_EQ(t.file->GetFieldData(0, db::ftBoolean, t.rec.data(), &v), c.hasValue) << c.stored;
    if (c.hasValue) {
      EXPECT_EQ(v, c.value) << c.stored;
    }
  }
  std::uint16_t yes = 1;
  t.file->SetFieldData(0, db::ftBoolean, &yes, t.rec.data());
  EXPECT_EQ(t.Bytes(0), "T");

  struct DateCase {
    const char* stored;
    double expected;
  };
  // Two-digit years are resolved against the current year, so the expected dates have to be worked
  // out when the test runs.
  const int year = [] {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
  }();
  // A blank century is placed in the window from 50 years back to 49 years ahead. In 2026 that is
  // 1976 to 2075, so 15 means 2015 and 80 means 1980; from 2031 on, 80 means 2080. An impossible
  // date such as 30 February reads as 0 but still counts as a value.
  const DateCase dates[] = {
      {"20150129", Date(2015, 1, 29)},
      {"20150230", 0},
      {"  150129", Date(year - 50 <= 2015 && 2015 < year + 50 ? 2015 : 1915, 1, 29)},
      {"  800129", Date(year - 50 <= 1980 ? 1980 : 2080, 1, 29)},
      {"19991231", Date(1999, 12, 31)},
  };
  for (const DateCase& c : dates) {
    t.PutBytes(1, c.stored);
    double v = -1;
    EXPECT_TRUE(t.file->GetFieldData(1, db::ftDate, t.rec.data(), &v)) << c.stored;
    EXPECT_EQ(v, c.expected) << c.stored;
  }
  t.PutBytes(1, "        ");
  // With no destination the call only tells whether the field has a value.
  EXPECT_FALSE(t.file->GetFieldData(1, db::ftDate, t.rec.data(), nullptr));
  const double march5 = Date(2015, 3, 5);
  t.file->SetFieldData(1, db::ftDate, &march5, t.rec.data());
  EXPECT_EQ(t.Bytes(1), "20150305");
}

TEST(DbfFileValues, DbaseSevenByteForms) {
  Table t({{"A", db::ftUnknown, '+', 0, 0}, {"O", db::ftUnknown, 'O', 0, 0}, {"I", db::ftUnknown, 'I', 0, 0}, {"S", db::ftUnknown, '@', 0, 0}}, xBaseVII);
  struct IntCase {
    std::int32_t value;
    std::vector<std::uint8_t> bytes;
  };
  // Integers are stored high byte first with the sign bit flipped: 5 becomes 80 00 00 05, and -1,
  // FF FF FF FF, becomes 7F FF FF FF. Zero is therefore 80 00 00 00, which leaves four zero bytes
  // free to mean an empty field.
  for (const IntCase& c : {IntCase{5, {0x80, 0, 0, 5}}, IntCase{-1, {0x7F, 0xFF, 0xFF, 0xFF}},
                           IntCase{0, {0x80, 0, 0, 0}}}) {
    t.file->SetFieldData(2, db::ftInteger, &c.value, t.rec.data());
    EXPECT_EQ(t.Raw(2), c.bytes);
    std::int32_t back = 42;
    EXPECT_TRUE(t.file->GetFieldData(2, db::ftInteger, t.rec.data(), &back));
    EXPECT_EQ(back, c.value);
  }
  // A null source writes that empty form, and the field then reads as having no value.
  t.file->SetFieldData(0, db::ftAutoInc, nullptr, t.rec.data());
  EXPECT_EQ(t.Raw(0), std::vector<std::uint8_t>(4, 0));
  EXPECT_FALSE(t.file->GetFieldData(0, db::ftAutoInc, t.rec.data(), nullptr));

  struct FloatCase {
    double value;
    std::vector<std::uint8_t> bytes;
  };
  // Positive doubles get only the sign bit flipped, so 3F F0 becomes BF F0; negative ones have all
  // bits inverted, so BF F0 00 becomes 40 0F FF. The last case lists no bytes and checks the round
  // trip alone; 1234.5625 is exact in binary, so equality holds.
  for (const FloatCase& c : {FloatCase{1.0, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
                             FloatCase{-1.0, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                             FloatCase{1234.5625, {}}}) {
    t.file->SetFieldData(1, db::ftFloat, &c.value, t.rec.data());
    if (!c.bytes.empty()) { EXPECT_EQ(t.Raw(1), c.bytes); }
    double back = 0;
    EXPECT_TRUE(t.file->GetFieldData(1, db::ftFloat, t.rec.data(), &back));
    EXPECT_EQ(back, c.value);
  }
  // A new record: byte-stored fields zero, so empty.
  auto fresh = NewRecord(*t.file);
  EXPECT_FALSE(t.file->GetFieldData(1, db::ftFloat, fresh.data(), nullptr));
  // Timestamps round-trip in both handlings.
  for (TDateTimeHandling h : {dtDateTime, dtBDETimeStamp}) {
    t.file->SetDateTimeHandling(h);
    const double when = Date(2026, 12, 21) + 0.5;
    t.file->SetFieldData(3, db::ftDateTime, &when, t.rec.data());
    double back = 0;
    EXPECT_TRUE(t.file->GetFieldData(3, db::ftDateTime, t.rec.data(), &back));
    // The tolerance of 1e-9 days is about 86 microseconds.
    EXPECT_NEAR(back, when, 1e-9);
  }
  // Auto-increment values from the descriptor, advanced per append.
  for (int i = 0; i < 3; ++i) {
    // The writes into the table's own buffer above were never inserted, so they used up no number.
    // These three records get 0, 1 and 2.
    auto rec = NewRecord(*t.file);
    t.file->Insert(rec.data());
  }
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(t.file->GetRecordSize()));
  t.file->ReadRecord(3, rec.data());
  std::int32_t id = 0;
  EXPECT_TRUE(t.file->GetFieldData(0, db::ftAutoInc, rec.data(), &id));
  // Records are numbered from 1 and the counter starts at 0, so record 3 holds 2 and the next
  // value is 3.
  EXPECT_EQ(id, 2);
  EXPECT_EQ(t.file->GetFieldDefs()->GetItem(0)->NextAutoInc, 3u);
}

TEST(DbfFileValues, FoxProByteForms) {
  Table t({{"T", db::ftUnknown, 'T', 0, 0}, {"Y", db::ftUnknown, 'Y', 0, 0}, {"I", db::ftUnknown, 'I', 0, 0}}, xFoxPro);
  // 1 January 2000, 12:00: day 2451545, 43200000 ms.
  const double noon = Date(2000, 1, 1) + 0.5;
  t.file->SetFieldData(0, db::ftDateTime, &noon, t.rec.data());
  auto raw = t.Raw(0);
  // The first four bytes are the Julian day, 36526 + 2415019 = 2451545, and the next four the
  // milliseconds since midnight, 12 * 3600000.
  EXPECT_EQ(LE32(raw, 0), 2451545u);
  EXPECT_EQ(LE32(raw, 4), 43200000u);
  double back = 0;
  EXPECT_TRUE(t.file->GetFieldData(0, db::ftDateTime, t.rec.data(), &back));
  EXPECT_EQ(back, noon);

  struct CurrencyCase {
    double value;
    std::uint32_t stored;
  };
  // The amount is stored as a whole number of ten-thousandths, so 2.5 gives 25000. That 1.2345
  // gives 12344 and not 12345 shows that the scaled value is cut, not rounded.
  for (const CurrencyCase& c : {CurrencyCase{2.5, 25000}, CurrencyCase{1.2345, 12344}}) {
    t.file->SetFieldData(1, db::ftCurrency, &c.value, t.rec.data());
    EXPECT_EQ(LE32(t.Raw(1), 0), c.stored);
    EXPECT_EQ(LE32(t.Raw(1), 4), 0u);
  }
  // 'Y' is never empty; the new record holds 0.
  auto fresh = NewRecord(*t.file);
  double y = -1;
  EXPECT_TRUE(t.file->GetFieldData(1, db::ftCurrency, fresh.data(), &y));
  EXPECT_EQ(y, 0);
  // FoxPro integers are little-endian signed and never empty.
  const std::int32_t v = -2;
  t.file->SetFieldData(2, db::ftInteger, &v, t.rec.data());
  // Unlike the dBase VII form there is no flipped sign bit, so zero bytes are a plain 0 and cannot
  // stand for an empty field.
  EXPECT_EQ(t.Raw(2), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  std::int32_t zero = 5;
  EXPECT_TRUE(t.file->GetFieldData(2, db::ftInteger, fresh.data(), &zero));
  EXPECT_EQ(zero, 0);
}

TEST(DbfFileValues, DbaseSevenAutoIncrementSurvivesTheClose) {
  ScratchDir dir;
  const std::string path = dir / "seven.dbf";
  auto defs = MakeDefs({{"ID", db::ftUnknown, '+', 0, 0}, {"NAME", db::ftString, 0, 8, 0}}, xBaseVII);
  auto file = CreateTable(path, *defs, xBaseVII, 0xC9);
  for (int i = 0; i < 2; ++i) {
    auto rec = NewRecord(*file);
    file->Insert(rec.data());
  }
  // The header is written again here, which puts the advanced counter on disk. The bytes are read
  // and the table reopened only after this.
  CloseTable(*file);
  auto bytes = ReadBytes(path);
  EXPECT_EQ(bytes[0], 0x04);
  // 68 bytes of header, two descriptors of 48 bytes and the terminator make 165.
  EXPECT_EQ(LE16(bytes, 8), 68 + 2 * 48 + 1);
  EXPECT_EQ(LE32(bytes, 68 + 42), 2u);  // next value in the descriptor

  file = OpenTable(path);
  EXPECT_EQ(file->GetDbfVersion(), xBaseVII);
  EXPECT_EQ(file->GetFileCodePage(), 1251);
  EXPECT_EQ(file->GetLanguageStr().size(), 32u);
  EXPECT_TRUE(file->GetAutoIncPresent());
  auto rec = NewRecord(*file);
  file->Insert(rec.data());
  std::vector<std::uint8_t> back(rec.size());
  file->ReadRecord(3, back.data());
  std::int32_t id = -1;
  EXPECT_TRUE(file->GetFieldData(0, db::ftAutoInc, back.data(), &id));
  // The first two records took 0 and 1 before the close, so the count goes on and does not
  // restart.
  EXPECT_EQ(id, 2);
}

TEST(DbfFileValues, DbaseSevenDefaultLongerThanItsFieldStaysInside) {
  ScratchDir dir;
  const std::string path = dir / "prop.dbf";
  // Header, one 'C' 5 descriptor, terminator, then a properties block whose default value
  // entry carries 12 bytes for the 5-byte field.
  const int blockAt = 68 + 48 + 1;
  // The block holds 16 bytes before the entry, 15 bytes of entry and 12 of data: 117 + 43 = 160,
  // so the data ends exactly where the header does.
  const int hl = blockAt + 16 + 15 + 12;
  std::vector<std::uint8_t> b(std::size_t(hl), 0);
  b[0] = 0x04;
  b[8] = std::uint8_t(hl);
  b[9] = std::uint8_t(hl >> 8);
  // The record length: one byte for the deletion mark and five for the field.
  b[10] = 6;
  std::memcpy(&b[32], "DBWINUS0", 8);
  b[68] = 'A';
  b[68 + 32] = 'C';
  b[68 + 33] = 5;
  b[68 + 48] = 0x0D;
  std::uint8_t* block = &b[std::size_t(blockAt)];
  block[0] = 1;   // one standard entry
  block[2] = 16;  // at offset 16
  std::uint8_t* entry = block + 16;
  // Fields are counted from 1 here, while GetItem counts from 0.
  entry[2] = 1;   // field 1
  entry[4] = 4;   // default value
  entry[11] = 31; // data at block offset 31
  entry[13] = 12; // 12 bytes long
  std::memcpy(block + 31, "HELLO WORLD!", 12);
  // The end-of-file mark follows the header directly, as there are no records. Growing the vector
  // may move its storage, so block and entry must not be used from here on.
  b.push_back(0x1A);
  WriteBytes(path, b);

  auto file = OpenTable(path);
  const TDbfFieldDef* def = file->GetFieldDefs()->GetItem(0);
  EXPECT_TRUE(def->HasDefault);
  // The id is found through the language name written at offset 32.
  EXPECT_EQ(file->GetFileLangId(), 0x57);
  // A record buffer with guard bytes after it: the default fills the field and no more.
  std::vector<std::uint8_t> rec(6 + 8, 0xEE);
  // InitRecord gets a bare pointer and cannot know the buffer's size; it must stop at the record's
  // 6 bytes.
  file->InitRecord(rec.data());
  // The blank is the mark of a record that is not deleted; of the 12 default bytes, the first five
  // follow it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data()), 6), " HELLO");
  EXPECT_EQ(std::vector<std::uint8_t>(rec.begin() + 6, rec.end()), std::vector<std::uint8_t>(8, 0xEE));
}
