// Number texts of the run-time library: shortest forms, fixed patterns, parsing, and the
// decimal separator taken from the user's locale or set for a test.
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

using rtl::DecimalSeparatorScope;

// Runs tables of numbers and texts through the conversion functions and compares whole strings, so
// a wrong digit, sign or exponent shows up. The tables pass the separator explicitly and do not
// depend on the machine's locale. Calls that leave it out use the library's current separator,
// which DecimalSeparatorScope replaces for a block and ResetDecimalSeparator drops so that the
// environment counts again. Tests whose result depends on that state must set it before
// converting.
struct FloatCase {
  long double value;
  const char* point;  // with '.'
  const char* comma;  // with ','
};

TEST(FloatToStr, ShortestFormWithFifteenDigits) {
  // Plain notation runs from 0.0001 up to 15 integer digits: 100 * 0.000001 gives 0.0001 but 99 *
  // 0.000001 gives 9.9E-5, and 123456789012345 stays plain while 1e15 becomes 1E15.
  const FloatCase cases[] = {
      {0.0L, "0", "0"},
      {150000 * 0.001L, "150", "150"},
      {70700 * 0.001L, "70.7", "70,7"},
      {12345 * 0.001L, "12.345", "12,345"},
      {750000 * 0.000001L, "0.75", "0,75"},
      {1 * 0.000001L, "1E-6", "1E-6"},
      {99 * 0.000001L, "9.9E-5", "9,9E-5"},
      {100 * 0.000001L, "0.0001", "0,0001"},
      {0.00012345L, "0.00012345", "0,00012345"},
      {4294967295 * 0.001L, "4294967.295", "4294967,295"},
      {4294967295 * 0.000001L, "4294.967295", "4294,967295"},
      {-12.5L, "-12.5", "-12,5"},
      {1.0L / 3, "0.333333333333333", "0,333333333333333"},
      {2.0L / 3, "0.666666666666667", "0,666666666666667"},
      {0.1 + 0.2, "0.3", "0,3"},  // a double's 17-digit noise is not shown
      {123456789012345.0L, "123456789012345", "123456789012345"},
      {1e15L, "1E15", "1E15"},
      {1234567890123456.0L, "1.23456789012346E15", "1,23456789012346E15"},
      {999999999999999.9L, "1E15", "1E15"},  // rounds up into the exponent form
      {-2.5e-7L, "-2.5E-7", "-2,5E-7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::FloatToStr(c.value, '.'), c.point) << double(c.value);
    EXPECT_EQ(rtl::FloatToStr(c.value, ','), c.comma) << double(c.value);
  }
  // These texts contain no separator, so the current one does not matter here.
  EXPECT_EQ(rtl::FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(rtl::FloatToStr(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(rtl::FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

// Every 32-bit integer scaled by an extended 0.001 or 0.000001 is written as its exact decimal
// quotient; a sample of the range, dense at the low end where the texts are short.
TEST(FloatToStr, ScaledIntegersGiveTheExactQuotient) {
  // Builds the expected text from integer digits alone, so no floating-point rounding can enter
  // it. With 3 decimals, 5 is padded to 0005 and gives 0,005; 1500 splits into 1 and 500 and gives
  // 1,5; 1000 loses its whole fraction and gives 1.
  auto exact = [](std::uint64_t n, int decimals) {
    std::string digits = std::to_string(n);
    // Padding to decimals + 1 digits leaves at least one integer digit and keeps the unsigned
    // subtractions below from wrapping.
    if (int(digits.size()) <= decimals) digits.insert(0, std::size_t(decimals + 1) - digits.size(), '0');
    std::string integer = digits.substr(0, digits.size() - std::size_t(decimals));
    std::string fraction = digits.substr(digits.size() - std::size_t(decimals));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? integer : integer + "," + fraction;
  };
  // A failed ASSERT leaves only this lambda, so the loops below still go on to the next n.
  auto check = [&](std::uint64_t n) {
    ASSERT_EQ(rtl::FloatToStr(n * 0.001L, ','), exact(n, 3)) << n;
    // From 1 to 99 the millionths fall below 0.0001 and are written with an exponent, which
    // exact() does not produce.
    if (n >= 100) {
      ASSERT_EQ(rtl::FloatToStr(n * 0.000001L, ','), exact(n, 6)) << n;
    }
  };
  for (std::uint64_t n = 0; n < 50000; ++n) check(n);
  // The step moves the last digit on by one each time, so the sample covers different endings. The
  // counter is 64 bits wide because a 32-bit one would wrap before it could pass the limit.
  for (std::uint64_t n = 50000; n <= 0xFFFFFFFFull; n += 99991) check(n);
  // The stride last lands on 4294963423, so the largest value needs its own check.
  check(0xFFFFFFFFull);
}

TEST(FloatToStrF, Formats) {
  EXPECT_EQ(rtl::FloatToStrF(12.5L, rtl::ffFixed, 18, 9, '.'), "12.500000000");
  EXPECT_EQ(rtl::FloatToStrF(-1.25L, rtl::ffFixed, 18, 9, '.'), "-1.250000000");
  // A half goes away from zero; rounding to even would give 2.
  EXPECT_EQ(rtl::FloatToStrF(2.5L, rtl::ffFixed, 15, 0, '.'), "3");
  EXPECT_EQ(rtl::FloatToStrF(0.0L, rtl::ffFixed, 15, 2, ','), "0,00");
  // 1e20 has 21 integer digits, more than the precision of 18, so the fixed form gives way to the
  // exponent form.
  EXPECT_EQ(rtl::FloatToStrF(1e20L, rtl::ffFixed, 18, 2, '.'), "1E20");
  EXPECT_EQ(rtl::FloatToStrF(1234567.891L, rtl::ffNumber, 15, 2, '.'), "1,234,567.89");
  // Here the first number counts significant digits and the second is the least number of exponent
  // digits: 4 and 2 give 1.235 and +03, while 3 and 0 on the next line give 1,20 and -4.
  EXPECT_EQ(rtl::FloatToStrF(1234.5L, rtl::ffExponent, 4, 2, '.'), "1.235E+03");
  EXPECT_EQ(rtl::FloatToStrF(0.00012L, rtl::ffExponent, 3, 0, ','), "1,20E-4");
  EXPECT_EQ(rtl::FloatToStrF(1e-7L, rtl::ffGeneral, 15, 2, '.'), "1E-07");
}

TEST(FormatFloat, Patterns) {
  struct Case {
    const char* format;
    long double value;
    const char* point;
  };
  // Rounding goes to 15 significant digits first and to the pattern second: the double 1.005 lies
  // just below the half, becomes 1.00500000000000 and then 1.01. Sections after semicolons serve
  // negative and zero values. A negative section supplies its own sign, as in (1.50), while an
  // empty one falls back to the first section with a minus.
  const Case cases[] = {
      {"0.00", 12.345L, "12.35"},
      {"0.00", 12.345, "12.35"},  // a double just below the half still goes up (15 digits first)
      {"0.00", 10.005, "10.01"},
      {"0.00", 10.0L, "10.00"},
      {"0.00", 0.0L, "0.00"},
      {"0.00", -1.005, "-1.01"},
      {"0.00", -0.001L, "0.00"},  // no minus sign on a value that rounds to zero
      {"0.00", 123.45L, "123.45"},
      {"0.000", 25.0L, "25.000"},
      {"0.000", 1.0005, "1.001"},
      {"0.000", 12.3456L, "12.346"},
      {"0", 2.5L, "3"},
      {"0", 0.4L, "0"},
      {"0", -2.5L, "-3"},
      {"000", 7.0L, "007"},
      {"#.##", 0.5L, ".5"},
      {"#.##", 0.0L, ""},
      {"0.##", 12.3L, "12.3"},
      {"0.##", 12.0L, "12"},
      {"0.##", 12.345L, "12.35"},
      {"#,##0.00", 1234567.891L, "1,234,567.89"},
      {"#,##0", 999.0L, "999"},
      {"0.00E+00", 12345.0L, "1.23E+04"},
      {"0.00E+00", 0.00012L, "1.20E-04"},
      {"0.0E-0", 12345.0L, "1.2E4"},
      {"0.00;(0.00);zero", -1.5L, "(1.50)"},
      {"0.00;(0.00);zero", 0.0L, "zero"},
      {"0.00;;zero", -1.5L, "-1.50"},
      {"\"x=\"0.0' kN'", 5.0L, "x=5.0 kN"},
      {"0.0 %", 12.34L, "12.3 %"},
      {"", 70.7L, "70.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::FormatFloat(c.format, c.value, '.'), c.point) << c.format << " " << double(c.value);
  // The pattern is written with a point whatever the separator; only the output changes.
  EXPECT_EQ(rtl::FormatFloat("0.00", 12.345L, ','), "12,35");
  EXPECT_EQ(rtl::FormatFloat("0.000", 0.0L, ','), "0,000");
  EXPECT_EQ(rtl::FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN(), ','), "NAN");
}

TEST(StrToFloat, AcceptsTheSeparatorOnly) {
  struct Case {
    const char* text;
    char separator;
    // Empty means that the text must be refused.
    std::optional<long double> value;
  };
  // Blanks are accepted around a number but not inside it. Digits may be missing on one side of
  // the separator, yet a lone separator is refused, and so is 1e5000, which is beyond the range of
  // long double.
  const Case cases[] = {
      {"12.345", '.', 12.345L},
      {"12,345", ',', 12.345L},
      {"12.345", ',', std::nullopt},
      {" 1.5 ", '.', 1.5L},
      {"+3", '.', 3.0L},
      {"-.5", '.', -0.5L},
      {"5.", '.', 5.0L},
      {"1E3", '.', 1000.0L},
      {"1,5e-2", ',', 0.015L},
      {"1E-6", ',', 1e-6L},
      {"", '.', std::nullopt},
      {" ", '.', std::nullopt},
      {".", '.', std::nullopt},
      {"1e", '.', std::nullopt},
      {"abc", '.', std::nullopt},
      {"1.5x", '.', std::nullopt},
      {"1 000", '.', std::nullopt},
      {"1e5000", '.', std::nullopt},
  };
  for (const auto& c : cases) {
    long double value = -1;
    bool ok = rtl::TryStrToFloat(c.text, value, c.separator);
    EXPECT_EQ(ok, c.value.has_value()) << c.text;
    // The output value is looked at only after a success, and an empty optional must not be
    // dereferenced.
    if (ok && c.value) {
      EXPECT_EQ(value, *c.value) << c.text;
    }
  }
  // EXPECT_THROW could check the type but not the message, hence the explicit catch.
  try {
    rtl::StrToFloat("abc", '.');
    FAIL() << "no exception";
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

TEST(StrToFloat, ReadsBackWhatFloatToStrWrote) {
  DecimalSeparatorScope comma(',');
  for (std::uint64_t n = 0; n < 100000; n += 7) {
    long double product = n * 0.001L;
    // Compared as doubles because the text holds 15 digits, fewer than a long double can carry, so
    // the last bits of the product may not come back.
    ASSERT_EQ(double(rtl::StrToFloat(rtl::FloatToStr(product))), double(product)) << n;
  }
}

TEST(IntTexts, IntToStrAndStrToInt) {
  EXPECT_EQ(rtl::IntToStr(0), "0");
  EXPECT_EQ(rtl::IntToStr(-5), "-5");
  EXPECT_EQ(rtl::IntToStr(2015), "2015");
  // The smallest value has no positive counterpart in 64 bits, so negating it before writing the
  // digits would overflow.
  EXPECT_EQ(rtl::IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(rtl::StrToInt(" 12 "), 12);
  EXPECT_EQ(rtl::StrToInt("-7"), -7);
  // A leading dollar sign marks hexadecimal digits.
  EXPECT_EQ(rtl::StrToInt("$FF"), 255);
  EXPECT_EQ(rtl::StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  // One bad character spoils the whole text; the leading 12 is not returned.
  EXPECT_EQ(rtl::StrToIntDef("12a", -1), -1);
  // One above the 32-bit maximum counts as invalid and yields the default, not a wrapped number.
  EXPECT_EQ(rtl::StrToIntDef("2147483648", -1), -1);
  EXPECT_EQ(rtl::StrToIntDef("", -1), -1);
  EXPECT_THROW(rtl::StrToInt("x"), rtl::EConvertError);
}

TEST(DecimalSeparator, FollowsTheLocaleName) {
  EXPECT_EQ(rtl::LocaleDecimalSeparator("ru_RU.UTF-8"), ',');
  EXPECT_EQ(rtl::LocaleDecimalSeparator("ru_RU.CP1251"), ',');
  EXPECT_EQ(rtl::LocaleDecimalSeparator("de_DE@euro"), ',');
  EXPECT_EQ(rtl::LocaleDecimalSeparator("en_US.UTF-8"), '.');
  EXPECT_EQ(rtl::LocaleDecimalSeparator("C.UTF-8"), '.');
  EXPECT_EQ(rtl::LocaleDecimalSeparator("C"), '.');
  EXPECT_EQ(rtl::LocaleDecimalSeparator(""), '.');
}

// Sets an environment variable for one test and puts the old value back.
class EnvironmentVariable {
 public:
  // A null value removes the variable for the lifetime of the object. The old value is copied
  // before the change because setenv may invalidate the pointer from getenv.
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvironmentVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a literal does.
  const char* name_;
  // Empty means the variable did not exist, which differs from one set to an empty text.
  std::optional<std::string> old_;
};

TEST(DecimalSeparator, ReadsTheEnvironmentAndCanBeOverridden) {
  // LC_ALL would outrank LC_NUMERIC, so it is removed; LANG names a locale with a point to show
  // that LC_NUMERIC outranks it.
  EnvironmentVariable all("LC_ALL", nullptr), numeric("LC_NUMERIC", "ru_RU.UTF-8"),
      lang("LANG", "en_US.UTF-8");
  rtl::ResetDecimalSeparator();
  EXPECT_EQ(rtl::DecimalSeparator(), ',');
  EXPECT_EQ(rtl::FloatToStr(70.7L), "70,7");
  {
    DecimalSeparatorScope point('.');
    EXPECT_EQ(rtl::FloatToStr(70.7L), "70.7");
    EXPECT_EQ(rtl::FormatFloat("0.00", 12.345L), "12.35");
    EXPECT_EQ(rtl::StrToFloat("1.5"), 1.5L);
    {
      DecimalSeparatorScope comma(',');
      EXPECT_EQ(rtl::DecimalSeparator(), ',');
    }
    // Leaving the inner scope brings back the outer scope's point, not the comma from the
    // environment.
    EXPECT_EQ(rtl::DecimalSeparator(), '.');
  }
  EXPECT_EQ(rtl::DecimalSeparator(), ',');
  {
    EnvironmentVariable c("LC_ALL", "C");
    rtl::ResetDecimalSeparator();
    EXPECT_EQ(rtl::DecimalSeparator(), '.');
  }
  rtl::ResetDecimalSeparator();
}

TEST(Exceptions, AbortIsAnException) {
  try {
    rtl::Abort();
    FAIL();
  } catch (const rtl::Exception& e) {
    // Catching by reference keeps the thrown type, so the cast can still find EAbort.
    EXPECT_NE(dynamic_cast<const rtl::EAbort*>(&e), nullptr);
  }
}

}  // namespace
