// Tests of the filter expression language: what each operator accepts on raw records, the
// three settings (partial match, case-insensitive, raw string fields), and the errors that
// say where a text goes wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbf/Dbf_common.h"
#include "dbf/Dbf_prscore.h"

namespace dbf {
namespace {

// A small table layout: TYP C(5) at 1, NAME C(10) at 6, N N(8,2) at 16, OK L at 24,
// D D at 25, I I at 33.
std::vector<TDbfParserField> Layout() {
  // Each row gives name, type, offset, size and decimals. The offsets leave byte 0 for the
  // deletion mark and run without gaps: 1 + 5 = 6, 6 + 10 = 16, and so on up to 33 + 4 = 37, the
  // length that Record builds.
  return {
      {"TYP", 'C', 1, 5, 0, false}, {"NAME", 'C', 6, 10, 0, false}, {"N", 'N', 16, 8, 2, false},
      {"OK", 'L', 24, 1, 0, false}, {"D", 'D', 25, 8, 0, false},   {"I", 'I', 33, 4, 0, false},
  };
}

std::string Record(const std::string& typ, const std::string& name, const std::string& n, char ok,
                   const std::string& d = "20150129", std::int32_t i = 0) {
  std::string r(37, ' ');
  auto put = [&](int off, int size, const std::string& v, bool right) {
    // Longer values are cut to the field size, so the replacement keeps the record at 37 bytes and
    // the later offsets stay right.
    std::string f = v.substr(0, size);
    std::size_t pad = size - f.size();
    // Numbers are padded on the left and the other fields on the right: "12.50" in N becomes three
    // blanks and the five characters.
    if (right) r.replace(off, size, std::string(pad, ' ') + f);
    else r.replace(off, size, f + std::string(pad, ' '));
  };
  put(1, 5, typ, false);
  put(6, 10, name, false);
  put(16, 8, n, true);
  r[24] = ok;
  put(25, 8, d, false);
  // Integers are stored with the sign bit flipped and the high byte first, so that their bytes
  // sort like the numbers. For -7, 0xFFFFFFF9 becomes 0x7FFFFFF9 and is stored as 7F FF FF F9,
  // below the 80 00 00 00 of zero.
  std::uint32_t u = static_cast<std::uint32_t>(i) ^ 0x80000000u;
  for (int k = 0; k < 4; ++k) r[33 + k] = static_cast<char>(u >> (24 - 8 * k));
  return r;
}

struct Case {
  const char* expr;
  bool expected;
};

TEST(DbfParser, OperatorsOnOneRecord) {
  TDbfParser p;
  p.SetFields(Layout());
  std::string rec = Record("1", "Abc", "12.50", 'T', "20150129", -7);
  // No setting is changed before these cases, so they also fix the defaults: D = '2015' accepts
  // "20150129" only because partial match is on from the start. The lower-case typ and .and. show
  // that names and operators ignore case.
  const Case cases[] = {
      {"TYP = '1'", true},
      {"typ = \"1\"", true},
      {"TYP = '2'", false},
      {"TYP <> '2'", true},
      {"TYP # '1'", false},
      {"TYP != '1'", false},
      {"N = 12.5", true},
      {"N > 12", true},
      {"N >= 12.5", true},
      {"N < 12.5", false},
      {"N <= -1", false},
      {"N > -100", true},
      {"I = -7", true},
      {"I < 0 .AND. N > 0", true},
      {"OK", true},
      {".NOT. OK", false},
      {"OK = .T.", true},
      {"OK = .F. .OR. TYP = '1'", true},
      {"(TYP = '2' .OR. TYP = '1') .AND. .NOT. (NAME = 'X')", true},
      {"TYP = '2' .OR. TYP = '1' .AND. N < 0", false},  // .AND. binds tighter
      {"D = '2015'", true},
      {"D >= '20150101' .and. D < '20160101'", true},
      {"NAME < 'B'", true},
      {"NAME > 'Abc'", false},
  };
  for (const auto& c : cases) {
    p.ParseExpression(c.expr);
    EXPECT_EQ(p.Evaluate(rec.data()), c.expected) << c.expr;
  }
}

TEST(DbfParser, PartialMatchAndCaseSettings) {
  TDbfParser p;
  p.SetFields(Layout());
  std::string rec = Record("10", "Абвгд", "0", 'F');
  struct SettingCase {
    bool partial, ci;
    const char* expr;
    bool expected;
  } cases[] = {
      {true, false, "TYP = '1'", true},     // partial: "10" begins with "1"
      {false, false, "TYP = '1'", false},
      {true, false, "TYP == '1'", false},   // "==" is always exact
      {true, false, "TYP = ''", true},      // the empty text matches anything
      {true, false, "TYP = '100'", false},  // the right text longer than the field's
      {true, false, "TYP <> '1'", false},
      {false, false, "NAME = 'абвгд'", false},
      {false, true, "NAME = 'абвгд'", true},  // Cyrillic upper-casing, not ASCII only
      {true, true, "NAME = 'АБВ'", true},
      {false, true, "NAME = 'АБВ'", false},
      {false, true, "NAME > 'абв'", true},
  };
  for (const auto& c : cases) {
    // Both settings are set in every round because the parser is shared by all cases and would
    // otherwise keep those of the case before.
    p.SetPartialMatch(c.partial);
    p.SetCaseInsensitive(c.ci);
    // The expression and the record must both be in code page 1251, one byte per letter, for the
    // upper-casing of Cyrillic to work on them.
    AnsiString text = rtl::Utf8ToCp1251(c.expr);
    rec = Record("10", rtl::Utf8ToCp1251("Абвгд"), "0", 'F');
    p.ParseExpression(text);
    EXPECT_EQ(p.Evaluate(rec.data()), c.expected) << c.expr << " partial=" << c.partial << " ci=" << c.ci;
  }
}

TEST(DbfParser, RawStringFieldsKeepTrailingBlanks) {
  TDbfParser p;
  p.SetFields(Layout());
  // With partial match on, 'ab' would also accept the untrimmed field, as a prefix, and the two
  // modes could not be told apart.
  p.SetPartialMatch(false);
  std::string rec = Record("1", "ab", "0", ' ');
  p.ParseExpression("NAME = 'ab'");
  EXPECT_TRUE(p.Evaluate(rec.data()));
  // The expression is not parsed again: the setting takes effect on the one already compiled.
  p.SetRawStringFields(true);
  EXPECT_FALSE(p.Evaluate(rec.data()));
  // NAME is ten characters wide, so the raw value is "ab" followed by eight blanks.
  p.ParseExpression("NAME = 'ab        '");
  EXPECT_TRUE(p.Evaluate(rec.data()));
  EXPECT_EQ(p.ExtractFromBuffer(rec.data()).Type, etBoolean);
}

TEST(DbfParser, StringTranslatorSeesTheTrimmedText) {
  TDbfParser p;
  p.SetFields(Layout());
  p.StringTranslator = [](AnsiString& s) { s = "X" + s; };
  std::string rec = Record("1", "ab", "0", ' ');
  // Only the field passes through the translator: "ab" becomes "Xab", while the literal is
  // compared as written. The exact operator rules out a mere prefix match.
  p.ParseExpression("NAME == 'Xab'");
  EXPECT_TRUE(p.Evaluate(rec.data()));
}

TEST(DbfParser, EmptyNumberReadsAsZeroAndNonConditionsDoNotAccept) {
  TDbfParser p;
  p.SetFields(Layout());
  std::string rec = Record("1", "a", "", ' ');
  p.ParseExpression("N = 0");
  EXPECT_TRUE(p.Evaluate(rec.data()));
  p.ParseExpression("NAME");
  EXPECT_EQ(p.ResultType(), etString);
  // A result that is not boolean never accepts a record, even when its text is not empty; the
  // value itself is still available from ExtractFromBuffer.
  EXPECT_FALSE(p.Evaluate(rec.data()));
  EXPECT_EQ(p.ExtractFromBuffer(rec.data()).String, "a");
}

TEST(DbfParser, BadTextsRaiseWithThePosition) {
  TDbfParser p;
  p.SetFields(Layout());
  // Positions count from 1 and point at the token at fault, or just past the text when something
  // is lacking: "(TYP = '1'" has 10 characters, so the unclosed bracket is reported at 11. A type
  // mismatch points at the operator, as 5 in "TYP = 1".
  struct Bad {
    const char* expr;
    int pos;
  } cases[] = {
      {"", 1},
      {"TYP = ", 7},
      {"TYP = '1", 7},
      {"XYZ = 1", 1},
      {"TYP = 1", 5},
      {"(TYP = '1'", 11},
      {"TYP = '1' .XOR. N = 1", 11},
      {"TYP = '1' N", 11},
      {"N .AND. OK", 1},
      {"OK < .T.", 4},
      {"TYP @ 1", 5},
  };
  // A valid expression is compiled first, so that the checks after the loop can show that failed
  // parses leave it in place.
  p.ParseExpression("TYP = '1'");
  for (const auto& c : cases) {
    try {
      p.ParseExpression(c.expr);
      // ADD_FAILURE lets the loop go on to the remaining texts, where FAIL would leave the test.
      ADD_FAILURE() << "no error for " << c.expr;
    } catch (const EDbfError& e) {
      std::string m = e.what();
      EXPECT_NE(m.find("at position " + std::to_string(c.pos) + ":"), std::string::npos) << c.expr << " -> " << m;
      EXPECT_NE(m.find(c.expr), std::string::npos) << m;
    }
  }
  // The last good expression stays compiled.
  EXPECT_EQ(p.Expression(), "TYP = '1'");
  // The temporary record lives until the end of the full expression, so its data pointer stays
  // valid during Evaluate.
  EXPECT_TRUE(p.Evaluate(Record("1", "", "", ' ').data()));
}

TEST(DbfParser, UpperCasingOfTheCodePage) {
  // In code page 1251 the letters ё and ў lie outside the run from а to я, so a fixed shift of
  // 0x20 would get them wrong.
  EXPECT_EQ(AnsiUpperText(rtl::Utf8ToCp1251("абвёяzў")), rtl::Utf8ToCp1251("АБВЁЯZЎ"));
  EXPECT_EQ(AnsiCompareTextCI(rtl::Utf8ToCp1251("Ёлка"), rtl::Utf8ToCp1251("ЁЛКА")), 0);
  EXPECT_LT(AnsiCompareTextCI("ab", "abc"), 0);
}

}  // namespace
}  // namespace dbf
