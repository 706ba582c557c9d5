// TDbfParser: the filter expression language of the table dataset. It compiles a dBase-style
// condition against the fields of one table and evaluates it on raw records, so a filter never
// goes through the field objects. The language (names are case-insensitive):
//   condition  := or-term { ".OR." or-term }
//   or-term    := not-term { ".AND." not-term }
//   not-term   := ".NOT." not-term | relation
//   relation   := sum [ ( "=" | "==" | "<>" | "#" | "!=" | "<" | "<=" | ">" | ">=" ) sum ]
//   sum        := operand { "+" operand }      (texts joined, numbers added; same types only)
//   operand    := field name | 'text' | "text" | number | "-" operand | ".T." | ".F." | "(" condition ")"
// Texts compare byte-wise, or through Windows-1251 upper-casing with case-insensitive matching
// on; with partial match on, "=" (and "<>", "#") compare over the length of the right-hand text,
// as dBase does with SET EXACT OFF. Numbers compare as doubles; a logical field is a condition.
// Invariant: after a successful ParseExpression the compiled tree refers only to fields of the
// field list given to the parser; a text that fails to parse leaves the previous tree in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "rtl/AnsiString.h"

namespace dbf {

class TDbfFile;

// What the parser needs to know of one field to read it from a raw record.
struct TDbfParserField {
  AnsiString Name;           // as in the table (compared case-insensitively)
  char NativeFieldType = 0;  // the type letter: 'C', 'N', 'F', 'L', 'D', 'I', '+', 'O', 'Y', ...
  int Offset = 0;            // first byte in the record (byte 0 is the deletion flag)
  int Size = 0;              // bytes in the record
  int Precision = 0;
  bool FoxPro = false;       // 'I' and '+' fields are little-endian signed in FoxPro tables
};

enum TExpressionType { etUnknown, etBoolean, etString, etFloat };

// The value of an expression evaluated on one record.
struct TExpressionValue {
  TExpressionType Type = etUnknown;
  bool Boolean = false;
  double Float = 0;
  AnsiString String;
};

class TDbfParser {
 public:
  // A parser without fields (SetFields or SetDbfFile give them).
  TDbfParser();
  // A parser for the fields of an open table file (Dbf_prsfile.cpp).
  explicit TDbfParser(TDbfFile* dbfFile);
  ~TDbfParser();
  TDbfParser(const TDbfParser&) = delete;
  TDbfParser& operator=(const TDbfParser&) = delete;

  // Replaces the field list (drops the compiled expression).
  void SetFields(std::vector<TDbfParserField> fields);
  // Takes the field list from a table file (drops the compiled expression; Dbf_prsfile.cpp).
  void SetDbfFile(TDbfFile* dbfFile);
  TDbfFile* DbfFile() const { return dbfFile_; }

  // Settings; they apply to every evaluation from now on.
  // Raw string fields: a text field is its stored bytes, trailing blanks and code page as they
  // are. Off (the default): trailing blanks are removed and StringTranslator, when set, turns
  // the text into the program's code page.
  void SetRawStringFields(bool v) { rawStringFields_ = v; }
  bool GetRawStringFields() const { return rawStringFields_; }
  void SetPartialMatch(bool v) { partialMatch_ = v; }  // default true
  bool GetPartialMatch() const { return partialMatch_; }
  void SetCaseInsensitive(bool v) { caseInsensitive_ = v; }  // default false
  bool GetCaseInsensitive() const { return caseInsensitive_; }
  std::function<void(AnsiString&)> StringTranslator;

  // Compiles text; EDbfError with the position (counted from 1) and the reason when it cannot.
  void ParseExpression(const AnsiString& text);
  void ClearExpressions();
  bool HasExpression() const { return root_ != nullptr; }
  const AnsiString& Expression() const { return expression_; }
  TExpressionType ResultType() const;

  // Evaluates the compiled expression on a raw record (deletion byte first).
  TExpressionValue ExtractFromBuffer(const char* record) const;
  // The expression as a condition: false without an expression or for a non-boolean result.
  bool Evaluate(const char* record) const;

  struct Node;

 private:
  TDbfFile* dbfFile_ = nullptr;
  std::vector<TDbfParserField> fields_;
  bool rawStringFields_ = false;
  bool partialMatch_ = true;
  bool caseInsensitive_ = false;
  AnsiString expression_;
  std::unique_ptr<Node> root_;
};

// Windows-1251 upper-casing of one byte (Latin and Cyrillic letters, Ё and the other letters of
// the code page), and of a text; the comparison the engine uses for case-insensitive matching.
unsigned char AnsiUpperChar(unsigned char c);
AnsiString AnsiUpperText(std::string_view s);
// Compares through AnsiUpperChar: <0, 0, >0.
int AnsiCompareTextCI(std::string_view a, std::string_view b);

}  // namespace dbf
