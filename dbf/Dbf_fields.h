// Field definitions of a table in the file's own terms (name, type letter, length, decimals,
// place in the record) with the data-access type the dataset shows for each, the two-way
// mapping between type letters and TFieldType, and the size rules every definition obeys.
//
// Invariants: NativeFieldType is 0 or an upper-case letter (or the byte 0x91) that maps to
// FieldType; after any rule-running setter, Size and Precision lie within the limits of
// the letter. A definition read from or written to a file has FieldLen set to the length
// its descriptor stores: the field is the bytes [Offset, Offset + FieldLen) of the record.
// DefaultBuf, MinBuf and MaxBuf point into one owned allocation of 3 x BufSize bytes (all
// nullptr while BufSize is 0).
#pragma once

#include <cstdint>

#include "db/Classes.h"
#include "db/DBTypes.h"
#include "db/FieldDefs.h"
#include "dbf/Dbf_common.h"
#include "rtl/AnsiString.h"

namespace dbf {

class TDbfFieldDefs;

class TDbfFieldDef : public db::TCollectionItem {
 public:
  explicit TDbfFieldDef(db::TCollection* collection);
  ~TDbfFieldDef() override;

  const char* ClassName() const override { return "TDbfFieldDef"; }
  // From a TDbfFieldDef: a copy as it stands (no rule runs); from a db::TFieldDef: AssignDb;
  // otherwise the class library's "Cannot assign a %s to a %s".
  void Assign(const db::TPersistent* source) override;
  AnsiString GetDisplayName() const override { return FieldName; }
  // Takes name, type, size, precision and required from a data-access definition, then
  // the type letter and the default size of its type.
  void AssignDb(const db::TFieldDef* fieldDef);

  // Rule-running setters.
  void SetFieldType(db::TFieldType type);  // EDbfError when the type has no letter
  void SetNativeFieldType(char letter);
  void SetSize(int size);
  void SetPrecision(int precision);
  void SetDefaultSize();
  void CheckSizePrecision();

  db::TFieldType GetFieldType() const { return FieldType; }
  char GetNativeFieldType() const { return NativeFieldType; }
  int GetSize() const { return Size; }
  int GetPrecision() const { return Precision; }
  int GetBufSize() const { return BufSize; }
  // Bytes the field takes in the record: the length its descriptor stores. It can differ
  // from Size (which the type's rules adjust, e.g. N(3,0) is a smallint of Size 4), and
  // every read or write of the field's bytes keeps to it. 0 (a definition not laid out in
  // a file, or changed since by a rule-running setter) means Size. A table created from
  // definitions that still carry their stored lengths (a pack's copy) keeps them.
  int GetFieldLen() const { return FieldLen > 0 ? FieldLen : Size; }
  TXBaseVersion GetDbfVersion() const;
  bool IsBlob() const;

  void AllocBuffers();
  void FreeBuffers();

  // Plain fields.
  AnsiString FieldName;
  std::uint8_t* DefaultBuf = nullptr;
  std::uint8_t* MinBuf = nullptr;
  std::uint8_t* MaxBuf = nullptr;
  bool HasDefault = false;
  bool HasMin = false;
  bool HasMax = false;
  int SourceIndex = -1;  // definition of the old table a restructure copies from; -1 = new
  int Offset = 0;        // first byte in the record (the deletion flag is byte 0)
  int FieldLen = 0;      // stored length in the record (see GetFieldLen); 0 = Size
  std::uint32_t NextAutoInc = 0;
  bool Required = false;
  bool IsLockField = false;

 protected:
  // To a db::TFieldDef: its data type, required attribute, size and name (precision kept).
  void AssignTo(db::TPersistent* dest) const override;

 private:
  void NativeToVCL();
  void VCLToNative();
  bool UseFloatFields() const;

  db::TFieldType FieldType = db::ftUnknown;
  char NativeFieldType = 0;
  int Size = 0;
  int Precision = 0;
  int BufSize = 0;
};

class TDbfFieldDefs : public db::TCollection {
 public:
  explicit TDbfFieldDefs(db::TPersistent* owner = nullptr) : db::TCollection(owner) {}
  const char* ClassName() const override { return "TDbfFieldDefs"; }

  TDbfFieldDef* GetItem(int index) const { return static_cast<TDbfFieldDef*>(db::TCollection::GetItem(index)); }
  TDbfFieldDef* operator[](int index) const { return GetItem(index); }
  TDbfFieldDef* AddFieldDef() { return static_cast<TDbfFieldDef*>(db::TCollection::Add()); }
  void Add(const AnsiString& name, db::TFieldType type, int size, bool required);

  TXBaseVersion DbfVersion = xUnknown;
  bool UseFloatFields = false;

 protected:
  db::TCollectionItem* CreateItem() override { return new TDbfFieldDef(this); }
};

}  // namespace dbf
