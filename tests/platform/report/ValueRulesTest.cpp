// The value rules on the values the archive holds, and the edge cases of empty and odd values.
#include <gtest/gtest.h>

#include "report/ValueRules.h"

namespace report {
namespace {

struct RuleCase {
  const char* rule;
  FieldValue value;
  const char* text;
};

TEST(ValueRules, FormatTheArchiveValues) {
  const RuleCase cases[] = {
      // fixed decimals always print a comma, whatever the locale's separator
      {"fixed:3", FieldValue::Number(12.3456), "12,346"},
      {"fixed:3", FieldValue::Number(150.5), "150,500"},
      {"fixed:2", FieldValue::Number(150.5), "150,50"},
      {"fixed:2", FieldValue::Number(0.125), "0,13"},   // halves away from zero
      {"fixed:2", FieldValue::Number(2.675), "2,68"},   // decimal halves, not binary ones
      {"fixed:2", FieldValue::Number(-0.004), "0,00"},  // no minus on a zero
      {"fixed:2", FieldValue::Number(-1.005), "-1,01"},
      {"fixed:3", FieldValue::Number(1234567.0), "1234567,000"},  // no grouping
      {"fixed:3", FieldValue::Number(123456789012.34567), "123456789012,346"},
      {"fixed:2", FieldValue::Number(1234567890123456789.0), "1234567890123460000,00"},  // 15 digits
      {"fixed:2", FieldValue::Number(0.999), "1,00"},
      {"fixed:3", FieldValue::Null(true), "0,000"},  // an empty numeric field counts as 0
      {"fixed:3", FieldValue::Null(false), ""},      // an empty text field prints empty
      {"fixed:3", FieldValue::Text("12,5"), "12,500"},
      {"fixed:3", FieldValue::Text("abc"), "abc"},  // no number: as it stands
      {"fixed:3", FieldValue::Text("12.5"), "12.5"},  // not this locale's separator
      {"whole", FieldValue::Number(3), "3"},
      {"whole", FieldValue::Number(2.5), "3"},
      {"whole", FieldValue::Number(-2.5), "-3"},
      {"whole", FieldValue::Number(-0.4), "0"},
      {"at-most:2", FieldValue::Number(7), "7"},
      {"at-most:2", FieldValue::Number(7.5), "7,5"},
      {"at-most:2", FieldValue::Number(7.256), "7,26"},
      {"at-most:2", FieldValue::Number(7.001), "7"},
      {"at-most:2", FieldValue::Null(true), "0"},
      {"as-is", FieldValue::Number(7), "7"},
      {"as-is", FieldValue::Number(12.5), "12,5"},  // the locale's separator (',' here)
      {"as-is", FieldValue::Number(0.1 + 0.2), "0,3"},  // 15 significant digits
      {"as-is", FieldValue::Null(true), "0"},
      {"as-is", FieldValue::Null(false), ""},
      {"as-is", FieldValue::Text("Бетон М300"), "Бетон М300"},
  };
  for (const RuleCase& c : cases) {
    auto rule = ParseValueRule(c.rule);
    ASSERT_TRUE(rule) << c.rule;
    EXPECT_EQ(FormatValue(*rule, c.value, ',').text, c.text) << c.rule << " " << c.value.number << " " << c.value.text;
  }
}

TEST(ValueRules, AsIsUsesTheSystemSeparatorButFixedNeverDoes) {
  auto asIs = *ParseValueRule("as-is");
  auto fixed = *ParseValueRule("fixed:1");
  EXPECT_EQ(FormatValue(asIs, FieldValue::Number(12.5), '.').text, "12.5");
  EXPECT_EQ(FormatValue(fixed, FieldValue::Number(12.5), '.').text, "12,5");
  EXPECT_EQ(FormatValue(fixed, FieldValue::Text("12.25"), '.').text, "12,3");  // text read with the locale's
}

TEST(ValueRules, KeepTheRoundedNumberForTheWorkbook) {
  CellValue c = FormatValue(*ParseValueRule("fixed:3"), FieldValue::Number(12.3456), ',');
  ASSERT_TRUE(c.number);
  EXPECT_DOUBLE_EQ(*c.number, 12.346);
  EXPECT_EQ(c.decimals, 3);
  EXPECT_FALSE(FormatValue(*ParseValueRule("fixed:3"), FieldValue::Text("abc"), ',').number);
  EXPECT_FALSE(FormatValue(*ParseValueRule("as-is"), FieldValue::Text("7"), ',').number);  // a text stays text
}

TEST(ValueRules, RuleNamesRoundTripAndBadOnesFail) {
  for (const char* name : {"as-is", "fixed:0", "fixed:3", "whole", "at-most:2"})
    EXPECT_EQ(ValueRuleName(*ParseValueRule(name)), name);
  for (const char* bad : {"", "fixed", "fixed:", "fixed:x", "fixed:-1", "fixed:16", "asis", "at-most:2x"})
    EXPECT_FALSE(ParseValueRule(bad)) << bad;
}

}  // namespace
}  // namespace report
