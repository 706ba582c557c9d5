// The value rules of the report cells: how a field's typed value becomes the text a data
// cell prints ("as is", fixed decimals, whole number, at most n decimals), and the number
// that the workbook keeps beside that text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rtl/AnsiString.h"

namespace report {

// A field's value as the report reads it: typed, not the grid's display text.
struct FieldValue {
  enum class Kind { Null, Number, Text };
  Kind kind = Kind::Null;
  bool numericField = false;  // the field is numeric, so an empty value counts as 0
  double number = 0;
  AnsiString text;

  static FieldValue Null(bool numeric) { return {Kind::Null, numeric, 0, {}}; }
  static FieldValue Number(double v) { return {Kind::Number, true, v, {}}; }
  static FieldValue Text(AnsiString t) { return {Kind::Text, false, 0, std::move(t)}; }
};

struct ValueRule {
  enum class Kind { AsIs, Fixed, Whole, AtMost };
  Kind kind = Kind::AsIs;
  int decimals = 0;  // Fixed: exactly this many; AtMost: up to this many

  friend bool operator==(const ValueRule&, const ValueRule&) = default;
};

// The printed text of a cell, and the number behind it when the text came from a number
// (so that the workbook can store a number instead of its text).
struct CellValue {
  AnsiString text;
  std::optional<double> number;
  int decimals = -1;  // fixed decimals of the text; -1 for the general form
};

// Applies the rule. `systemSeparator` is the locale's decimal separator, used by "as is" for
// numbers and when a text is read as a number; the numeric rules always print a comma.
CellValue FormatValue(const ValueRule& rule, const FieldValue& value, char systemSeparator);

// Fixed-point text of v with exactly `decimals` decimals (15 significant digits at most,
// halves rounded away from zero), no grouping.
AnsiString FixedText(double v, int decimals, char separator);

// Rule names as the template files write them: "as-is", "fixed:3", "whole", "at-most:2".
std::optional<ValueRule> ParseValueRule(std::string_view name);
std::string ValueRuleName(const ValueRule& rule);

}  // namespace report
