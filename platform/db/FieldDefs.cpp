// Field definitions and the case-insensitive name comparison of the data-access layer.
#include "db/FieldDefs.h"

namespace db {

namespace {
// Upper-cases one Windows-1251 byte without asking the system locale. ASCII letters and the block
// from 0xE0 lie 32 above their capitals, so 0xE9 becomes 0xC9; the other letters have no common
// distance and are listed singly. The argument must be unsigned, as a negative char would miss
// every test here.
unsigned char UpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0) return static_cast<unsigned char>(c - 32);  // а..я
  switch (c) {
    case 0xB8: return 0xA8;  // ё
    case 0xA2: return 0xA1;  // ў
    case 0xB3: return 0xB2;  // і
    case 0xB4: return 0xA5;  // ґ
    case 0xBA: return 0xAA;  // є
    case 0xBF: return 0xAF;  // ї
    case 0xBC: return 0xA3;  // ј
    case 0xBE: return 0xBD;  // ѕ
    case 0x9A: return 0x8A;  // љ
    case 0x9C: return 0x8C;  // њ
    case 0x9D: return 0x8D;  // ќ
    case 0x9E: return 0x8E;  // ћ
    case 0x9F: return 0x8F;  // џ
    case 0x90: return 0x80;  // ђ
    case 0x83: return 0x81;  // ѓ
    default: return c;
  }
}
}  // namespace

char AnsiUpperChar(char c) { return static_cast<char>(UpperByte(static_cast<unsigned char>(c))); }

// Each byte maps to one byte, so the length stays the same.
AnsiString AnsiUpperCase(std::string_view s) {
  AnsiString r(s);
  for (auto& ch : r) ch = static_cast<char>(UpperByte(static_cast<unsigned char>(ch)));
  return r;
}

bool SameName(std::string_view a, std::string_view b) {
  // Folding keeps lengths, so texts of different length cannot match; the test also keeps b[i] in
  // range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperByte(static_cast<unsigned char>(a[i])) != UpperByte(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// ---- TFieldDef

TFieldDef::TFieldDef(TCollection* owner) : TCollectionItem(owner) {}

TFieldDef::TFieldDef(TFieldDefs* owner, const AnsiString& name, TFieldType dataType, int size,
                     bool required, int fieldNo)
    : TCollectionItem(owner), name_(name), dataType_(dataType), size_(size), fieldNo_(fieldNo) {
  // The name is taken unchecked here; TFieldDefs::Add refuses an empty one before it gets this
  // far.
  if (required) attributes_ |= faRequired;
}

TFieldDef::~TFieldDef() = default;

// The other constructor accepts any collection, so the cast is checked and gives nullptr for one
// that is not a TFieldDefs.
TFieldDefs* TFieldDef::Owner() const { return dynamic_cast<TFieldDefs*>(Collection()); }

TDataSet* TFieldDef::DataSet() const {
  auto* defs = Owner();
  return defs ? defs->DataSet() : nullptr;
}

// Reports a changed property to the collection. SetFieldNo and SetInternalCalcField do not come
// through here, so they change the definition silently.
void TFieldDef::Changed() { TCollectionItem::Changed(false); }

void TFieldDef::SetName(const AnsiString& n) {
  name_ = n;
  Changed();
}
void TFieldDef::SetDataType(TFieldType t) {
  dataType_ = t;
  Changed();
}
void TFieldDef::SetSize(int s) {
  size_ = s;
  Changed();
}
void TFieldDef::SetPrecision(int p) {
  precision_ = p;
  Changed();
}
void TFieldDef::SetAttributes(TFieldAttributes a) {
  attributes_ = a;
  Changed();
}
void TFieldDef::SetRequired(bool r) {
  // Only the faRequired bit changes; the other attributes are kept, and SetAttributes reports the
  // change.
  SetAttributes(r ? (attributes_ | faRequired) : (attributes_ & ~faRequired));
}

TFieldDefs& TFieldDef::ChildDefs() {
  // The child list is made on first use and has no dataset, so DataSet() of a child definition is
  // nullptr and CreateField on it needs a dataset argument to attach the field.
  if (!childDefs_) childDefs_ = std::make_unique<TFieldDefs>(nullptr);
  return *childDefs_;
}

// Asks without creating the list, which ChildDefs() would do.
bool TFieldDef::HasChildDefs() const { return childDefs_ && childDefs_->Count() > 0; }

void TFieldDef::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TFieldDef*>(source);
  if (!src) {
    TCollectionItem::Assign(source);
    return;
  }
  // The members are copied directly inside one update bracket instead of through setters that each
  // report a change. The field number is copied as it stands, not recomputed for the new place.
  if (Collection()) Collection()->BeginUpdate();
  name_ = src->name_;
  dataType_ = src->dataType_;
  size_ = src->size_;
  precision_ = src->precision_;
  attributes_ = src->attributes_;
  fieldNo_ = src->fieldNo_;
  internalCalc_ = src->internalCalc_;
  if (src->HasChildDefs()) ChildDefs().Assign(src->childDefs_.get());
  else if (childDefs_) childDefs_->Clear();
  if (Collection()) Collection()->EndUpdate();
}

// ---- TFieldDefs

TFieldDefs::TFieldDefs(TDataSet* owner) : TCollection(nullptr), dataSet_(owner) {}

void TFieldDefs::Add(const AnsiString& name, TFieldType dataType, int size, bool required) {
  // Raised before BeginUpdate, so the bracket stays balanced.
  if (name.empty()) DatabaseError(msg::SFieldNameMissing);
  BeginUpdate();
  // Count() is evaluated before the item joins the collection, hence the + 1: with two definitions
  // present the new one gets number 3.
  new TFieldDef(this, name, dataType, size, required, Count() + 1);
  EndUpdate();
}

TFieldDef* TFieldDefs::AddFieldDef() {
  auto* def = static_cast<TFieldDef*>(TCollection::Add());
  // Here the item is already in the collection, so Count() itself is its 1-based number. The name
  // is still empty and is left to the caller.
  def->SetFieldNo(Count());
  return def;
}

TFieldDef* TFieldDefs::Items(int index) const { return static_cast<TFieldDef*>(GetItem(index)); }

// Add does not refuse duplicates; of several equal names the lowest index wins.
int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(Items(i)->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::FindDef(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  TFieldDef* d = FindDef(name);
  // The error call raises, so callers get a usable pointer without testing it.
  if (!d) DatabaseErrorFmt(msg::SFieldNotFound, {name});
  return d;
}

void TFieldDefs::GetItemNames(std::vector<AnsiString>& names) const {
  names.clear();
  for (int i = 0; i < Count(); ++i) names.push_back(Items(i)->Name());
}


}  // namespace db
