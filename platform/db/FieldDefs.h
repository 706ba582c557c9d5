// Field definitions of a dataset: name, data type, size, precision and attributes of each
// field as the dataset's engine describes them (InternalInitFieldDefs) or as the
// application sets them before a table is created.
#pragma once

#include <memory>

#include "db/DBTypes.h"

namespace db {

class TDataSet;
class TField;
class TFieldDefs;

enum TFieldAttribute : unsigned {
  faHiddenCol = 1u << 0,
  faReadonly = 1u << 1,
  faRequired = 1u << 2,
  faLink = 1u << 3,
  faUnNamed = 1u << 4,
  faFixed = 1u << 5,
};
using TFieldAttributes = unsigned;

// One field definition. Its setters store the value as given (no engine rules here).
class TFieldDef : public TCollectionItem {
 public:
  explicit TFieldDef(TCollection* owner);
  // Also sets name, type, size, required and the field number (1-based place).
  TFieldDef(TFieldDefs* owner, const AnsiString& name, TFieldType dataType, int size,
            bool required, int fieldNo);
  ~TFieldDef() override;

  const char* ClassName() const override { return "TFieldDef"; }
  AnsiString GetDisplayName() const override { return name_; }
  void Assign(const TPersistent* source) override;

  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& n);
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType t);
  int Size() const { return size_; }
  void SetSize(int s);
  int Precision() const { return precision_; }
  void SetPrecision(int p);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes a);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool r);
  // 1-based field number: the place the engine gave the field.
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int n) { fieldNo_ = n; }
  bool InternalCalcField() const { return internalCalc_; }
  void SetInternalCalcField(bool v) { internalCalc_ = v; }

  // Child definitions (object fields); always empty for the engines of this program.
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const;

  TFieldDefs* Owner() const;
  // The dataset owning the collection, nullptr when none.
  TDataSet* DataSet() const;
  // Makes the field object of the class that matches DataType, named like this definition,
  // and attaches it to the dataset (nullptr: the owning dataset). Raises for a type without
  // a field class ("Field '%s' is of an unknown type").
  TField* CreateField(TDataSet* dataSet = nullptr);

 private:
  void Changed();
  AnsiString name_;
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_ = 0;
  int fieldNo_ = 0;
  bool internalCalc_ = false;
  std::unique_ptr<TFieldDefs> childDefs_;
};

// The ordered field definitions of one dataset. Names are compared without regard to
// letter case (ASCII and Windows-1251 Cyrillic letters).
class TFieldDefs : public TCollection {
 public:
  // owner: the dataset whose definitions these are (may be nullptr).
  explicit TFieldDefs(TDataSet* owner);
  const char* ClassName() const override { return "TFieldDefs"; }

  // Appends a definition; an empty name raises "Field name missing".
  void Add(const AnsiString& name, TFieldType dataType, int size = 0, bool required = false);
  TFieldDef* AddFieldDef();
  TFieldDef* Items(int index) const;
  TFieldDef* operator[](int index) const { return Items(index); }
  // -1 when no definition has that name.
  int IndexOf(std::string_view name) const;
  // The definition of that name; raises EDatabaseError "Field '%s' not found" when none.
  TFieldDef* Find(std::string_view name) const;
  // The definition of that name or nullptr.
  TFieldDef* FindDef(std::string_view name) const;
  void GetItemNames(std::vector<AnsiString>& names) const;

  TDataSet* DataSet() const { return dataSet_; }
  // False until built and when the dataset marks them out of date; Update rebuilds them
  // from the engine (TDataSet::InitFieldDefs) when out of date. A change made outside such
  // a rebuild is the application's: it calls the dataset's DefChanged.
  bool Updated() const { return updated_; }
  void SetUpdated(bool u) { updated_ = u; }
  void Update();

 protected:
  TCollectionItem* CreateItem() override { return new TFieldDef(this); }
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* dataSet_;
  bool updated_ = false;
  int internalUpdate_ = 0;  // > 0 while the dataset rebuilds the definitions
};

// Compares two names without regard to letter case (ASCII and Windows-1251 letters).
bool SameName(std::string_view a, std::string_view b);
// Upper-cases ASCII and Windows-1251 letters (one byte, or a whole text).
char AnsiUpperChar(char c);
AnsiString AnsiUpperCase(std::string_view s);

}  // namespace db
