// Number texts of the report cells. The conversions go through std::to_chars/from_chars so
// that the C locale that Qt installs at start-up cannot change the decimal point under us.
#include "report/ValueRules.h"

#include "rtl/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace report {
namespace {

// The 15 significant digits of a > 0 and the count of digits before the decimal point.
void SignificantDigits(double a, std::string& digits, int& pointPos) {
  char buf[40];
  // Precision 14 after the leading digit gives 15 digits, already rounded: 1234.5 becomes
  // "1.23450000000000e+03", so the digits start with 12345 and the point stands after 3 + 1 = 4 of
  // them.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  std::string_view s(buf, res.ptr - buf);  // d.ddddddddddddde[+-]xx
  digits.clear();
  std::size_t e = s.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits.push_back(s[i]);
  int exp = 0;
  std::string_view es = s.substr(e + 1);
  if (!es.empty() && es[0] == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  pointPos = exp + 1;
}

std::optional<double> ParseNumber(std::string_view t, char separator) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  std::string s(t);
  for (char& c : s) {
    // The separator is tested first, so a '.' passes where the locale itself uses it. With a comma
    // locale "1,5" becomes "1.5", and "1.5" is refused.
    if (c == separator) c = '.';
    else if (c == '.') return std::nullopt;  // not this locale's separator
  }
  if (s[0] == '+') s.erase(0, 1);
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be consumed, so "12 kg" is no number. from_chars also reads "inf" and
  // "nan", which the last test turns away.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Reads a FixedText result back, comma to point, so that the stored number equals the printed one.
// The result stays 0 when nothing can be read.
double ParseOwnText(const AnsiString& text) {
  std::string s = text;
  for (char& c : s)
    if (c == ',') c = '.';
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace

AnsiString FixedText(double v, int decimals, char separator) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (decimals < 0) decimals = 0;
  bool negative = v < 0;
  std::string digits;
  int pointPos = 1;
  if (v == 0) {
    digits = "0";
  } else {
    SignificantDigits(std::fabs(v), digits, pointPos);
    // keep counts the significant digits that survive: 1234.5 with no decimals keeps 4. Below
    // zero, the value is under a tenth of the last printed place and becomes 0, as 0.004 with one
    // decimal does (keep = -1).
    int keep = pointPos + decimals;
    if (keep < 0) {
      digits = "0";
      pointPos = 1;
    } else if (keep < static_cast<int>(digits.size())) {
      // Looks at the decimal digits, not the binary value: 1.005 with two decimals has a '5' next
      // and gives 1,01, although the double lies slightly below 1.005.
      bool up = digits[keep] >= '5';
      digits.resize(keep);
      if (up) {
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
          ++digits[i];
        } else {
          // The carry ran through all kept digits: 9.996 with two decimals keeps "999", which
          // turns to "000" and then "1000" with the point moved one right, printing 10,00.
          digits.insert(digits.begin(), '1');
          ++pointPos;
        }
      }
      if (digits.empty()) {
        digits = "0";
        pointPos = 1;
      }
    }
  }
  AnsiString out;
  out.reserve(24);
  if (pointPos <= 0) {
    out.push_back('0');
  } else {
    for (int i = 0; i < pointPos; ++i) out.push_back(i < static_cast<int>(digits.size()) ? digits[i] : '0');
  }
  if (decimals > 0) {
    out.push_back(separator);
    for (int i = 0; i < decimals; ++i) {
      // idx is negative for zeros between the point and the first digit: 0.05 with two decimals
      // has pointPos -1, so the loop prints '0' and then digits[0].
      int idx = pointPos + i;
      out.push_back(idx >= 0 && idx < static_cast<int>(digits.size()) ? digits[idx] : '0');
    }
  }
  // The sign waits until the rounded text is known, so -0.004 with two decimals prints 0,00
  // without a minus.
  bool allZero = out.find_first_not_of(std::string("0") + separator) == AnsiString::npos;
  if (negative && !allZero) out.insert(out.begin(), '-');
  return out;
}

CellValue FormatValue(const ValueRule& rule, const FieldValue& value, char systemSeparator) {
  CellValue cell;
  if (rule.kind == ValueRule::Kind::AsIs) {
    switch (value.kind) {
      case FieldValue::Kind::Null:
        if (value.numericField) {
          cell.text = "0";
          cell.number = 0.0;
        }
        break;
      case FieldValue::Kind::Number:
        cell.text = rtl::FloatToStr(value.number, systemSeparator);
        cell.number = value.number;
        break;
      case FieldValue::Kind::Text:
        cell.text = value.text;
        break;
    }
    return cell;
  }

  double v = 0;
  switch (value.kind) {
    case FieldValue::Kind::Null:
      if (!value.numericField) return cell;  // an empty text field prints empty
      break;
    case FieldValue::Kind::Number:
      v = value.number;
      break;
    case FieldValue::Kind::Text: {
      auto parsed = ParseNumber(value.text, systemSeparator);
      if (!parsed) {  // blank prints blank; anything else that is no number, as it stands
        cell.text = value.text;
        return cell;
      }
      v = *parsed;
      break;
    }
  }
  switch (rule.kind) {
    case ValueRule::Kind::Fixed:
      cell.text = FixedText(v, rule.decimals, ',');
      cell.decimals = rule.decimals;
      break;
    case ValueRule::Kind::Whole:
      cell.text = FixedText(v, 0, ',');
      cell.decimals = 0;
      break;
    case ValueRule::Kind::AtMost: {
      cell.text = FixedText(v, rule.decimals, ',');
      // Zeros are cut behind a comma and nowhere else: "2,50" becomes "2,5" and "3,00" becomes
      // "3", while "100" keeps its zeros. decimals stays -1, since the count varies.
      if (cell.text.find(',') != AnsiString::npos) {
        while (cell.text.back() == '0') cell.text.pop_back();
        if (cell.text.back() == ',') cell.text.pop_back();
      }
      if (cell.text == "-0") cell.text = "0";
      break;
    }
    case ValueRule::Kind::AsIs:
      break;
  }
  // The number is taken from the rounded text, so 2.345 under fixed:2 is stored as 2.35, as
  // printed. NAN and INF remain text alone.
  if (std::isfinite(v)) cell.number = ParseOwnText(cell.text);
  return cell;
}

std::optional<ValueRule> ParseValueRule(std::string_view name) {
  auto withCount = [&](std::string_view prefix, ValueRule::Kind kind) -> std::optional<ValueRule> {
    std::string_view rest = name.substr(prefix.size());
    int n = -1;
    auto res = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // Digits must fill the rest of the name: "fixed:", "fixed:3x", "fixed:-1" and "fixed:16" are
    // all refused.
    if (res.ec != std::errc() || res.ptr != rest.data() + rest.size() || n < 0 || n > 15) return std::nullopt;
    return ValueRule{kind, n};
  };
  if (name == "as-is") return ValueRule{ValueRule::Kind::AsIs, 0};
  if (name == "whole") return ValueRule{ValueRule::Kind::Whole, 0};
  if (name.starts_with("fixed:")) return withCount("fixed:", ValueRule::Kind::Fixed);
  if (name.starts_with("at-most:")) return withCount("at-most:", ValueRule::Kind::AtMost);
  return std::nullopt;
}

std::string ValueRuleName(const ValueRule& rule) {
  switch (rule.kind) {
    case ValueRule::Kind::AsIs: return "as-is";
    case ValueRule::Kind::Whole: return "whole";
    case ValueRule::Kind::Fixed: return "fixed:" + std::to_string(rule.decimals);
    case ValueRule::Kind::AtMost: return "at-most:" + std::to_string(rule.decimals);
  }
  return "as-is";
}

}  // namespace report
