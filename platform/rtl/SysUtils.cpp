// Number texts of the run-time library. Every floating-point text is built from a decimal
// digit string (std::to_chars of the long double, locale-free) that is then rounded half
// away from zero and laid out; only DecimalSeparator() decides the separator.
#include "rtl/SysUtils.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rtl {

void Abort() { throw EAbort(); }

// ---- Decimal separator -----------------------------------------------------------------

namespace {

// Languages whose numbers use a decimal comma; consulted only when the locale named by the
// environment is not installed, so that a Russian user still gets ','.
constexpr std::string_view kCommaLanguages[] = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu", "fi", "fo",
    "fr", "gl", "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky", "lt", "lv", "mk", "mn",
    "nb", "nl", "nn", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tg", "tr",
    "tt", "uk", "uz", "vi"};

// Guards the four variables below. It is not recursive, so a function holding it must not call
// another one here that locks it.
std::mutex g_separatorMutex;
bool g_localeRead = false;   // g_localeSeparator holds the environment's separator
char g_localeSeparator = '.';
bool g_override = false;     // g_overrideSeparator replaces the environment's separator
char g_overrideSeparator = '.';

// Follows the POSIX precedence, LC_ALL over LC_NUMERIC over LANG. A variable set to an empty
// string counts as unset, and with none set the result is "C", which leads to '.'.
std::string EnvironmentNumericLocale() {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

char LocaleDecimalSeparator(std::string_view localeName) {
  std::string name(localeName);
  if (name.empty() || name == "C" || name == "POSIX") return '.';
  // A separate locale object is queried, so the locale of the process stays as it is and other
  // threads see no change.
  if (locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), locale_t(nullptr))) {
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // The text is copied into ansi before freelocale, because radix points into data that belongs
    // to loc.
    AnsiString ansi = radix != nullptr ? Utf8ToCp1251(radix) : AnsiString();
    freelocale(loc);
    return ansi.size() == 1 ? ansi[0] : '.';
  }
  // Keeps the language part only: "ru_RU.UTF-8" gives "ru". A name with none of these marks is
  // compared whole.
  std::string_view language = localeName.substr(0, localeName.find_first_of("_.@"));
  for (std::string_view comma : kCommaLanguages)
    if (language == comma) return ',';
  return '.';
}

// An override wins over the environment. Without one the environment is read on the first call and
// cached, so later changes to its variables show only after ResetDecimalSeparator. The lookup runs
// under the lock, so LocaleDecimalSeparator must not ask for the separator itself.
char DecimalSeparator() {
  std::lock_guard<std::mutex> lock(g_separatorMutex);
  if (g_override) return g_overrideSeparator;
  if (!g_localeRead) {
    g_localeSeparator = LocaleDecimalSeparator(EnvironmentNumericLocale());
    g_localeRead = true;
  }
  return g_localeSeparator;
}

void SetDecimalSeparator(char separator) {
  std::lock_guard<std::mutex> lock(g_separatorMutex);
  g_override = true;
  g_overrideSeparator = separator;
}

// Drops the cached value along with the override, so the next DecimalSeparator call reads the
// environment again.
void ResetDecimalSeparator() {
  std::lock_guard<std::mutex> lock(g_separatorMutex);
  g_override = false;
  g_localeRead = false;
}

// Saves the override state, then sets its own. The inner block releases the mutex before
// SetDecimalSeparator takes it again; holding it across that call would deadlock. The setting is
// global, so other threads see it too while the scope lives.
DecimalSeparatorScope::DecimalSeparatorScope(char separator) {
  {
    std::lock_guard<std::mutex> lock(g_separatorMutex);
    hadOverride_ = g_override;
    previous_ = g_overrideSeparator;
  }
  SetDecimalSeparator(separator);
}

// Puts back the flag as well as the character, so where no override existed the environment's
// separator applies again. Nested scopes must end in reverse order, as local objects do, or an
// outer value is lost.
DecimalSeparatorScope::~DecimalSeparatorScope() {
  std::lock_guard<std::mutex> lock(g_separatorMutex);
  g_override = hadOverride_;
  g_overrideSeparator = previous_;
}

// ---- Integer texts ---------------------------------------------------------------------

AnsiString IntToStr(std::int64_t value) {
  // The longest text, -9223372036854775808, has 20 characters, so the conversion cannot run out of
  // room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return AnsiString(buffer, result.ptr);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

AnsiString Quoted(std::string_view text) { return "'" + AnsiString(text) + "'"; }

}  // namespace

// Reads blanks, a sign, a base prefix and digits, in that order, so "-$10" gives -16. The value is
// written only on success; on failure the caller's variable keeps its content.
bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    // The size test asks for a digit after the prefix. A bare "0x" stays decimal, and the 'x' then
    // fails it below.
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  std::uint64_t magnitude = 0;
  // For an unsigned type from_chars takes neither a sign nor leading blanks, so "--5" and "- 5"
  // fail. The pointer test rejects trailing characters as in "12a", and ec reports a magnitude
  // beyond 64 bits.
  auto result = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return false;
  constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive. The magnitude 2^63 is mapped
    // straight to the minimum, since it has no positive int64 counterpart to negate.
    if (magnitude > kMax + 1) return false;
    value = magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -std::int64_t(magnitude);
  } else {
    if (magnitude > kMax) return false;
    value = std::int64_t(magnitude);
  }
  return true;
}

// Parses in 64 bits and then checks the range, so "$FFFFFFFF" is 4294967295 and fails instead of
// wrapping to -1.
bool TryStrToInt(std::string_view text, int& value) {
  std::int64_t wide = 0;
  if (!TryStrToInt64(text, wide) || wide < std::numeric_limits<int>::min() ||
      wide > std::numeric_limits<int>::max())
    return false;
  value = int(wide);
  return true;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) throw EConvertError(Quoted(text) + " is not a valid integer value");
  return value;
}

int StrToInt(std::string_view text) {
  int value = 0;
  if (!TryStrToInt(text, value)) throw EConvertError(Quoted(text) + " is not a valid integer value");
  return value;
}

// The default covers every failure alike: empty text, stray characters and numbers outside the
// range of int.
int StrToIntDef(std::string_view text, int defaultValue) {
  int value = 0;
  return TryStrToInt(text, value) ? value : defaultValue;
}

// ---- Decimal digit strings -------------------------------------------------------------

namespace {

// Caps the significant digits and, in FloatToStrF, the decimals too. ApplyPattern also uses it as
// the exponent from which a value no longer goes through its pattern.
constexpr int kMaxPrecision = 18;

// A finite value as sign, significant digits and decimal exponent: |value| is
// 0.d1 d2 d3 ... x 10^(exponent + 1), i.e. d1 stands at 10^exponent. Zero has no digits.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool IsZero() const { return digits.empty(); }
};

void RoundToDecimals(DecimalDigits& d, int decimals);

// The value rounded to `precision` significant digits, halves away from zero, trailing zeros
// removed. The digits are taken first to 30 places (exact for the ties that matter: 1234.5 is
// 1234.5000...), so that the second rounding decides halves the run-time library's way.
DecimalDigits ToDecimal(long double value, int precision) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  if (value == 0) {
    // Negative zero loses its sign here, so no text reads "-0".
    d.negative = false;
    return d;
  }
  char buffer[64];
  // One digit before the point and 29 after it make the 30 places. With point, 'e', sign and
  // exponent the text stays well below 64 characters.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                              std::chars_format::scientific, 29);
  std::string_view text(buffer, std::size_t(result.ptr - buffer));
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  // from_chars refuses a leading '+', so that sign is stepped over, while a '-' is left for it to
  // read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  d.exponent);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Turns significant digits into decimals. For 1234.5 at precision 4 the exponent is 3, so
  // decimals is 0, four digits stay and the '5' after them rounds up to 1235. Large values give
  // negative decimals, which RoundToDecimals accepts.
  RoundToDecimals(d, precision - 1 - d.exponent);
  return d;
}

// Rounds to `decimals` digits after the decimal point, halves away from zero.
void RoundToDecimals(DecimalDigits& d, int decimals) {
  if (d.IsZero()) return;
  // Counts from the first significant digit, not from the point: 12.345 has exponent 1, so two
  // decimals keep four digits. Computed in long to leave room for the sum.
  long keep = long(d.exponent) + 1 + decimals;  // digits that stay
  if (keep >= long(d.digits.size())) return;
  if (keep < 0) {
    // The value is below a tenth of the last kept place, so it rounds to zero: 0.04 to no decimals
    // gives keep -1.
    d.digits.clear();
  } else {
    // keep may be 0 here. For 0.6 to no decimals the first digit decides, the string becomes
    // empty, and the carry below inserts '1' at exponent 0, giving 1.
    bool up = d.digits[std::size_t(keep)] >= '5';
    d.digits.resize(std::size_t(keep));
    if (up) {
      std::size_t i = d.digits.size();
      while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
      // The carry ran through all the digits. 9.99 to one decimal keeps "99", which turns to "00"
      // and then "100" with exponent 1, that is 10.
      if (i == 0) {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
      } else {
        ++d.digits[i - 1];
      }
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // A negative value rounded away loses its sign, so -0.004 to two decimals prints without a
  // minus.
  if (d.IsZero()) d.negative = false;
}

// The digits of the integer part ("" for a value below 1).
std::string IntegerDigits(const DecimalDigits& d) {
  if (d.IsZero() || d.exponent < 0) return {};
  std::string s = d.digits.substr(0, std::size_t(d.exponent) + 1);
  // Puts back zeros that were stripped as trailing: 1200 is stored as "12" with exponent 3 and is
  // padded to "1200".
  s.resize(std::size_t(d.exponent) + 1, '0');
  return s;
}

// The digits after the decimal point, without trailing zeros.
std::string FractionDigits(const DecimalDigits& d) {
  if (d.IsZero()) return {};
  if (d.exponent >= 0)
    return std::size_t(d.exponent) + 1 < d.digits.size() ? d.digits.substr(std::size_t(d.exponent) + 1)
                                                         : std::string();
  // Below 1, the zeros between the point and the first digit come from the exponent: 0.05 is "5"
  // with exponent -2, so one zero precedes it, giving "05".
  return std::string(std::size_t(-d.exponent - 1), '0') + d.digits;
}

AnsiString NonFinite(long double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// minDigits only pads and does not cut: 5 with two digits is "05", while 123 stays "123".
std::string ExponentText(int exponent, bool alwaysSign, int minDigits) {
  std::string s;
  if (exponent < 0)
    s.push_back('-');
  else if (alwaysSign)
    s.push_back('+');
  std::string digits = std::to_string(std::abs(exponent));
  if (int(digits.size()) < minDigits) s.append(std::size_t(minDigits) - digits.size(), '0');
  return s + digits;
}

char ThousandSeparatorFor(char decimalSeparator) {
  return decimalSeparator == ',' ? '\xA0' : ',';  // no-break space where the comma is taken
}

std::string Grouped(const std::string& integerDigits, char thousands) {
  std::string s;
  for (std::size_t i = 0; i < integerDigits.size(); ++i) {
    s.push_back(integerDigits[i]);
    // Groups are counted from the right: in 1234567 a separator follows the 1, with six digits
    // left, and the 4, with three left.
    std::size_t left = integerDigits.size() - 1 - i;
    if (left > 0 && left % 3 == 0) s.push_back(thousands);
  }
  return s;
}

AnsiString GeneralText(const DecimalDigits& d, int precision, int expDigits, char separator) {
  // Must come first, since a zero has no digits and digits[0] is read below.
  if (d.IsZero()) return "0";
  AnsiString s = d.negative ? "-" : "";
  // The exponent form starts where the integer part would need more digits than the precision, or
  // below 0.0001. At precision 15, 10^15 gives "1E15"; 0.0001 stays plain and 0.00001 gives
  // "1E-5".
  if (d.exponent >= precision || d.exponent < -4) {
    s.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      s.push_back(separator);
      s.append(d.digits, 1);
    }
    return s + "E" + ExponentText(d.exponent, false, expDigits);
  }
  std::string integer = IntegerDigits(d), fraction = FractionDigits(d);
  s += integer.empty() ? "0" : integer;
  if (!fraction.empty()) {
    s.push_back(separator);
    s += fraction;
  }
  return s;
}

// The lower bound of 1 matters too: the exponent format reads the first digit of a mantissa padded
// to this length.
int ClampPrecision(int precision) { return std::clamp(precision, 1, kMaxPrecision); }

}  // namespace

// ---- Floating-point texts --------------------------------------------------------------

AnsiString FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                       char separator) {
  // ToDecimal needs a finite value: it searches the text for an exponent, which infinities and NaN
  // lack.
  if (!std::isfinite(value)) return NonFinite(value);
  precision = ClampPrecision(precision);
  switch (format) {
    case ffGeneral:
      return GeneralText(ToDecimal(value, precision), precision, std::clamp(digits, 0, 4),
                         separator);
    case ffExponent: {
      DecimalDigits d = ToDecimal(value, precision);
      std::string mantissa = d.digits;
      // ToDecimal removed trailing zeros, and this puts them back: 1.5 at precision 4 becomes
      // "1500" and prints as 1.500. A zero gets a mantissa of zeros only.
      mantissa.resize(std::size_t(precision), '0');
      AnsiString s = d.negative ? "-" : "";
      s.push_back(mantissa[0]);
      if (precision > 1) {
        s.push_back(separator);
        s.append(mantissa, 1);
      }
      return s + "E" + ExponentText(d.IsZero() ? 0 : d.exponent, true, std::clamp(digits, 0, 4));
    }
    case ffFixed:
    case ffNumber: {
      digits = std::clamp(digits, 0, kMaxPrecision);
      DecimalDigits d = ToDecimal(value, precision);
      // The integer part has more digits than the precision vouches for, so the value goes out in
      // general format, without grouping or fixed decimals.
      if (!d.IsZero() && d.exponent >= precision) return GeneralText(d, precision, 0, separator);
      // Rounds the digits already cut to the precision, so both limits apply. With '.', precision
      // 15 and two decimals, 1234.5 in ffNumber gives "1,234.50".
      RoundToDecimals(d, digits);
      std::string integer = IntegerDigits(d), fraction = FractionDigits(d);
      if (integer.empty()) integer = "0";
      // Only pads, since the rounding left no more than this many digits.
      fraction.resize(std::size_t(digits), '0');
      // The sign is read after rounding, so -0.001 with two decimals is "0.00".
      AnsiString s = d.negative ? "-" : "";
      s += format == ffNumber ? Grouped(integer, ThousandSeparatorFor(separator)) : integer;
      if (digits > 0) {
        s.push_back(separator);
        s += fraction;
      }
      return s;
    }
  }
  return {};
}

AnsiString FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, DecimalSeparator());
}

AnsiString FloatToStr(long double value, char separator) {
  return FloatToStrF(value, ffGeneral, 15, 0, separator);
}

AnsiString FloatToStr(long double value) { return FloatToStr(value, DecimalSeparator()); }

// ---- FormatFloat -----------------------------------------------------------------------

namespace {

// The sections of a pattern, split at ';' outside quotes.
std::vector<std::string_view> SplitSections(std::string_view format) {
  // The views point into format, so its characters must outlive them. The tail is added after the
  // loop, so there is at least one section, and "0.0;" yields a second, empty one.
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// An 'E' counts as an exponent only with a sign right after it; otherwise it is ordinary text. The
// index i must be inside s.
bool IsExponentAt(std::string_view s, std::size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// What one section asks for.
struct Pattern {
  int integerPlaces = 0;     // '0' and '#' before the decimal point
  int firstIntegerZero = -1; // index of the first '0' among them
  int fractionPlaces = 0;    // '0' and '#' after the decimal point
  int lastFractionZero = -1; // index of the last '0' among them
  bool thousands = false;
  bool scientific = false;
  int exponentDigits = 0;

  // Counts the placeholders before any digit is written, because the first one has to know how
  // many follow. This scan and the output loop of ApplyPattern must agree on quotes, points and
  // exponents, or digits land in the wrong places.
  explicit Pattern(std::string_view s) {
    bool point = false;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
      } else if (scientific) {
        continue;  // placeholders end with the exponent
      } else if (c == '0' || c == '#') {
        if (point) {
          if (c == '0') lastFractionZero = fractionPlaces;
          ++fractionPlaces;
        } else {
          if (c == '0' && firstIntegerZero < 0) firstIntegerZero = integerPlaces;
          ++integerPlaces;
        }
      } else if (c == '.') {
        point = true;
      } else if (c == ',') {
        // Where the comma stands before the point does not matter: "#,##0" and ",0" both group by
        // threes.
        if (!point) thousands = true;
      } else if (IsExponentAt(s, i)) {
        scientific = true;
        for (std::size_t j = i + 2; j < s.size() && s[j] == '0'; ++j) ++exponentDigits;
        // Steps over the sign. The zeros after it are then skipped as text behind the exponent and
        // do not count as placeholders.
        ++i;
      }
    }
  }
};

AnsiString ApplyPattern(std::string_view section, long double value, bool writeSign,
                        char separator) {
  // Works in two passes: the value becomes integer and fraction digits that fit the counts in p,
  // then the section is walked and its placeholders are replaced. Callers pass writeSign as false
  // for the sections of negative and zero values, which show any sign as their own text.
  Pattern p(section);
  std::string integer, fraction;
  bool negative = false;
  int exponent = 0;
  if (p.scientific) {
    int integerPlaces = std::max(p.integerPlaces, 1);
    int precision = std::min(integerPlaces + p.fractionPlaces, kMaxPrecision);
    DecimalDigits d = ToDecimal(value, precision);
    negative = d.negative;
    if (!d.IsZero()) {
      // The mantissa gets as many integer digits as there are places. With "00.0E+0", 12345 rounds
      // to "123" at exponent 4; the printed exponent is 4 + 1 - 2 = 3 and the result is 12.3E+3.
      exponent = d.exponent + 1 - integerPlaces;
      d.exponent = integerPlaces - 1;
    }
    integer = IntegerDigits(d);
    fraction = FractionDigits(d);
  } else {
    DecimalDigits d = ToDecimal(value, 15);
    // Beyond this size the section is left aside, its literal text included, and the general
    // format is used.
    if (!d.IsZero() && d.exponent >= kMaxPrecision) return FloatToStr(value, separator);
    RoundToDecimals(d, p.fractionPlaces);
    negative = d.negative;
    integer = IntegerDigits(d);
    fraction = FractionDigits(d);
  }
  // The leftmost '0' forces a digit there and at each place to its right: "#,##0" has it at index
  // 3 of 4 places, so at least one digit; "0###" needs four.
  int minInteger = p.firstIntegerZero < 0 ? 0 : p.integerPlaces - p.firstIntegerZero;
  if (int(integer.size()) < minInteger) integer.insert(0, std::size_t(minInteger) - integer.size(), '0');
  // The last '0' sets the least number of decimals: "0.0#" gives 1. Without a '0' the index is -1
  // and the minimum is 0.
  int minFraction = p.lastFractionZero + 1;
  if (int(fraction.size()) < minFraction) fraction.resize(std::size_t(minFraction), '0');
  if (int(fraction.size()) > p.fractionPlaces) fraction.resize(std::size_t(p.fractionPlaces));

  const char thousands = ThousandSeparatorFor(separator);
  AnsiString out = writeSign && negative ? "-" : "";
  // Integer digit at `position` from the right (0 = units), with its group separator.
  auto putInteger = [&](std::size_t position) {
    // The separator follows a digit when a multiple of three digits remains to its right, whatever
    // the spacing of the placeholders.
    out.push_back(integer[integer.size() - 1 - position]);
    if (p.thousands && !p.scientific && position > 0 && position % 3 == 0) out.push_back(thousands);
  };
  auto putLeadingIntegers = [&](int places) {  // digits beyond the placeholders go first
    // With 12345 and "0.0" there is one place, so 1234 is written here and the placeholder itself
    // writes the 5.
    for (std::size_t i = 0; int(integer.size()) - int(i) > places; ++i) putInteger(integer.size() - 1 - i);
  };
  int integerIndex = 0, fractionIndex = 0;
  // With an integer placeholder present, the first one writes the surplus digits, so nothing is
  // pending. A section such as ".00" has none, and its integer digits go out when the point is
  // reached.
  bool point = false, exponentDone = false, integersPlaced = p.integerPlaces > 0;
  char quote = 0;
  for (std::size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        out.push_back(c);
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (!exponentDone && (c == '0' || c == '#')) {
      if (!point) {
        if (integerIndex == 0) putLeadingIntegers(p.integerPlaces);
        int position = p.integerPlaces - 1 - integerIndex;
        // A '#' with no digit for its place writes nothing: 7 with "##0" fills only the last
        // place. A '0' finds a digit, since the integer was padded above.
        if (position < int(integer.size())) putInteger(std::size_t(position));
        ++integerIndex;
      } else {
        if (fractionIndex < int(fraction.size())) out.push_back(fraction[std::size_t(fractionIndex)]);
        ++fractionIndex;
      }
    } else if (c == '.' && !point && !exponentDone) {
      point = true;
      if (!integersPlaced) {
        putLeadingIntegers(0);
        integersPlaced = true;
      }
      // The separator goes out only when decimals follow, so 5 with "0.##" is "5", without a
      // dangling point.
      if (!fraction.empty()) out.push_back(separator);
    } else if (c == ',' && !exponentDone) {
      // grouping is placed with the digits
    } else if (!exponentDone && IsExponentAt(section, i)) {
      exponentDone = true;
      out.push_back(c);
      std::size_t j = i + 2;
      while (j < section.size() && section[j] == '0') ++j;
      out += ExponentText(exponent, section[i + 1] == '+', p.exponentDigits);
      // Leaves i on the last zero of the exponent, and the loop's increment moves on to the text
      // behind it.
      i = j - 1;
    } else {
      out.push_back(c);
    }
  }
  // Reached with digits still pending when the section has neither an integer placeholder nor a
  // point.
  if (!integersPlaced) putLeadingIntegers(0);
  return out;
}

}  // namespace

AnsiString FormatFloat(std::string_view format, long double value, char separator) {
  if (!std::isfinite(value)) return NonFinite(value);
  if (format.empty()) return FloatToStr(value, separator);
  std::vector<std::string_view> sections = SplitSections(format);
  // The second section gets the magnitude and no automatic minus: -5 with "0;(0)" is "(5)". If
  // that section is empty or absent, the first one is used and the minus is written.
  if (value < 0 && sections.size() >= 2 && !sections[1].empty())
    return ApplyPattern(sections[1], -value, false, separator);
  if (value == 0 && sections.size() >= 3 && !sections[2].empty())
    return ApplyPattern(sections[2], value, false, separator);
  return ApplyPattern(sections[0], value, true, separator);
}

AnsiString FormatFloat(std::string_view format, long double value) {
  return FormatFloat(format, value, DecimalSeparator());
}

// ---- StrToFloat ------------------------------------------------------------------------

bool TryStrToFloat(std::string_view text, long double& value, char separator) {
  // Checks the grammar by hand and rebuilds the number in normal, so forms that strtold would
  // take, such as "inf", "nan" or hexadecimal, do not pass.
  std::string_view t = TrimBlanks(text);
  std::string normal;  // the number rewritten with '.' for the C locale's reader
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal.push_back(t[i++]);
  // Set by digits on either side of the separator: with ',' both "5," and ",5" are numbers, while
  // "," alone is not. Group separators are not accepted.
  bool digits = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    normal.push_back(t[i++]);
    digits = true;
  }
  if (i < t.size() && t[i] == separator) {
    normal.push_back('.');
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      normal.push_back(t[i++]);
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    normal.push_back('e');
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal.push_back(t[i++]);
    bool exponentDigits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      normal.push_back(t[i++]);
      exponentDigits = true;
    }
    // An 'E' must be followed by digits, so "1E" and "1E+" fail instead of being read as 1.
    if (!exponentDigits) return false;
  }
  if (i != t.size()) return false;
  // Created once, on first use, and kept for the life of the process. With it strtold_l expects
  // '.', whatever locale the process has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  long double result = strtold_l(normal.c_str(), nullptr, cLocale);
  if (!std::isfinite(result)) return false;  // overflow
  // Written only after all checks, so a failed call leaves the caller's value alone.
  value = result;
  return true;
}

bool TryStrToFloat(std::string_view text, long double& value) {
  return TryStrToFloat(text, value, DecimalSeparator());
}

bool TryStrToFloat(std::string_view text, double& value) {
  long double wide = 0;
  if (!TryStrToFloat(text, wide)) return false;
  value = double(wide);
  return true;
}

long double StrToFloat(std::string_view text, char separator) {
  long double value = 0;
  if (!TryStrToFloat(text, value, separator))
    throw EConvertError(Quoted(text) + " is not a valid floating point value");
  return value;
}

long double StrToFloat(std::string_view text) { return StrToFloat(text, DecimalSeparator()); }

// Reads with the current DecimalSeparator. Empty text, malformed text and overflow all yield the
// default.
long double StrToFloatDef(std::string_view text, long double defaultValue) {
  long double value = 0;
  return TryStrToFloat(text, value) ? value : defaultValue;
}

}  // namespace rtl
