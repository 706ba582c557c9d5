// Variant: the value type of field values and search keys. Holds nothing (unassigned),
// null, a boolean, an integer, a float, a date-time, a text or an array of variants.
// Text conversion uses the locale's decimal separator; equality compares numbers by value
// (the text "1" equals the integer 1) and null equals nothing, not even null.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "db/Classes.h"

namespace db {

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

enum TVarType : std::uint8_t {
  varEmpty,
  varNull,
  varBoolean,
  varInteger,  // 64-bit signed
  varDouble,
  varDate,
  varString,  // AnsiString (Windows-1251 bytes)
  varArray,   // one-dimensional, bounds 0..n-1
};

// Conversion of a variant to a type it cannot represent.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

class Variant {
 public:
  Variant() = default;
  Variant(bool v) : type_(varBoolean), int_(v ? 1 : 0) {}
  Variant(int v) : type_(varInteger), int_(v) {}
  Variant(long v) : type_(varInteger), int_(v) {}
  Variant(long long v) : type_(varInteger), int_(v) {}
  Variant(unsigned v) : type_(varInteger), int_(v) {}
  Variant(double v) : type_(varDouble), float_(v) {}
  Variant(long double v) : type_(varDouble), float_(static_cast<double>(v)) {}
  Variant(const char* s) : type_(varString), text_(s ? s : "") {}
  Variant(std::string_view s) : type_(varString), text_(s) {}
  Variant(const AnsiString& s) : type_(varString), text_(s) {}
  Variant(AnsiString&& s) : type_(varString), text_(std::move(s)) {}

  static Variant Null() { Variant v; v.type_ = varNull; return v; }
  static Variant Date(TDateTime d) { Variant v; v.type_ = varDate; v.float_ = d; return v; }
  static Variant Array(std::vector<Variant> items);

  TVarType VarType() const { return type_; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmpty() const { return type_ == varEmpty; }
  // Null or unassigned: no value.
  bool IsNullOrEmpty() const { return type_ == varNull || type_ == varEmpty; }
  bool IsArray() const { return type_ == varArray; }
  bool IsNumeric() const { return type_ == varInteger || type_ == varDouble || type_ == varBoolean; }

  // Array access; a variant that is no array has no elements (HighBound -1).
  int HighBound() const { return type_ == varArray ? static_cast<int>(items_->size()) - 1 : -1; }
  const Variant& operator[](int i) const;
  Variant& operator[](int i);

  // Conversions. Null/unassigned: AsString "" (as VarToStr), numbers raise EVariantError.
  // A text converts to a number when it reads as one (locale separator, '.' also accepted).
  AnsiString AsString() const;
  std::int64_t AsInt64() const;
  int AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // The name of the type for messages: "Null", "String", "Integer"...
  const char* TypeName() const;

  // Equality of values (see the file comment); arrays compare element by element.
  friend bool operator==(const Variant& a, const Variant& b) { return VarEquals(a, b); }
  friend bool operator!=(const Variant& a, const Variant& b) { return !VarEquals(a, b); }
  static bool VarEquals(const Variant& a, const Variant& b);

 private:
  TVarType type_ = varEmpty;
  std::int64_t int_ = 0;
  double float_ = 0;
  AnsiString text_;
  std::shared_ptr<std::vector<Variant>> items_;
};

inline Variant Null() { return Variant::Null(); }
inline bool VarIsNull(const Variant& v) { return v.IsNullOrEmpty(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
inline int VarArrayHighBound(const Variant& v) { return v.HighBound(); }
Variant VarArrayOf(std::initializer_list<Variant> items);
// A number typed or stored as text: the locale's decimal separator, or '.', blanks around.
bool TextToFloat(std::string_view text, double& value);
// Text of a variant; null gives "".
inline AnsiString VarToStr(const Variant& v) { return v.AsString(); }

// Date and time texts of the layer: "dd.mm.yyyy", "hh:nn:ss", "dd.mm.yyyy hh:nn:ss" (no time
// part when it is midnight); the reverse accepts '.', '/' or '-' between the date's parts.
AnsiString DateToStr(TDateTime d);
AnsiString TimeToStr(TDateTime d);
AnsiString DateTimeToStr(TDateTime d);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime d, int& year, int& month, int& day);
void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& msec);

}  // namespace db
