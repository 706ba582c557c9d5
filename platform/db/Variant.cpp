// Variant conversions and equality, and the layer's date and time texts.
#include "db/Variant.h"

#include <cmath>
#include <cstdio>

#include "db/DBTypes.h"
#include "db/FieldDefs.h"
#include "rtl/SysUtils.h"

namespace db {

// The items go into one shared vector, so copies of an array variant can point at the same storage
// until one of them is indexed for writing.
Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  v.type_ = varArray;
  v.items_ = std::make_shared<std::vector<Variant>>(std::move(items));
  return v;
}

Variant VarArrayOf(std::initializer_list<Variant> items) { return Variant::Array(items); }

// Reading never detaches the shared storage. The type test comes first because only an array
// variant is sure to have items_ to ask for a size.
const Variant& Variant::operator[](int i) const {
  if (type_ != varArray || i < 0 || i >= static_cast<int>(items_->size()))
    throw EVariantError("Variant or safe array index out of bounds");
  return (*items_)[static_cast<std::size_t>(i)];
}

Variant& Variant::operator[](int i) {
  if (type_ != varArray || i < 0 || i >= static_cast<int>(items_->size()))
    throw EVariantError("Variant or safe array index out of bounds");
  // Copy on write: before a writable reference is handed out, a vector shared with other variants
  // is duplicated, so that the write does not show up in them.
  if (items_.use_count() > 1) items_ = std::make_shared<std::vector<Variant>>(*items_);
  return (*items_)[static_cast<std::size_t>(i)];
}

const char* Variant::TypeName() const {
  switch (type_) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varBoolean: return "Boolean";
    case varInteger: return "Int64";
    case varDouble: return "Double";
    case varDate: return "Date";
    case varString: return "String";
    case varArray: return "Array";
  }
  return "Unknown";
}

namespace {

// Being noreturn, it lets the conversions below end with this call instead of a return value. The
// message names the variant's own type and the wanted one.
[[noreturn]] void CastError(const Variant& v, const char* to) {
  throw EVariantError(Format(msg::SVarTypeCast, {v.TypeName(), to}));
}

}  // namespace

// Tries the default decimal separator first and then a point, so "1.5" reads as a number under
// either setting. On failure value is left untouched.
bool TextToFloat(std::string_view text, double& value) {
  long double v;
  if (rtl::TryStrToFloat(text, v) || rtl::TryStrToFloat(text, v, '.')) {
    value = static_cast<double>(v);
    return true;
  }
  return false;
}

// Empty and Null give an empty text here, whereas the number, boolean and date conversions raise
// for them.
AnsiString Variant::AsString() const {
  switch (type_) {
    case varEmpty:
    case varNull: return AnsiString();
    case varBoolean: return int_ ? "True" : "False";
    case varInteger: return rtl::IntToStr(int_);
    case varDouble: return rtl::FloatToStr(float_);
    case varDate: return DateTimeToStr(float_);
    case varString: return text_;
    case varArray: break;
  }
  CastError(*this, "String");
}

double Variant::AsFloat() const {
  switch (type_) {
    case varBoolean:
    case varInteger: return static_cast<double>(int_);
    case varDouble:
    case varDate: return float_;
    case varString: {
      double d;
      if (TextToFloat(text_, d)) return d;
      break;
    }
    default: break;
  }
  CastError(*this, "Double");
}

std::int64_t Variant::AsInt64() const {
  switch (type_) {
    case varBoolean:
    case varInteger: return int_;
    case varDouble:
    case varDate:
      // The limit lies just under 2^63 (about 9.22e18), which keeps the cast to 64 bits defined;
      // NaN and infinities are refused too. In the default rounding mode nearbyint takes halves to
      // the even neighbour: 2.5 gives 2, 3.5 gives 4.
      if (std::isfinite(float_) && std::fabs(float_) < 9.2e18)
        return static_cast<std::int64_t>(std::nearbyint(float_));
      break;
    case varString: {
      std::int64_t i;
      // Whole numbers are read as integers first, since going through a double would lose digits
      // above 2^53.
      if (rtl::TryStrToInt64(text_, i)) return i;
      double d;
      if (TextToFloat(text_, d) && std::isfinite(d) && std::fabs(d) < 9.2e18)
        return static_cast<std::int64_t>(std::nearbyint(d));
      break;
    }
    default: break;
  }
  CastError(*this, "Int64");
}

int Variant::AsInteger() const {
  std::int64_t v = AsInt64();
  if (v < INT32_MIN || v > INT32_MAX) CastError(*this, "Integer");
  return static_cast<int>(v);
}

// Text counts as a boolean when it is "true" or "false" in any letter case, or a number, where
// non-zero means true. A date raises.
bool Variant::AsBoolean() const {
  switch (type_) {
    case varBoolean:
    case varInteger: return int_ != 0;
    case varDouble: return float_ != 0;
    case varString: {
      AnsiString u = AnsiUpperCase(text_);
      if (u == "TRUE") return true;
      if (u == "FALSE") return false;
      double d;
      if (TextToFloat(text_, d)) return d != 0;
      break;
    }
    default: break;
  }
  CastError(*this, "Boolean");
}

TDateTime Variant::AsDateTime() const {
  if (type_ == varString) {
    TDateTime d;
    if (TryStrToDateTime(text_, d)) return d;
    CastError(*this, "Date");
  }
  // A boolean is refused here, although AsFloat would convert it.
  if (type_ == varDate || type_ == varDouble || type_ == varInteger) return AsFloat();
  CastError(*this, "Date");
}

bool Variant::VarEquals(const Variant& a, const Variant& b) {
  // Null equals nothing, not even another Null, so two arrays holding a Null at the same place are
  // unequal as well.
  if (a.IsNullOrEmpty() || b.IsNullOrEmpty()) return false;
  if (a.IsArray() || b.IsArray()) {
    if (!a.IsArray() || !b.IsArray() || a.items_->size() != b.items_->size()) return false;
    for (std::size_t i = 0; i < a.items_->size(); ++i)
      if (!VarEquals((*a.items_)[i], (*b.items_)[i])) return false;
    return true;
  }
  if (a.type_ == varString && b.type_ == varString) return a.text_ == b.text_;
  bool aInt = a.type_ == varInteger || a.type_ == varBoolean;
  bool bInt = b.type_ == varInteger || b.type_ == varBoolean;
  // With a boolean on either side only the truth values are compared, so True equals 5; two
  // integers must match exactly.
  if (aInt && bInt) return (a.type_ == varBoolean || b.type_ == varBoolean)
                               ? ((a.int_ != 0) == (b.int_ != 0))
                               : a.int_ == b.int_;
  // one side text, the other a number: compare as numbers when the text reads as one
  if (a.type_ == varString || b.type_ == varString) {
    const Variant& text = a.type_ == varString ? a : b;
    const Variant& other = a.type_ == varString ? b : a;
    if (other.type_ == varDate) {
      TDateTime d;
      return TryStrToDateTime(text.text_, d) && d == other.float_;
    }
    double d;
    // Text that is no number is compared with the other side's text form, case-sensitively: "True"
    // matches a boolean true, "true" does not.
    if (!TextToFloat(text.text_, d)) return text.text_ == other.AsString();
    if (other.type_ == varBoolean) return (d != 0) == (other.int_ != 0);
    return d == other.AsFloat();
  }
  return a.AsFloat() == b.AsFloat();
}

// ---- dates

namespace {
// Days from 1 January 1970 of a civil date (proleptic Gregorian), and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls at its very end.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to land in the right
  // 400-year era.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0, 1 April (153 * 1 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days; 719468 is the distance from 1 March of year 0 to 1 January 1970.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The divisions take out the leap days before dividing by 365, so the last day of a leap year
  // does not spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March-based count: January and February go back to the following calendar year.
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}
// Day 0 of a TDateTime, 30.12.1899, counted in days from 1.1.1970.
constexpr long long kDateTimeEpoch = -25569;
}  // namespace

// Nothing is checked: a day past the month's end runs on into the next month. 1.1.1900 is -25567
// days from 1970, and minus -25569 gives 2.
TDateTime EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                           static_cast<unsigned>(day)) - kDateTimeEpoch);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  // The time becomes a fraction of the 86400000 milliseconds in a day: 06:00 gives 0.25.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
}

void DecodeDate(TDateTime d, int& year, int& month, int& day) {
  CivilFromDays(static_cast<long long>(std::floor(d)) + kDateTimeEpoch, year, month, day);
}

void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& msec) {
  double frac = std::fabs(d - std::floor(d));
  long long ms = std::llround(frac * 86400000.0);
  // Rounding can reach a full day; it is held at 23:59:59.999 because the date is decoded
  // separately and would not move on.
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

AnsiString DateToStr(TDateTime d) {
  int y, m, day;
  DecodeDate(d, y, m, day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, m, y);
  return buf;
}

AnsiString TimeToStr(TDateTime d) {
  int h, n, s, ms;
  DecodeTime(d, h, n, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

AnsiString DateTimeToStr(TDateTime d) {
  AnsiString s = DateToStr(d);
  // A value at exactly midnight shows as a date alone.
  if (d != std::floor(d)) s += " " + TimeToStr(d);
  return s;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  int day = 0, month = 0, year = 0, h = 0, n = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  std::string t(text);
  int consumed = 0;
  // The order is day, month, year. %n is not counted in the result, so five conversions mean that
  // consumed marks the end of the year.
  if (std::sscanf(t.c_str(), " %d%c%d%c%d%n", &day, &sep1, &month, &sep2, &year, &consumed) < 5)
    return false;
  auto okSep = [](char c) { return c == '.' || c == '/' || c == '-'; };
  if (!okSep(sep1) || sep1 != sep2) return false;
  // Two-digit years all fall in this century: 99 becomes 2099.
  if (year < 100) year += 2000;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::string rest = t.substr(static_cast<std::size_t>(consumed));
  if (rest.find_first_not_of(" ") != std::string::npos) {
    int got = std::sscanf(rest.c_str(), " %d:%d:%d", &h, &n, &s);
    // Seconds may be left out and then stay 0; hours and minutes are required once anything but
    // blanks follows the date.
    if (got < 2 || h > 23 || n > 59 || s > 59 || h < 0 || n < 0 || s < 0) return false;
  }
  TDateTime d = EncodeDate(year, month, day);
  int y2, m2, d2;
  DecodeDate(d, y2, m2, d2);
  // 31.02.2023 encodes as 3 March, so the decoded day 3 differs from 31 and the text is refused.
  if (d2 != day) return false;  // 31.02 and the like
  value = d + (d >= 0 ? 1 : -1) * EncodeTime(h, n, s, 0);
  return true;
}

}  // namespace db
