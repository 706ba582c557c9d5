// Type mapping and size rules of the table's field definitions.
#include "dbf/Dbf_fields.h"

#include <algorithm>
#include <cstring>

#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_str.h"

namespace dbf {

using namespace db;

TDbfFieldDef::TDbfFieldDef(TCollection* collection) : TCollectionItem(collection) {}

TDbfFieldDef::~TDbfFieldDef() { FreeBuffers(); }

// A definition outside a TDbfFieldDefs yields xUnknown, which takes the branches for neither
// xBaseVII nor xFoxPro: an ftInteger then becomes 'N' with size 9, an ftDateTime 'T' with size 14.
TXBaseVersion TDbfFieldDef::GetDbfVersion() const {
  auto* defs = dynamic_cast<TDbfFieldDefs*>(Collection());
  return defs ? defs->DbfVersion : xUnknown;
}

bool TDbfFieldDef::UseFloatFields() const {
  auto* defs = dynamic_cast<TDbfFieldDefs*>(Collection());
  return defs && defs->UseFloatFields;
}

bool TDbfFieldDef::IsBlob() const {
  return NativeFieldType == 'B' || NativeFieldType == 'G' || NativeFieldType == 'M';
}

// The letter must be derived first, because CheckSizePrecision picks its rule by NativeFieldType.
// An unsupported type raises out of VCLToNative before any size is touched.
void TDbfFieldDef::SetFieldType(TFieldType type) {
  FieldType = type;
  VCLToNative();
  CheckSizePrecision();
  FieldLen = 0;  // a changed definition no longer describes the stored field
}

// NativeToVCL reads Size and Precision as they stand, so for 'N' and 'F' both must be set
// beforehand. With size 12, precision 0 and no float fields, 'n' becomes 'N', the type ftLargeint,
// and the size is then raised to 18.
void TDbfFieldDef::SetNativeFieldType(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  NativeFieldType = letter;
  NativeToVCL();
  CheckSizePrecision();
  FieldLen = 0;  // a changed definition no longer describes the stored field
}

// The field type is not chosen again here, so a type of fixed width overrides the request:
// SetSize(5) on an ftInteger stored as 'N' ends at 9.
void TDbfFieldDef::SetSize(int size) {
  Size = size;
  CheckSizePrecision();
  FieldLen = 0;  // a changed definition no longer describes the stored field
}

void TDbfFieldDef::SetPrecision(int precision) {
  Precision = precision;
  CheckSizePrecision();
  FieldLen = 0;  // a changed definition no longer describes the stored field
}

void TDbfFieldDef::NativeToVCL() {
  // The cast lets the 0x91 case match where char is signed; there the letter would otherwise
  // compare as -111.
  switch (static_cast<unsigned char>(NativeFieldType)) {
    case '+': FieldType = ftAutoInc; break;
    case '0': FieldType = ftBytes; break;
    case '@': FieldType = ftDateTime; break;
    case 'B': FieldType = ftBlob; break;
    case 'C': FieldType = ftString; break;
    case 'D': FieldType = ftDate; break;
    case 'F':
    case 'N':
      // The order of the tests decides: any decimals give a float, and up to 4 characters give
      // ftSmallint even when float fields are wanted. Without that option, size 9 gives ftInteger,
      // whose largest text 999999999 fits 32 bits, and size 10 gives ftLargeint.
      if (Precision != 0)
        FieldType = ftFloat;
      else if (Size <= 4)
        FieldType = ftSmallint;
      else if (UseFloatFields())
        FieldType = ftFloat;
      else if (Size <= 9)
        FieldType = ftInteger;
      else
        FieldType = ftLargeint;
      break;
    case 'G': FieldType = ftDBaseOle; break;
    case 'I': FieldType = ftInteger; break;
    case 'L': FieldType = ftBoolean; break;
    case 'M': FieldType = ftMemo; break;
    case 'O': FieldType = ftFloat; break;
    case 'T': FieldType = ftDateTime; break;
    case 'Y': FieldType = (DbfGlobals == nullptr || DbfGlobals->CurrencyAsBCD) ? ftBCD : ftCurrency; break;
    case 0x91: FieldType = ftString; break;
    default:
      NativeFieldType = 0;
      FieldType = ftUnknown;
      break;
  }
}

void TDbfFieldDef::VCLToNative() {
  const TXBaseVersion version = GetDbfVersion();
  // Zero marks "no letter found". Types missing from the switch, and currency or BCD outside
  // FoxPro, leave it at zero and end in the exception below.
  NativeFieldType = 0;
  switch (FieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString: NativeFieldType = 'C'; break;
    case ftSmallint:
    case ftWord:
    case ftFloat:
    case ftLargeint: NativeFieldType = 'N'; break;
    case ftInteger: NativeFieldType = version == xBaseVII ? 'I' : 'N'; break;
    case ftBoolean: NativeFieldType = 'L'; break;
    case ftCurrency:
    case ftBCD: NativeFieldType = version == xFoxPro ? 'Y' : 0; break;
    case ftDate: NativeFieldType = 'D'; break;
    case ftDateTime: NativeFieldType = version == xBaseVII ? '@' : 'T'; break;
    case ftAutoInc: NativeFieldType = '+'; break;
    case ftBlob: NativeFieldType = 'B'; break;
    case ftMemo: NativeFieldType = 'M'; break;
    case ftDBaseOle: NativeFieldType = 'G'; break;
    default: break;
  }
  if (NativeFieldType == 0)
    throw EDbfError(Format(STRING_INVALID_VCL_FIELD_TYPE, {GetDisplayName(), static_cast<int>(FieldType)}));
}

// Needs the letter already set, since the date-time size depends on 'T'. Types not listed, such as
// strings, keep the size they came with.
void TDbfFieldDef::SetDefaultSize() {
  const TXBaseVersion version = GetDbfVersion();
  FieldLen = 0;
  switch (FieldType) {
    case ftSmallint:
    case ftWord: Size = 4; Precision = 0; break;
    case ftInteger: Size = version == xBaseVII ? 4 : 9; Precision = 0; break;
    case ftFloat: Size = 18; Precision = 9; break;
    case ftCurrency:
    case ftBCD: Size = 8; Precision = 4; break;
    case ftDate:
    case ftDateTime: Size = (NativeFieldType == 'T' && version != xFoxPro) ? 14 : 8; Precision = 0; break;
    case ftLargeint: Size = 18; Precision = 0; break;
    default: break;
  }
}

void TDbfFieldDef::CheckSizePrecision() {
  switch (static_cast<unsigned char>(NativeFieldType)) {
    case '+':
    case 'I': Size = 4; Precision = 0; break;
    case '@':
    case 'O': Size = 8; Precision = 0; break;
    case 'B':
    case 'G':
    case 'M': Size = 10; Precision = 0; break;
    case 'C': Size = std::clamp(Size, 0, 65534); Precision = 0; break;
    case 'D': Size = 8; Precision = 0; break;
    case 'F':
    case 'N':
      if (FieldType == ftSmallint) {
        Size = 4; Precision = 0;
      } else if (FieldType == ftInteger) {
        Size = 9; Precision = 0;
      } else if (FieldType == ftLargeint) {
        Size = 18; Precision = 0;
      } else {
        // Size is clamped first so that Size - 2 cannot be negative; the two characters leave room
        // for a digit and the decimal point. Size 10 with precision 9 gives precision 8.
        Size = std::clamp(Size, 2, 20);
        if (Precision > Size - 2) Precision = Size - 2;
        if (Precision < 0) Precision = 0;
      }
      break;
    case 'L': Size = 1; Precision = 0; break;
    case 'T': Size = GetDbfVersion() == xFoxPro ? 8 : 14; Precision = 0; break;
    case 'Y': Size = 8; Precision = 4; break;
    default: break;
  }
}

// The three values share one zeroed block that DefaultBuf owns; for size 10, MinBuf starts at byte
// 10 and MaxBuf at byte 20. An unchanged size keeps the contents, and a size of zero or less
// leaves no buffers.
void TDbfFieldDef::AllocBuffers() {
  if (BufSize == Size) return;
  FreeBuffers();
  if (Size <= 0) return;
  DefaultBuf = new std::uint8_t[3 * static_cast<std::size_t>(Size)]();
  MinBuf = DefaultBuf + Size;
  MaxBuf = MinBuf + Size;
  // Set last, so a failed allocation leaves BufSize at 0 with null pointers.
  BufSize = Size;
}

void TDbfFieldDef::FreeBuffers() {
  if (DefaultBuf) {
    std::uint8_t* block = DefaultBuf;
    DefaultBuf = MinBuf = MaxBuf = nullptr;
    // MinBuf and MaxBuf point into this block and must not be freed themselves.
    delete[] block;
  }
  BufSize = 0;
}

// Members are copied directly because the setters would zero FieldLen and derive type and size
// again. The owning collection is not copied, so GetDbfVersion keeps answering for the target's
// table.
void TDbfFieldDef::Assign(const TPersistent* source) {
  if (auto* src = dynamic_cast<const TDbfFieldDef*>(source)) {
    if (src == this) return;
    FieldName = src->FieldName;
    FieldType = src->FieldType;
    NativeFieldType = src->NativeFieldType;
    Size = src->Size;
    Precision = src->Precision;
    Required = src->Required;
    IsLockField = src->IsLockField;
    HasDefault = src->HasDefault;
    HasMin = src->HasMin;
    HasMax = src->HasMax;
    Offset = src->Offset;
    FieldLen = src->FieldLen;
    NextAutoInc = src->NextAutoInc;
    // Remembers the position in the source collection, or -1 when the source belongs to none.
    SourceIndex = src->Collection() ? src->Index() : -1;
    AllocBuffers();
    if (src->DefaultBuf && DefaultBuf) {
      // The setters change Size without reallocating, so the source's buffers may be shorter than
      // its Size. With BufSize 10 and Size 20, just 10 bytes of each value are copied.
      const auto n = static_cast<std::size_t>(std::min(Size, src->BufSize));
      std::memcpy(DefaultBuf, src->DefaultBuf, n);
      std::memcpy(MinBuf, src->MinBuf, n);
      std::memcpy(MaxBuf, src->MaxBuf, n);
    }
    return;
  }
  if (auto* def = dynamic_cast<const TFieldDef*>(source)) {
    AssignDb(def);
    return;
  }
  TCollectionItem::Assign(source);
}

// The letter comes first, then the size that depends on it, then buffers of that size. The letter
// follows this item's own collection: an ftInteger becomes 'I' with size 4 under xBaseVII,
// otherwise 'N' with size 9. Offset and FieldLen are zero because no stored field is described
// yet.
void TDbfFieldDef::AssignDb(const TFieldDef* def) {
  FieldName = def->Name();
  FieldType = def->DataType();
  Size = def->Size();
  Precision = def->Precision();
  Required = def->Required();
  SourceIndex = def->Collection() ? def->Index() : -1;
  IsLockField = false;
  VCLToNative();
  SetDefaultSize();
  AllocBuffers();
  HasDefault = HasMin = HasMax = false;
  Offset = 0;
  FieldLen = 0;
  NextAutoInc = 0;
}

void TDbfFieldDef::AssignTo(TPersistent* dest) const {
  if (auto* def = dynamic_cast<TFieldDef*>(dest)) {
    def->SetAttributes(0);
    def->ChildDefs().Clear();
    def->SetDataType(FieldType);
    def->SetRequired(Required);
    def->SetSize(Size);
    def->SetName(FieldName);
    return;
  }
  TCollectionItem::AssignTo(dest);
}

// The item joins the collection first, so its type is mapped for that table version. The type
// precedes the size because the letter decides whether the size counts: a string keeps 30, while a
// boolean always ends at 1.
void TDbfFieldDefs::Add(const AnsiString& name, TFieldType type, int size, bool required) {
  TDbfFieldDef* def = AddFieldDef();
  def->FieldName = name;
  def->SetFieldType(type);
  def->SetSize(size);
  def->Required = required;
}

}  // namespace dbf
