// Field values at their edges: the number text of short numeric fields (rounded as the
// platform's fixed-point text rounds, not from the binary value), dates outside the calendar,
// text keys of a numeric index under another decimal separator, and the field-count limit
// that a header of 16-bit length sets.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "DbfFileTestUtil.h"
#include "dbf/Dbf_idxkeys.h"
#include "dbf/Dbf_str.h"
#include "rtl/SysUtils.h"

using namespace dbf;
using namespace dbftest;

namespace {

std::string FieldText(int size, int decimals, double value) {
  std::string text(std::size_t(size), '?');
  TDbfFile::FloatToFieldText(size, decimals, text.data(), value);
  return text;
}

template <class E, class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace

TEST(DbfNumberText, HalvesRoundAsTheNumberTextRounds) {
  struct Case {
    int size, decimals;
    double value;
    const char* text;
  };
  const Case cases[] = {
      // 0.285 is 0.28499999999999998 as a double: taken to five digits it is 0.28500, and
      // 0.29 at two decimals.
      {5, 2, 0.285, " 0.29"},
      {5, 2, 1.005, " 1.01"},
      {5, 2, 2.675, " 2.68"},
      {5, 2, -0.285, "-0.29"},
      {6, 3, 1.0005, " 1.001"},
      {4, 1, 0.25, " 0.3"},
      {4, 1, 0.35, " 0.4"},
      {4, 0, 2.5, "   3"},
      {4, 0, -2.5, "  -3"},
      {4, 0, 0.4999999, "   1"},  // 0.5000 in four digits
      {5, 2, 0.0049, " 0.00"},
      {5, 2, -0.0049, " 0.00"},
      {5, 2, 9.995, "10.00"},
      {5, 2, 99.999, "100.0"},  // 100.00 does not fit: one decimal less
      {5, 0, 99999.7, "*****"},
      // The program's own N(18,9): 18 digits, so the binary value decides.
      {18, 9, 12.5, "      12.500000000"},
      {18, 9, -1.25, "      -1.250000000"},
      {18, 9, 0.285, "       0.285000000"},
      {18, 2, 0.285, "              0.28"},
      {18, 9, 99999999.999999999, "100000000.00000000"},
      {10, 0, 12345678901.0, "1.23457E10"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FieldText(c.size, c.decimals, c.value), c.text) << c.value << " in N(" << c.size << "," << c.decimals << ")";
}

// The field text equals the platform's fixed-point text of the value wherever that fits the
// field: values of every magnitude, halves of the last decimal among them.
TEST(DbfNumberText, AgreesWithThePlatformsFixedText) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> sizeOf(2, 20), exponentOf(-12, 17);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    const int size = sizeOf(rng);
    const int decimals = int(rng() % std::uint64_t(std::min(size - 1, 15)));
    double value = mantissa(rng) * std::pow(10.0, exponentOf(rng));
    if (rng() % 3 == 0) {
      // A half of the last decimal, as typed: 0.285, 1.005, 12.345.
      const double unit = std::pow(10.0, -decimals);
      value = (std::floor(value / unit) + 0.5) * unit;
    }
    if (rng() % 2) value = -value;
    const std::string platform =
        rtl::FloatToStrF(value, rtl::ffFixed, std::min(size, 18), decimals, '.');
    if (int(platform.size()) > size || platform.find('E') != std::string::npos) continue;
    const std::string stored = FieldText(size, decimals, value);
    ASSERT_EQ(stored, std::string(std::size_t(size) - platform.size(), ' ') + platform)
        << std::hexfloat << value << " in N(" << size << "," << decimals << ")";
    ++compared;
  }
  EXPECT_GT(compared, 100000);
}

TEST(DbfNumberText, ShortFieldsOfATableHoldTheRoundedText) {
  ScratchDir dir;
  auto defs = MakeDefs({{"PRICE", db::ftFloat, 0, 5, 2}, {"RATE", db::ftFloat, 0, 18, 9}});
  auto file = CreateTable(dir / "prices.dbf", *defs);
  std::vector<std::uint8_t> rec = NewRecord(*file);
  SetFloat(*file, rec, 0, 2.675);
  SetFloat(*file, rec, 1, 2.675);
  EXPECT_EQ(FieldBytes(*file, rec, 0), " 2.68");
  EXPECT_EQ(FieldBytes(*file, rec, 1), "       2.675000000");
  EXPECT_DOUBLE_EQ(GetFloat(*file, rec, 0), 2.68);
  CloseTable(*file);
}

// A date-time outside 1 January of the year 1 to 31 December 9999 has no date: a date field
// gets its blank (empty) form, never a converted garbage day.
TEST(DbfDateRange, ValuesOutsideTheCalendarStoreTheBlankDate) {
  ScratchDir dir;
  auto defs = MakeDefs({{"D", db::ftDate, 0, 0, 0}, {"DT", db::ftDateTime, 0, 0, 0}}, xBaseIV);
  auto file = CreateTable(dir / "dates.dbf", *defs);
  auto foxDefs = MakeDefs({{"T", db::ftDateTime, 0, 0, 0}}, xFoxPro);
  auto fox = CreateTable(dir / "stamps.dbf", *foxDefs, xFoxPro, 0x03);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* date;  // the 'D' field's text; blanks: empty
  };
  const Case cases[] = {
      {1e300, "        "},
      {-1e300, "        "},
      {nan, "        "},
      {inf, "        "},
      {9.2e18, "        "},
      {2958466.0, "        "},   // 1 January 10000
      {-693594.0, "        "},   // 31 December of the year 0
      {2958465.5, "99991231"},  // the last day, at noon
      {-693593.0, "00010101"},  // the first day
      {36526.5, "20000101"},
  };
  for (const Case& c : cases) {
    const bool inCalendar = c.date[0] != ' ';
    std::vector<std::uint8_t> rec = NewRecord(*file);
    file->SetFieldData(0, db::ftDate, &c.value, rec.data());
    EXPECT_EQ(FieldBytes(*file, rec, 0), c.date) << c.value;
    // The 'T' fields of a dBase IV and a FoxPro table: empty, or the value itself.
    for (TDbfFile* f : {file.get(), fox.get()}) {
      const int column = f == file.get() ? 1 : 0;
      std::vector<std::uint8_t> r = NewRecord(*f);
      f->SetFieldData(column, db::ftDateTime, &c.value, r.data());
      double back = 0;
      EXPECT_EQ(f->GetFieldData(column, db::ftDateTime, r.data(), &back), inCalendar) << c.value;
      if (inCalendar) {
        EXPECT_DOUBLE_EQ(back, c.value);
      }
    }
  }
  CloseTable(*fox);
  CloseTable(*file);
}

// A text key of a numeric tag is read as field texts are: "." is always the point, and the
// system's separator serves where the text has no ".". The C library's locale plays no part.
TEST(DbfIndexKeyText, TextKeysOfANumericTagReadLikeFieldTexts) {
  ScratchDir dir;
  auto defs = MakeDefs({{"NUM", db::ftFloat, 0, 10, 2}});
  auto file = CreateTable(dir / "keys.dbf", *defs);
  const TIndexTag tag("NUM", "NUM", 0, *file);
  ASSERT_EQ(tag.KeyType(), ikFloat);
  auto keyOf = [&](double v) {
    char key[kKeyBufferSize];
    tag.PrepareKey(&v, etFloat, key);
    return std::string(key, std::size_t(tag.KeyLen()));
  };
  auto textKey = [&](const char* text) {
    char key[kKeyBufferSize];
    tag.PrepareKey(text, etString, key);
    return std::string(key, std::size_t(tag.KeyLen()));
  };
  {
    rtl::DecimalSeparatorScope comma(',');
    // A C library with a comma locale would read "1.5" as 1; one in "C" reads "1,5" as 1.
    const bool commaLocale = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    EXPECT_EQ(textKey("1.5"), keyOf(1.5));
    EXPECT_EQ(textKey("1,5"), keyOf(1.5));
    EXPECT_EQ(textKey(" -2.25E1 "), keyOf(-22.5));
    EXPECT_EQ(textKey("abc"), keyOf(0));
    if (commaLocale) std::setlocale(LC_NUMERIC, "C");
  }
  EXPECT_EQ(textKey("1.5"), keyOf(1.5));
  CloseTable(*file);
}

// The header length is a 16-bit number: a dBase IV header holds at most 2046 descriptors, a
// dBase VII header 1363 and a FoxPro header (with its 263-byte back link) 2038. One more is
// refused with the real bounds, before anything is written.
TEST(DbfFieldCount, TheLimitIsTheOneTheHeaderSets) {
  InitializeDbfStrings();
  struct Case {
    TXBaseVersion version;
    int most;
  };
  const Case cases[] = {{xBaseIV, 2046}, {xBaseIII, 2046}, {xBaseVII, 1363}, {xFoxPro, 2038}};
  for (const Case& c : cases) {
    for (int count : {c.most, c.most + 1}) {
      ScratchDir dir;
      auto defs = std::make_unique<TDbfFieldDefs>(nullptr);
      defs->DbfVersion = c.version;
      for (int i = 0; i < count; ++i) {
        TDbfFieldDef* def = defs->AddFieldDef();
        def->FieldName = "F" + std::to_string(i);
        def->SetNativeFieldType('C');
        def->SetSize(1);
      }
      const std::string message = MessageOf<EDbfError>([&] {
        auto file = CreateTable(dir / "wide.dbf", *defs, c.version, c.version == xBaseIII ? 0 : 0x03);
        CloseTable(*file);
      });
      if (count == c.most) {
        EXPECT_EQ(message, "(no error)") << count;
        auto file = OpenTable(dir / "wide.dbf");
        EXPECT_EQ(file->GetFieldDefs()->Count(), count);
        CloseTable(*file);
      } else {
        EXPECT_EQ(message, "Invalid field count: " + std::to_string(count) + " (must be between 1 and " +
                               std::to_string(c.most) + ").");
      }
    }
  }
}
