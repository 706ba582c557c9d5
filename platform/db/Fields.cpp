// Field objects: value access through the dataset, text and number conversions, and the
// dataset's field list.
#include "db/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "db/DataSet.h"
#include "rtl/SysUtils.h"

namespace db {

namespace {

// Serves both IsBlob and TBlobField::AcceptsDataType. The list matches the two blob groups in
// CreateFieldOfType; a new blob type has to be added in both places.
bool IsBlobType(TFieldType t) {
  switch (t) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

AnsiString Trimmed(const AnsiString& s) {
  auto b = s.find_first_not_of(" \t");
  // An all-blank text has to be caught here, since substr would throw on npos. Only spaces and
  // tabs count as blank; line breaks stay.
  if (b == AnsiString::npos) return AnsiString();
  auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

// ---- TField

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  // Takes the field out of the dataset's list so no dangling pointer stays there. TFields::Clear
  // sets dataSet_ to nullptr beforehand, so this step is skipped when the list itself does the
  // deleting.
  if (dataSet_) dataSet_->fields_->Remove(this);
}

void TField::SetFieldName(const AnsiString& name) {
  // Name, kind, size and dataset are fixed while the dataset is open; each of these setters begins
  // with the same test.
  if (dataSet_ && dataSet_->Active()) DatabaseError(msg::SDataSetOpen, dataSet_);
  fieldName_ = name;
}

void TField::SetFieldKind(TFieldKind k) {
  if (dataSet_ && dataSet_->Active()) DatabaseError(msg::SDataSetOpen, dataSet_);
  fieldKind_ = k;
}

int TField::Index() const { return dataSet_ ? dataSet_->fields_->IndexOf(this) : -1; }

void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // Both datasets are tested before the field leaves its old list, so an exception leaves it
  // attached where it was.
  if (dataSet_ && dataSet_->Active()) DatabaseError(msg::SDataSetOpen, dataSet_);
  if (dataSet && dataSet->Active()) DatabaseError(msg::SDataSetOpen, dataSet);
  if (dataSet_) dataSet_->fields_->Remove(this);
  dataSet_ = nullptr;
  if (dataSet) {
    dataSet->fields_->Add(this);
    dataSet_ = dataSet;
  }
}

void TField::SetSize(int size) {
  if (dataSet_ && dataSet_->Active()) DatabaseError(msg::SDataSetOpen, dataSet_);
  size_ = size < 0 ? 0 : size;
}

bool TField::IsBlob() const { return IsBlobType(dataType_); }

// Tells the controls of an open dataset to redraw. Visibility and width pass true for a layout
// event; alignment and formats pass false, as only the shown text changes. A closed dataset gets
// no event.
void TField::PropertyChanged(bool layout) {
  if (dataSet_ && dataSet_->Active()) dataSet_->DataEvent(layout ? deLayoutChange : deDataSetChange, 0);
}

void TField::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  PropertyChanged(true);
}

void TField::SetDisplayWidth(int w) {
  displayWidth_ = w;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment a) {
  alignment_ = a;
  PropertyChanged(false);
}

// A field needs a number from Bind or must be internally calculated, so an unbound calculated
// field cannot be modified. The dataset pointer is tested before it is used.
bool TField::CanModify() const {
  return !readOnly_ && (fieldNo_ > 0 || fieldKind_ == fkInternalCalc) && dataSet_ &&
         dataSet_->Active() && dataSet_->CanModify();
}

// False means null. A nullptr buffer asks only whether there is a value, which is how IsNull
// works. A closed or opening dataset reads as null instead of raising.
bool TField::GetData(void* buffer) const {
  if (!dataSet_) DatabaseErrorFmt(msg::SNoDataSet, {DisplayName()});
  if (dataSet_->State() == dsInactive || dataSet_->State() == dsOpening) return false;
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

// Refuses a write in three steps: the dataset must be in a state that accepts values, a data field
// may not be set while calculated fields are computed, and a read-only field is refused outside a
// few states.
void TField::CheckWritable() const {
  if (!dataSet_) DatabaseErrorFmt(msg::SNoDataSet, {DisplayName()});
  switch (dataSet_->State()) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter:
    case dsNewValue: case dsInternalCalc:
      break;
    default:
      DatabaseError(msg::SNotEditing, dataSet_);
  }
  if (dataSet_->State() == dsCalcFields && fieldKind_ == fkData)
    DatabaseErrorFmt(msg::SFieldReadOnly, {DisplayName()}, dataSet_);
  // Key and filter values are search terms, not changes to the record, so a read-only field
  // accepts them; calculation must also be able to fill read-only fields.
  if (readOnly_ && dataSet_->State() != dsSetKey && dataSet_->State() != dsFilter &&
      dataSet_->State() != dsCalcFields)
    DatabaseErrorFmt(msg::SFieldReadOnly, {DisplayName()}, dataSet_);
}

void TField::Validate(const void*) {
  if (OnValidate) OnValidate(*this);
}

// The handler runs before the value is stored, so an OnValidate that raises leaves the old value
// in place. A nullptr buffer stands for null.
void TField::SetData(const void* buffer) {
  CheckWritable();
  Validate(buffer);
  dataSet_->SetFieldData(this, buffer);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

// Ties the field to the engine's definition, taking its number and stored size. Without a
// definition a data field loses its number, which makes CanModify false; other kinds keep theirs.
void TField::Bind(const TFieldDef* def) {
  if (def) {
    fieldNo_ = def->FieldNo();
    boundSize_ = def->Size();
  } else {
    if (fieldKind_ == fkData) fieldNo_ = 0;
    boundSize_ = 0;
  }
}

bool TField::IsNull() const { return !GetData(nullptr); }

// Clearing is a normal write: it passes the same state and read-only checks and OnValidate.
void TField::Clear() { SetData(nullptr); }

// Must not return: the getters below have no return statement after calling it.
void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(msg::SFieldAccessError, {DisplayName(), typeName}, dataSet_);
}

// The base class refuses every conversion, and field classes override the ones they support. The
// large integer pair is the exception: it goes through the Integer versions.
AnsiString TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const AnsiString&) { AccessError("String"); }
int TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int) { AccessError("Integer"); }
std::int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(std::int64_t v) {
  // Tested before the cast, which would otherwise drop the high bits silently.
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Largeint");
  SetAsInteger(static_cast<int>(v));
}
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Variant TField::AsVariant() const { AccessError("Variant"); }
void TField::SetAsVariant(const Variant& v) {
  // Null is accepted even by a class that has no Variant conversion, as clearing needs none.
  if (v.IsNullOrEmpty()) Clear();
  else AccessError("Variant");
}

// Returns true when the text was blank and the field is already cleared, so the caller must stop
// there. Otherwise trimmed holds the text to convert.
bool TField::ClearIfBlank(const AnsiString& text, AnsiString& trimmed) {
  trimmed = Trimmed(text);
  if (!trimmed.empty()) return false;
  Clear();
  return true;
}

void TField::SetText(const AnsiString& text) {
  // A handler replaces the conversion entirely; it has to store the value itself.
  if (OnSetText) OnSetText(*this, text);
  else SetAsString(text);
}

// A handler's text is used as it is, even when left empty; GetText is then not called.
AnsiString TField::GetTextWithEvent(bool displayText) const {
  if (OnGetText) {
    AnsiString t;
    OnGetText(const_cast<TField&>(*this), t, displayText);
    return t;
  }
  return GetText(displayText);
}

// Makes a zeroed buffer for the widest of the native size, the engine's size and the declared
// size, with room for a terminator. With a native size of 8, bound size 30 and declared size 20 it
// has 32 bytes. The engine's size counts because it may exceed Size, and GetData receives no
// length.
std::vector<char> TField::ValueBuffer() const {
  int n = std::max({DataSize(), boundSize_ + 1, size_ + 1, 8});
  return std::vector<char>(static_cast<std::size_t>(n) + 1, 0);
}

// ---- TStringField

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
  SetTransliterate(true);
}

bool TStringField::AcceptsDataType(TFieldType t) const {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
}

bool TStringField::GetValue(AnsiString& value) const {
  auto buf = ValueBuffer();
  if (!GetData(buf.data())) return false;
  // The last byte is the spare one from ValueBuffer. It is zeroed before Translate, which gets no
  // length, and again afterwards because the conversion is done in place.
  buf.back() = 0;
  if (Transliterate()) DataSet()->Translate(buf.data(), buf.data(), false);
  buf.back() = 0;
  // The text ends at the first zero byte, so the unused rest of the buffer is not part of it.
  value.assign(buf.data());
  return true;
}

AnsiString TStringField::AsString() const {
  AnsiString s;
  return GetValue(s) ? s : AnsiString();
}

void TStringField::SetAsString(const AnsiString& v) {
  // SetData tests this again; testing here raises for a wrong state before any conversion is done.
  CheckWritable();
  // Sized by the larger of the declared and the engine's size, since SetFieldData gets only a
  // pointer and no length.
  std::vector<char> buf(static_cast<std::size_t>(std::max(Size(), BoundSize())) + 2, 0);
  // Longer text is cut without an error: at Size 20, a text of 25 characters keeps its first 20.
  // Empty text is passed on as an empty string, not as null.
  std::size_t n = std::min(v.size(), static_cast<std::size_t>(Size()));
  std::memcpy(buf.data(), v.data(), n);
  if (Transliterate()) DataSet()->Translate(buf.data(), buf.data(), true);
  buf[static_cast<std::size_t>(Size())] = 0;
  SetData(buf.data());
}

int TStringField::AsInteger() const { return rtl::StrToInt(Trimmed(AsString())); }
void TStringField::SetAsInteger(int v) { SetAsString(rtl::IntToStr(v)); }
std::int64_t TStringField::AsLargeInt() const { return rtl::StrToInt64(Trimmed(AsString())); }
double TStringField::AsFloat() const { return static_cast<double>(rtl::StrToFloat(AsString())); }
void TStringField::SetAsFloat(double v) { SetAsString(rtl::FloatToStr(v)); }
bool TStringField::AsBoolean() const {
  AnsiString s = AsString();
  // Only the first character decides: "Yes" is true, while "1", a leading blank and null all give
  // false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}
void TStringField::SetAsBoolean(bool v) { SetAsString(v ? "T" : "F"); }
TDateTime TStringField::AsDateTime() const {
  TDateTime d;
  AnsiString s = AsString();
  if (!TryStrToDateTime(s, d)) throw EConvertError(Format(msg::SInvalidDateValue, {s, DisplayName()}));
  return d;
}
Variant TStringField::AsVariant() const {
  AnsiString s;
  // A null value stays distinct from an empty string here, unlike in AsString.
  return GetValue(s) ? Variant(std::move(s)) : Variant::Null();
}
void TStringField::SetAsVariant(const Variant& v) {
  if (v.IsNullOrEmpty()) Clear();
  else SetAsString(v.AsString());
}

// ---- TNumericField

TNumericField::TNumericField(TComponent* owner) : TField(owner) { SetAlignment(taRightJustify); }

void TNumericField::SetDisplayFormat(const AnsiString& f) {
  displayFormat_ = f;
  PropertyChanged(false);
}

void TNumericField::SetEditFormat(const AnsiString& f) {
  editFormat_ = f;
  PropertyChanged(false);
}

// ---- integer fields

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); }

bool TIntegerField::AcceptsDataType(TFieldType t) const {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

// Reads the 32-bit stored value and widens it. Smallint, word and large integer fields redefine
// GetValue and SetValue64 for their own stored width, while the conversions below work on 64 bits.
bool TIntegerField::GetValue(std::int64_t& v) const {
  std::int32_t x = 0;
  if (!GetNative(x)) return false;
  v = x;
  return true;
}

void TIntegerField::CheckRange(std::int64_t v, std::int64_t lo, std::int64_t hi) const {
  // Both limits zero means no limits. Otherwise both apply, so MaxValue 100 with MinValue 0 also
  // forbids negatives. They can only narrow the storage range: a smallint's -32768 to 32767
  // becomes 0 to 100.
  if (MinValue != 0 || MaxValue != 0) {
    lo = std::max(lo, MinValue);
    hi = std::min(hi, MaxValue);
  }
  if (v < lo || v > hi)
    DatabaseErrorFmt(msg::SFieldRangeError,
                     {rtl::IntToStr(v), DisplayName(), rtl::IntToStr(lo), rtl::IntToStr(hi)},
                     DataSet());
}

void TIntegerField::SetValue64(std::int64_t v) {
  // The check guarantees that the narrowing on the next line loses nothing.
  CheckRange(v, INT32_MIN, INT32_MAX);
  std::int32_t x = static_cast<std::int32_t>(v);
  SetData(&x);
}

AnsiString TIntegerField::AsString() const {
  std::int64_t v;
  return GetValue(v) ? rtl::IntToStr(v) : AnsiString();
}

AnsiString TIntegerField::GetText(bool displayText) const {
  std::int64_t v;
  if (!GetValue(v)) return AnsiString();
  // The edit format serves only text being edited; when it is empty the display format is used
  // there too.
  const AnsiString& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
  return fmt.empty() ? rtl::IntToStr(v) : rtl::FormatFloat(fmt, static_cast<long double>(v));
}

void TIntegerField::SetAsString(const AnsiString& v) {
  AnsiString t;
  // Blank text means null, not zero.
  if (ClearIfBlank(v, t)) return;
  std::int64_t x;
  if (!rtl::TryStrToInt64(t, x))
    throw EConvertError(Format(msg::SInvalidIntegerValue, {v, DisplayName()}));
  SetValue64(x);
}

int TIntegerField::AsInteger() const {
  std::int64_t v;
  if (!GetValue(v)) return 0;
  // Needed for the large integer field; the narrower stored types fit anyway.
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<int>(v);
}
void TIntegerField::SetAsInteger(int v) { SetValue64(v); }
std::int64_t TIntegerField::AsLargeInt() const {
  std::int64_t v;
  return GetValue(v) ? v : 0;
}
void TIntegerField::SetAsLargeInt(std::int64_t v) { SetValue64(v); }
double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }
void TIntegerField::SetAsFloat(double v) {
  // Casting a double outside the 64-bit range is undefined, so values beyond 9.2e18, just under
  // the limit of about 9.22e18, are refused first, along with NaN and infinity.
  if (!std::isfinite(v) || std::fabs(v) > 9.2e18)
    DatabaseErrorFmt(msg::SFieldRangeError, {rtl::FloatToStr(v), DisplayName(), "", ""}, DataSet());
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  // The narrower range of the field's own type is tested in SetValue64.
  SetValue64(static_cast<std::int64_t>(std::nearbyint(v)));
}
Variant TIntegerField::AsVariant() const {
  std::int64_t v;
  return GetValue(v) ? Variant(static_cast<long long>(v)) : Variant::Null();
}
void TIntegerField::SetAsVariant(const Variant& v) {
  if (v.IsNullOrEmpty()) Clear();
  else SetValue64(v.AsInt64());
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftSmallint); }
bool TSmallintField::GetValue(std::int64_t& v) const {
  std::int16_t x = 0;
  if (!GetNative(x)) return false;
  v = x;
  return true;
}
void TSmallintField::SetValue64(std::int64_t v) {
  // 40000 raises a range error here instead of wrapping to a negative number.
  CheckRange(v, INT16_MIN, INT16_MAX);
  std::int16_t x = static_cast<std::int16_t>(v);
  SetData(&x);
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftWord); }
bool TWordField::GetValue(std::int64_t& v) const {
  std::uint16_t x = 0;
  if (!GetNative(x)) return false;
  v = x;
  return true;
}
void TWordField::SetValue64(std::int64_t v) {
  // Negative numbers are refused, not wrapped: -1 would otherwise be stored as 65535.
  CheckRange(v, 0, UINT16_MAX);
  std::uint16_t x = static_cast<std::uint16_t>(v);
  SetData(&x);
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

TLargeintField::TLargeintField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftLargeint); }
bool TLargeintField::GetValue(std::int64_t& v) const { return GetNative(v); }
void TLargeintField::SetValue64(std::int64_t v) {
  // The full 64-bit range excludes nothing, so only MinValue and MaxValue can refuse a value here.
  CheckRange(v, INT64_MIN, INT64_MAX);
  SetData(&v);
}

// ---- float fields

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

bool TFloatField::AcceptsDataType(TFieldType t) const { return t == ftFloat || t == ftCurrency; }

void TFloatField::SetPrecision(int p) {
  // The upper bound is the number of decimal digits a double holds reliably.
  precision_ = std::clamp(p, 2, 15);
  PropertyChanged(false);
}

bool TFloatField::GetValue(double& v) const { return GetNative(v); }

void TFloatField::SetValueD(double v) {
  // As with integers, two zero limits mean unlimited, and setting one brings the other into force.
  if ((MinValue != 0 || MaxValue != 0) && (v < MinValue || v > MaxValue))
    DatabaseErrorFmt(msg::SFieldRangeError,
                     {rtl::FloatToStr(v), DisplayName(), rtl::FloatToStr(MinValue),
                      rtl::FloatToStr(MaxValue)},
                     DataSet());
  SetData(&v);
}

AnsiString TFloatField::AsString() const {
  double v;
  return GetValue(v) ? rtl::FloatToStr(v) : AnsiString();
}

// A format wins over everything else. Without one, a currency field shows two decimals and others
// use the general form with precision_ digits. AsString ignores all of these, so it can differ
// from the shown text.
AnsiString TFloatField::GetText(bool displayText) const {
  double v;
  if (!GetValue(v)) return AnsiString();
  const AnsiString& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
  if (!fmt.empty()) return rtl::FormatFloat(fmt, v);
  if (currency_) return rtl::FloatToStrF(v, rtl::ffFixed, precision_, 2);
  return rtl::FloatToStrF(v, rtl::ffGeneral, precision_, 0);
}

void TFloatField::SetAsString(const AnsiString& v) {
  AnsiString t;
  if (ClearIfBlank(v, t)) return;
  double d;
  if (!TextToFloat(t, d)) throw EConvertError(Format(msg::SInvalidFloatValue, {v, DisplayName()}));
  SetValueD(d);
}

int TFloatField::AsInteger() const {
  double v = AsFloat();
  // The unrounded value is tested, so 2147483647.4 is refused although it would round to a valid
  // integer.
  if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<int>(std::nearbyint(v));
}
void TFloatField::SetAsInteger(int v) { SetValueD(v); }
std::int64_t TFloatField::AsLargeInt() const {
  double v = AsFloat();
  if (!std::isfinite(v) || std::fabs(v) > 9.2e18) AccessError("Largeint");
  return static_cast<std::int64_t>(std::nearbyint(v));
}
void TFloatField::SetAsLargeInt(std::int64_t v) { SetValueD(static_cast<double>(v)); }
double TFloatField::AsFloat() const {
  double v;
  return GetValue(v) ? v : 0.0;
}
void TFloatField::SetAsFloat(double v) { SetValueD(v); }
Variant TFloatField::AsVariant() const {
  double v;
  return GetValue(v) ? Variant(v) : Variant::Null();
}
void TFloatField::SetAsVariant(const Variant& v) {
  if (v.IsNullOrEmpty()) Clear();
  else SetValueD(v.AsFloat());
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  SetCurrency(true);
}

TBCDField::TBCDField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftBCD);
  SetCurrency(true);
}
// The stored form is a 64-bit integer counting ten-thousandths: 12345 reads as 1.2345.
bool TBCDField::GetValue(double& v) const {
  std::int64_t x = 0;
  if (!GetNative(x)) return false;
  v = static_cast<double>(x) / 10000.0;
  return true;
}
void TBCDField::SetValueD(double v) {
  // Scaled by 10000 the limit becomes 9.2e18, which still fits 64 bits.
  if (!std::isfinite(v) || std::fabs(v) > 9.2e14)
    DatabaseErrorFmt(msg::SFieldRangeError, {rtl::FloatToStr(v), DisplayName(), "", ""}, DataSet());
  // Rounds to four decimals, halves away from zero: 1.23456 scales to 12345.6 and is stored as
  // 12346.
  std::int64_t x = std::llround(v * 10000.0);
  SetData(&x);
}

// ---- TBooleanField

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// Wide enough for the longer of the two display texts.
int TBooleanField::DefaultWidth() const {
  return static_cast<int>(std::max(trueText_.size(), falseText_.size()));
}

void TBooleanField::SetDisplayValues(const AnsiString& v) {
  auto semi = v.find(';');
  // "Yes;No" gives "Yes" and "No". Without a semicolon the whole text is the true text and the
  // false text is empty.
  trueText_ = v.substr(0, semi);
  falseText_ = semi == AnsiString::npos ? AnsiString() : v.substr(semi + 1);
  PropertyChanged(false);
}

bool TBooleanField::AsBoolean() const {
  std::int16_t x = 0;
  // Null reads as false; callers that must tell them apart ask IsNull first, as AsString and
  // AsVariant do.
  return GetNative(x) && x != 0;
}

void TBooleanField::SetAsBoolean(bool v) {
  std::int16_t x = v ? 1 : 0;
  SetData(&x);
}

AnsiString TBooleanField::AsString() const {
  if (IsNull()) return AnsiString();
  return AsBoolean() ? trueText_ : falseText_;
}

void TBooleanField::SetAsString(const AnsiString& v) {
  AnsiString t;
  if (ClearIfBlank(v, t)) return;
  t = AnsiUpperCase(t);
  AnsiString tt = AnsiUpperCase(trueText_), ft = AnsiUpperCase(falseText_);
  // An abbreviation counts when it fits only one of the texts: with "Yes;No", "ye" is true. With
  // "True;Try", "tr" fits both and raises. Blank input has already been handled, so an empty
  // prefix cannot match here.
  bool prefixTrue = !tt.empty() && tt.compare(0, t.size(), t) == 0;
  bool prefixFalse = !ft.empty() && ft.compare(0, t.size(), t) == 0;
  // The true side is tested first, and the single letters and digits work whatever the display
  // texts are.
  if (t == tt || (prefixTrue && !prefixFalse) || t == "T" || t == "Y" || t == "1") SetAsBoolean(true);
  else if (t == ft || (prefixFalse && !prefixTrue) || t == "F" || t == "N" || t == "0") SetAsBoolean(false);
  else throw EConvertError(Format(msg::SInvalidBoolValue, {v, DisplayName()}));
}

Variant TBooleanField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsBoolean());
}

void TBooleanField::SetAsVariant(const Variant& v) {
  if (v.IsNullOrEmpty()) Clear();
  else if (v.VarType() == varString) SetAsString(v.AsString());
  else SetAsBoolean(v.AsBoolean());
}

// ---- date and time fields

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }

bool TDateTimeField::AcceptsDataType(TFieldType t) const {
  return t == ftDate || t == ftTime || t == ftDateTime;
}

TDateTime TDateTimeField::AsDateTime() const {
  double v = 0;
  // Null gives 0, which is also a valid date value; use IsNull to tell them apart.
  return GetNative(v) ? v : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime v) { SetData(&v); }

AnsiString TDateTimeField::AsString() const {
  // Without this test a null would be formatted as the date for 0.
  if (IsNull()) return AnsiString();
  return FormatValue(AsDateTime());
}

void TDateTimeField::SetAsString(const AnsiString& v) {
  AnsiString t;
  if (ClearIfBlank(v, t)) return;
  TDateTime d;
  if (!TryStrToDateTime(t, d)) throw EConvertError(Format(msg::SInvalidDateValue, {v, DisplayName()}));
  SetAsDateTime(d);
}

Variant TDateTimeField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  // Kept as a date Variant, so the receiver does not take it for a plain number.
  return Variant::Date(AsDateTime());
}

void TDateTimeField::SetAsVariant(const Variant& v) {
  if (v.IsNullOrEmpty()) Clear();
  else SetAsDateTime(v.AsDateTime());
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

// ---- TBytesField

TBytesField::TBytesField(TComponent* owner) : TField(owner) {
  SetDataType(ftBytes);
  SetSize(16);
}

bool TBytesField::AcceptsDataType(TFieldType t) const { return t == ftBytes || t == ftVarBytes; }

AnsiString TBytesField::AsString() const {
  auto buf = ValueBuffer();
  if (!GetData(buf.data())) return AnsiString();
  // The length is given explicitly because the bytes may include zeros. The result has the full
  // field length even when fewer bytes were set.
  return AnsiString(buf.data(), static_cast<std::size_t>(std::max(BoundSize(), Size())));
}

void TBytesField::SetAsString(const AnsiString& v) {
  CheckWritable();
  auto buf = ValueBuffer();
  // Longer input is cut at Size; shorter input is padded by the zeroed buffer, so 4 bytes in a
  // field of 16 are followed by 12 zeros.
  std::memcpy(buf.data(), v.data(), std::min(v.size(), static_cast<std::size_t>(Size())));
  SetData(buf.data());
}

Variant TBytesField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TBytesField::SetAsVariant(const Variant& v) {
  if (v.IsNullOrEmpty()) Clear();
  else SetAsString(v.AsString());
}

// ---- blob fields

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }

bool TBlobField::AcceptsDataType(TFieldType t) const { return IsBlobType(t); }

// Copies the whole blob to the target's current position. A closed dataset, a missing blob stream
// or an empty blob writes nothing and raises no error, so the target just stays as it was.
void TBlobField::SaveToStream(TStream& s) const {
  if (!DataSet()) DatabaseErrorFmt(msg::SNoDataSet, {DisplayName()});
  if (DataSet()->State() == dsInactive) return;
  std::unique_ptr<TStream> blob(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
  if (!blob) return;
  blob->SetPosition(0);
  std::int64_t n = blob->Size();
  if (n > 0) s.CopyFrom(*blob, n);
}

void TBlobField::LoadFromStream(TStream& s) {
  // Blob content does not pass through SetData, so the write check has to be made here.
  CheckWritable();
  std::unique_ptr<TStream> blob(DataSet()->CreateBlobStream(this, bmWrite));
  if (!blob) return;
  // The source is read from its beginning, wherever its position was.
  s.SetPosition(0);
  std::int64_t n = s.Size();
  if (n > 0) blob->CopyFrom(s, n);
  // Set only after the copy succeeded; an exception on the way leaves the flag unchanged.
  modified_ = true;
}

AnsiString TBlobField::AsString() const {
  TMemoryStream m;
  SaveToStream(m);
  // Built with an explicit length, so zero bytes in the blob survive. A blob with nothing to copy
  // gives an empty string.
  return AnsiString(m.Memory(), static_cast<std::size_t>(m.Size()));
}

void TBlobField::SetAsString(const AnsiString& v) {
  TMemoryStream m;
  m.WriteBuffer(v.data(), static_cast<std::int64_t>(v.size()));
  LoadFromStream(m);
}

Variant TBlobField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TBlobField::SetAsVariant(const Variant& v) {
  if (v.IsNullOrEmpty()) Clear();
  else SetAsString(v.AsString());
}

// Shows a marker instead of the content: capitals mean there is data, mixed case means null.
AnsiString TBlobField::GetText(bool) const { return IsNull() ? "(Blob)" : "(BLOB)"; }

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) {
  SetBlobType(ftMemo);
  SetTransliterate(true);
}

AnsiString TMemoField::GetText(bool) const { return IsNull() ? "(Memo)" : "(MEMO)"; }

// ---- factory

TField* CreateFieldOfType(TFieldType t, TComponent* owner) {
  // Returns nullptr for a type without a field class and leaves the error to the caller, which
  // knows the field's name.
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid:
      return new TStringField(owner);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftFloat: return new TFloatField(owner);
    case ftCurrency: return new TCurrencyField(owner);
    case ftBCD: return new TBCDField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: return new TDateTimeField(owner);
    case ftBytes: case ftVarBytes: return new TBytesField(owner);
    case ftMemo: case ftFmtMemo: case ftOraClob: {
      auto* f = new TMemoField(owner);
      // The constructor has set ftMemo; the exact type is put in afterwards so that it is not
      // lost.
      f->SetBlobType(t);
      return f;
    }
    case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
    case ftOraBlob: {
      auto* f = new TBlobField(owner);
      f->SetBlobType(t);
      return f;
    }
    default:
      return nullptr;
  }
}

TField* TFieldDef::CreateField(TDataSet* dataSet) {
  TDataSet* target = dataSet ? dataSet : DataSet();
  TField* f = CreateFieldOfType(DataType(), target);
  if (!f) DatabaseErrorFmt(msg::SUnknownFieldType, {Name()}, target);
  try {
    // Only string and byte fields take their length from the definition; for the other classes it
    // is not passed on.
    if (dynamic_cast<TStringField*>(f) || dynamic_cast<TBytesField*>(f)) f->SetSize(Size());
    f->SetFieldName(Name());
    f->SetRequired(Required());
    f->SetReadOnly((Attributes() & faReadonly) != 0);
    // Attached last, once fully set up, as SetFieldName and SetSize refuse to work on an open
    // dataset's field. The field number is not set here; Bind supplies it.
    if (target) f->SetDataSet(target);
  } catch (...) {
    // SetDataSet raises when the target is open; the new field would leak without this.
    delete f;
    throw;
  }
  return f;
}

// ---- TFields

TFields::~TFields() { Clear(); }

TField* TFields::Fields(int i) const {
  if (i < 0 || i >= Count()) DatabaseError(msg::SFieldIndexError, dataSet_);
  return list_[static_cast<std::size_t>(i)];
}

TField* TFields::FindField(std::string_view name) const {
  for (TField* f : list_)
    if (SameName(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(msg::SFieldNotFound, {name}, dataSet_);
  return f;
}

// Unbound data fields have number 0, so only numbers from 1 up identify an engine field.
TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* f : list_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* f) const {
  auto it = std::find(list_.begin(), list_.end(), f);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// The list owns its fields. Each one is unlinked from the list and the dataset before its
// deletion, so the field's destructor does not call Remove on the list being emptied.
void TFields::Clear() {
  while (!list_.empty()) {
    TField* f = list_.back();
    list_.pop_back();
    f->dataSet_ = nullptr;
    delete f;
  }
}

// Does not test for duplicates or set the field's dataset; TField::SetDataSet sees to both.
void TFields::Add(TField* f) { list_.push_back(f); }

void TFields::Remove(TField* f) {
  auto it = std::find(list_.begin(), list_.end(), f);
  // A field that is not in the list is ignored.
  if (it != list_.end()) list_.erase(it);
}

}  // namespace db
