// Field objects: the typed view of one column of a dataset's current record. A field reads
// and writes its value through the dataset's GetFieldData/SetFieldData in the native layout
// of its data type (below); text, number and variant conversions live here.
//
// Native value layouts (what GetFieldData fills and SetFieldData reads):
//   ftString                  zero-terminated text (the engine's field size + 1 bytes)
//   ftSmallint                int16        ftWord      uint16
//   ftInteger, ftAutoInc      int32        ftLargeint  int64
//   ftBoolean                 int16, 1 true / 0 false (any non-zero is true)
//   ftFloat, ftCurrency       double       ftBCD       int64, value x 10000
//   ftDate, ftTime, ftDateTime double: days since 30.12.1899, fraction = time of day
//   ftBytes                   Size raw bytes
//   blobs (ftBlob, ftMemo...) no buffer: values travel through CreateBlobStream
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "db/DBTypes.h"
#include "db/Variant.h"

namespace db {

class TDataSet;
class TField;
class TFieldDef;

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

using TFieldNotifyEvent = std::function<void(TField&)>;
using TFieldGetTextEvent = std::function<void(TField&, AnsiString& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField&, const AnsiString& text)>;

// One column. Created by the application (persistent field objects, bound by name when the
// dataset opens) or by the dataset from its field definitions (default field objects).
// SetDataSet adds the field to the dataset's Fields, which then owns (deletes) it.
class TField : public TComponent {
 public:
  explicit TField(TComponent* owner = nullptr);
  ~TField() override;
  const char* ClassName() const override { return "TField"; }

  // ---- identity and binding
  const AnsiString& FieldName() const { return fieldName_; }
  void SetFieldName(const AnsiString& name);
  AnsiString DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const AnsiString& l) { displayLabel_ = l; }
  AnsiString DisplayName() const { return DisplayLabel(); }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind k);
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  // 1-based number of the bound data field; <= 0 for calculated and lookup fields.
  int FieldNo() const { return fieldNo_; }
  // Offset of a calculated field's value within the calculated-field area of a buffer.
  int Offset() const { return offset_; }
  // Place in the dataset's Fields, -1 when attached to none.
  int Index() const;
  TDataSet* DataSet() const { return dataSet_; }
  // Moves the field into dataset's Fields (nullptr: out of any). Not while that dataset is open.
  void SetDataSet(TDataSet* dataSet);
  // Size: characters of a string field, bytes of a bytes field, 0 for other kinds.
  int Size() const { return size_; }
  virtual void SetSize(int size);
  // Bytes of the native value (the buffer GetData fills).
  virtual int DataSize() const { return 0; }
  // Size of the field definition this field is bound to (0 while unbound).
  int BoundSize() const { return boundSize_; }
  bool IsBlob() const;

  // ---- settings
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int w);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool v) { transliterate_ = v; }
  // Whether the value can be written now: not read-only, a data field (or internal
  // calculated), the dataset open and modifiable.
  bool CanModify() const;

  // ---- values of the dataset's current record
  bool IsNull() const;
  void Clear();
  virtual AnsiString AsString() const;
  virtual void SetAsString(const AnsiString& v);
  virtual int AsInteger() const;
  virtual void SetAsInteger(int v);
  virtual std::int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t v);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double v);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool v);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime v);
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& v);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& v) { SetAsVariant(v); }
  // Text for editing (OnGetText with displayText false) and for showing (DisplayText).
  AnsiString Text() const { return GetTextWithEvent(false); }
  void SetText(const AnsiString& text);
  AnsiString DisplayText() const { return GetTextWithEvent(true); }

  // Raw access in the native layout; GetData(nullptr) only tells whether there is a value.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  // Checks OnValidate before a write.
  void Validate(const void* buffer);

  // ---- events
  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // ---- framework internals (used by TDataSet)
  // Called by the dataset at open/close; bound to def (nullptr at close).
  virtual void Bind(const TFieldDef* def);
  void SetFieldNo(int n) { fieldNo_ = n; }
  void SetOffset(int o) { offset_ = o; }
  // Fires OnChange (the dataset's field-change event calls it).
  void Change();
  // Whether a field of this class can show a column of that data type (same base kind).
  virtual bool AcceptsDataType(TFieldType t) const { return t == dataType_; }

 protected:
  void SetDataType(TFieldType t) { dataType_ = t; }
  virtual int DefaultWidth() const { return 10; }
  virtual AnsiString GetText(bool displayText) const { return AsString(); }
  // A text of blanks only clears the field (true); otherwise trimmed is the text without
  // leading and trailing blanks.
  bool ClearIfBlank(const AnsiString& text, AnsiString& trimmed);
  // Checks before a write: a dataset, a write state, not read-only.
  void CheckWritable() const;
  [[noreturn]] void AccessError(const char* typeName) const;
  // Buffer large enough for this field's native value (string: the bound size + 1).
  std::vector<char> ValueBuffer() const;
  // Reads a fixed-size native value; false when the field is null.
  template <class T>
  bool GetNative(T& value) const {
    auto buf = ValueBuffer();
    if (!GetData(buf.data())) return false;
    std::memcpy(&value, buf.data(), sizeof value);
    return true;
  }
  void PropertyChanged(bool layout);

 private:
  AnsiString GetTextWithEvent(bool displayText) const;
  friend class TDataSet;
  friend class TFields;
  AnsiString fieldName_;
  AnsiString displayLabel_;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  TDataSet* dataSet_ = nullptr;
  int fieldNo_ = 0;
  int offset_ = 0;
  int size_ = 0;
  int boundSize_ = 0;
  int displayWidth_ = 0;
  TAlignment alignment_ = taLeftJustify;
  bool readOnly_ = false;
  bool visible_ = true;
  bool required_ = false;
  bool transliterate_ = false;
};

// Text column (ftString; also ftFixedChar, ftWideString). Writing cuts the text to Size
// characters; reading gives what the dataset holds, up to its own field length.
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TStringField"; }
  int DataSize() const override { return Size() + 1; }
  AnsiString AsString() const override;
  void SetAsString(const AnsiString& v) override;
  int AsInteger() const override;
  void SetAsInteger(int v) override;
  std::int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool v) override;
  TDateTime AsDateTime() const override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  bool AcceptsDataType(TFieldType t) const override;
  // The raw text without transliteration; false when null.
  bool GetValue(AnsiString& value) const;

 protected:
  int DefaultWidth() const override { return Size(); }
};

// Base of the number columns: right-aligned, DisplayFormat and EditFormat patterns.
class TNumericField : public TField {
 public:
  explicit TNumericField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TNumericField"; }
  const AnsiString& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const AnsiString& f);
  const AnsiString& EditFormat() const { return editFormat_; }
  void SetEditFormat(const AnsiString& f);

 private:
  AnsiString displayFormat_;
  AnsiString editFormat_;
};

// Integer columns. Values outside MinValue..MaxValue (when either is set) are refused with
// "%s is not a valid value for field '%s'. The allowed range is %s to %s".
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TIntegerField"; }
  int DataSize() const override { return 4; }
  AnsiString AsString() const override;
  void SetAsString(const AnsiString& v) override;
  int AsInteger() const override;
  void SetAsInteger(int v) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t v) override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  bool AcceptsDataType(TFieldType t) const override;
  std::int64_t MinValue = 0;
  std::int64_t MaxValue = 0;

 protected:
  int DefaultWidth() const override { return 11; }
  AnsiString GetText(bool displayText) const override;
  // Reads/writes the native value widened to 64 bits; false when null.
  virtual bool GetValue(std::int64_t& v) const;
  virtual void SetValue64(std::int64_t v);
  void CheckRange(std::int64_t v, std::int64_t lo, std::int64_t hi) const;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TSmallintField"; }
  int DataSize() const override { return 2; }

 protected:
  int DefaultWidth() const override { return 6; }
  bool GetValue(std::int64_t& v) const override;
  void SetValue64(std::int64_t v) override;
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TWordField"; }
  int DataSize() const override { return 2; }

 protected:
  int DefaultWidth() const override { return 6; }
  bool GetValue(std::int64_t& v) const override;
  void SetValue64(std::int64_t v) override;
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TLargeintField"; }
  int DataSize() const override { return 8; }

 protected:
  int DefaultWidth() const override { return 15; }
  bool GetValue(std::int64_t& v) const override;
  void SetValue64(std::int64_t v) override;
};

// Float columns: shown with DisplayFormat (FormatFloat, the locale's decimal separator) or,
// without one, in the general form of Precision (15) significant digits.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TFloatField"; }
  int DataSize() const override { return 8; }
  AnsiString AsString() const override;
  void SetAsString(const AnsiString& v) override;
  int AsInteger() const override;
  void SetAsInteger(int v) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t v) override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  bool AcceptsDataType(TFieldType t) const override;
  int Precision() const { return precision_; }
  void SetPrecision(int p);
  bool Currency() const { return currency_; }
  void SetCurrency(bool c) { currency_ = c; }
  double MinValue = 0;
  double MaxValue = 0;

 protected:
  int DefaultWidth() const override { return precision_ + 1; }
  AnsiString GetText(bool displayText) const override;
  virtual bool GetValue(double& v) const;
  virtual void SetValueD(double v);

 private:
  int precision_ = 15;
  bool currency_ = false;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TCurrencyField"; }
};

// 'Y' values: 8 bytes, the value times 10000 as a signed integer.
class TBCDField : public TFloatField {
 public:
  explicit TBCDField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TBCDField"; }
  bool AcceptsDataType(TFieldType t) const override { return t == ftBCD; }

 protected:
  bool GetValue(double& v) const override;
  void SetValueD(double v) override;
};

// Logical columns; texts "True"/"False" (DisplayValues "T;F" style may replace them).
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TBooleanField"; }
  int DataSize() const override { return 2; }
  AnsiString AsString() const override;
  void SetAsString(const AnsiString& v) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool v) override;
  int AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int v) override { SetAsBoolean(v != 0); }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  // "True;False" by default: the texts for true and false.
  void SetDisplayValues(const AnsiString& v);

 protected:
  int DefaultWidth() const override;

 private:
  AnsiString trueText_ = "True";
  AnsiString falseText_ = "False";
};

// Date and date-time columns (value: TDateTime).
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TDateTimeField"; }
  int DataSize() const override { return 8; }
  AnsiString AsString() const override;
  void SetAsString(const AnsiString& v) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime v) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double v) override { SetAsDateTime(v); }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  bool AcceptsDataType(TFieldType t) const override;

 protected:
  int DefaultWidth() const override { return 18; }
  virtual AnsiString FormatValue(TDateTime d) const { return DateTimeToStr(d); }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TDateField"; }

 protected:
  int DefaultWidth() const override { return 10; }
  AnsiString FormatValue(TDateTime d) const override { return DateToStr(d); }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TTimeField"; }

 protected:
  int DefaultWidth() const override { return 8; }
  AnsiString FormatValue(TDateTime d) const override { return TimeToStr(d); }
};

// Fixed raw bytes (ftBytes); AsString gives the bytes.
class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TBytesField"; }
  int DataSize() const override { return Size(); }
  AnsiString AsString() const override;
  void SetAsString(const AnsiString& v) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  bool AcceptsDataType(TFieldType t) const override;
};

// Binary large objects, read and written whole through the dataset's CreateBlobStream.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TBlobField"; }
  AnsiString AsString() const override;
  void SetAsString(const AnsiString& v) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  bool AcceptsDataType(TFieldType t) const override;
  // Sets the blob kind (ftBlob, ftGraphic, ftDBaseOle...), for default field objects.
  void SetBlobType(TFieldType t) { SetDataType(t); }
  void LoadFromStream(TStream& s);
  void SaveToStream(TStream& s) const;
  bool Modified() const { return modified_; }
  void SetModified(bool m) { modified_ = m; }

 protected:
  AnsiString GetText(bool displayText) const override;

 private:
  bool modified_ = false;
};

// Text blob; transliterated by default.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner = nullptr);
  const char* ClassName() const override { return "TMemoField"; }

 protected:
  AnsiString GetText(bool displayText) const override;
};

// Makes the field object whose class shows that data type; nullptr for a type without one.
TField* CreateFieldOfType(TFieldType t, TComponent* owner);

// The dataset's list of field objects, in order. Owns the fields it holds.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  ~TFields();
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;
  int Count() const { return static_cast<int>(list_.size()); }
  TField* operator[](int i) const { return Fields(i); }
  // Raises EDatabaseError "Field index out of range" outside 0..Count-1.
  TField* Fields(int i) const;
  TField* FindField(std::string_view name) const;
  // As FindField; raises "Field '%s' not found" (with the dataset's name) when none.
  TField* FieldByName(std::string_view name) const;
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* f) const;
  // Deletes every field object.
  void Clear();
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  friend class TField;
  void Add(TField* f);
  void Remove(TField* f);
  TDataSet* dataSet_;
  std::vector<TField*> list_;
};

}  // namespace db
