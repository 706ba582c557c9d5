// Run-time library services that the program and the table engine share: the exception base
// classes, and the number texts IntToStr, FloatToStr, FloatToStrF, FormatFloat and StrToFloat
// with the user's decimal separator (LC_NUMERIC of the user's locale, settable for tests).
// Every conversion is independent of the C library's current locale: only DecimalSeparator()
// decides the separator, so a program that calls setlocale() gets the same texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "rtl/AnsiString.h"

namespace rtl {

// ---- Exceptions -------------------------------------------------------------------------

// Base of every exception the program's own layers raise; carries an AnsiString message.
class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  const AnsiString& Message() const noexcept { return message_; }
  void SetMessage(AnsiString message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  AnsiString message_;
};

// The silent abort: unwinds a command without a message; exception boxes skip it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(AnsiString message) : Exception(std::move(message)) {}
};

// A text that is not a number ("'abc' is not a valid floating point value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EAbort.
[[noreturn]] void Abort();

// ---- Decimal separator -----------------------------------------------------------------

// The decimal separator of the number texts. Until set, the one of LC_NUMERIC of the user's
// locale (LC_ALL, then LC_NUMERIC, then LANG of the environment), read once; '.' when the
// locale names none.
char DecimalSeparator();
// Overrides the separator (tests, or a program that wants a fixed one).
void SetDecimalSeparator(char separator);
// Forgets an override: the next DecimalSeparator() reads the environment's locale again.
void ResetDecimalSeparator();
// The separator of a locale name such as "ru_RU.UTF-8", "de_DE", "C" or "" (the C locale).
char LocaleDecimalSeparator(std::string_view localeName);

// Sets the separator for the lifetime of the object and puts the previous state back after.
class DecimalSeparatorScope {
 public:
  explicit DecimalSeparatorScope(char separator);
  ~DecimalSeparatorScope();
  DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
  DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

 private:
  bool hadOverride_;
  char previous_;
};

// ---- Integer texts ---------------------------------------------------------------------

// Decimal digits, a minus sign only for negative values.
AnsiString IntToStr(std::int64_t value);
// Optional blanks, an optional sign and decimal digits (or '$' and hex digits), optional
// blanks; EConvertError "'%s' is not a valid integer value" otherwise or when out of range.
int StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, int& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
int StrToIntDef(std::string_view text, int defaultValue);

// ---- Floating-point texts --------------------------------------------------------------
// Values are taken as long double (the 64-bit-mantissa extended type on this platform), so a
// product formed in extended precision is written without first being rounded to a double.

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// FloatToStrF(value, ffGeneral, 15, 0): the shortest form with at most 15 significant digits,
// trailing zeros and a trailing separator removed; exponent form ("1E-6", "1,5E20") for
// values below 0.0001 (other than 0) and for 10^15 and above. "NAN", "INF", "-INF".
AnsiString FloatToStr(long double value);
AnsiString FloatToStr(long double value, char decimalSeparator);

// The formats of the run-time library, precision capped at 18 significant digits:
//  ffGeneral : as FloatToStr with `precision` digits; `digits` is the minimum number of
//              exponent digits (0..4) of the exponent form;
//  ffExponent: d.ddd...E+xx with `precision` significant digits and at least `digits`
//              (0..4) exponent digits, sign of the exponent always written;
//  ffFixed   : `digits` (0..18) decimals, no grouping; the general form when the integer
//              part has more than `precision` digits;
//  ffNumber  : as ffFixed with ',' thousands separators.
// Halves are rounded away from zero on the value taken to `precision` digits.
AnsiString FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
AnsiString FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                       char decimalSeparator);

// Format patterns: up to three sections "positive;negative;zero" (an empty or missing section
// falls back to the first; the negative section is written without a minus sign). In a
// section: '0' a digit always written, '#' a digit written when significant, '.' the place of
// the decimal separator (the first one counts), ',' anywhere among the integer placeholders
// groups the thousands, "E+", "E-", "e+", "e-" followed by '0's the exponent form, texts in
// '...' or "..." and every other character are copied. Values are taken to 15 significant
// digits, then to the pattern's decimals with halves rounded away from zero:
// FormatFloat("0.00", 12.345) is "12.35". An empty pattern gives FloatToStr.
AnsiString FormatFloat(std::string_view format, long double value);
AnsiString FormatFloat(std::string_view format, long double value, char decimalSeparator);

// Optional blanks, an optional sign, digits with at most one decimal separator, an optional
// exponent (E or e, optional sign, digits), optional blanks; at least one digit. The decimal
// separator is DecimalSeparator() (or the one given); '.' is not accepted in its place when
// it differs. EConvertError "'%s' is not a valid floating point value" otherwise.
long double StrToFloat(std::string_view text);
long double StrToFloat(std::string_view text, char decimalSeparator);
bool TryStrToFloat(std::string_view text, long double& value);
bool TryStrToFloat(std::string_view text, long double& value, char decimalSeparator);
bool TryStrToFloat(std::string_view text, double& value);
long double StrToFloatDef(std::string_view text, long double defaultValue);

}  // namespace rtl
