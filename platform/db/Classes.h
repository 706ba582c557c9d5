// The class-library parts the data-access layer and the table engine build on: the exception
// base, persistent objects with Assign, components with a name, owned collections, streams,
// and Format for the messages (%s %d %u %x %X %f %g %e, with width and precision).
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/AnsiString.h"
#include "rtl/SysUtils.h"

namespace db {

// One argument of Format: a text or a number.
class FormatArg {
 public:
  enum Kind { kText, kInt, kUInt, kFloat };
  FormatArg(const char* s) : kind_(kText), text_(s ? s : "") {}
  FormatArg(std::string_view s) : kind_(kText), text_(s) {}
  FormatArg(const std::string& s) : kind_(kText), text_(s) {}
  FormatArg(char c) : kind_(kText), text_(1, c) {}
  FormatArg(int v) : kind_(kInt), int_(v) {}
  FormatArg(long v) : kind_(kInt), int_(v) {}
  FormatArg(long long v) : kind_(kInt), int_(v) {}
  FormatArg(unsigned v) : kind_(kUInt), uint_(v) {}
  FormatArg(unsigned long v) : kind_(kUInt), uint_(v) {}
  FormatArg(unsigned long long v) : kind_(kUInt), uint_(v) {}
  FormatArg(double v) : kind_(kFloat), float_(v) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  long long asInt() const;
  unsigned long long asUInt() const;
  double asFloat() const;

 private:
  Kind kind_;
  std::string text_;
  long long int_ = 0;
  unsigned long long uint_ = 0;
  double float_ = 0;
};

// Format with printf-like conversions: %s, %d, %u, %x (upper-case digits, as %X), %f, %g,
// %e and %%, with optional "-", width and ".precision". A missing argument is shown as empty text.
AnsiString Format(std::string_view fmt, std::initializer_list<FormatArg> args);

// The exception base, the silent abort and the conversion error are the run-time library's,
// so one catch of Exception sees every error of the program.
using Exception = rtl::Exception;
using EAbort = rtl::EAbort;
using EConvertError = rtl::EConvertError;
using rtl::Abort;

// An index outside a list or collection.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Stream read/write failures.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// An object that can copy itself from another (Assign) or into another (AssignTo).
// Assign falls back to the source's AssignTo; AssignTo fails with
// "Cannot assign a %s to a %s" when neither side knows the other.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual void Assign(const TPersistent* source);
  virtual const char* ClassName() const { return "TPersistent"; }
  virtual TPersistent* GetOwner() const { return nullptr; }

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  void AssignError(const TPersistent* source) const;
};

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
};

// A named object; its name is put before the text of the framework's messages.
// Owner does not free owned components here: whoever creates a component owns it.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {}
  const char* ClassName() const override { return "TComponent"; }
  const AnsiString& Name() const { return name_; }
  virtual void SetName(const AnsiString& n) { name_ = n; }
  TComponent* Owner() const { return owner_; }
  TPersistent* GetOwner() const override { return owner_; }
  unsigned ComponentState() const { return state_; }
  bool Designing() const { return (state_ & csDesigning) != 0; }
  bool Loading() const { return (state_ & csLoading) != 0; }
  bool Destroying() const { return (state_ & csDestroying) != 0; }
  void SetComponentState(unsigned s) { state_ = s; }
  std::intptr_t Tag = 0;

 protected:
  void SetDestroying() { state_ |= csDestroying; }

 private:
  TComponent* owner_;
  AnsiString name_;
  unsigned state_ = 0;
};

class TCollection;

// One item of a TCollection. Constructing an item with a collection appends it there;
// destroying it takes it out again. The collection deletes the items it still holds.
class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  const char* ClassName() const override { return "TCollectionItem"; }
  TCollection* Collection() const { return collection_; }
  void SetCollection(TCollection* c);
  // Place in the collection, -1 when in none.
  int Index() const;
  void SetIndex(int i);
  int ID() const { return id_; }
  virtual AnsiString GetDisplayName() const { return ClassName(); }
  TPersistent* GetOwner() const override;

 protected:
  // Tells the collection that this item changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

// An ordered list of owned items of one class. Descendants make their item class through
// CreateItem (called by Add). Update is called after every change outside BeginUpdate/EndUpdate.
class TCollection : public TPersistent {
 public:
  explicit TCollection(TPersistent* owner = nullptr) : owner_(owner) {}
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  const char* ClassName() const override { return "TCollection"; }
  TPersistent* GetOwner() const override { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  // The item at index; an index out of range raises EListError "List index out of bounds (%d)".
  TCollectionItem* GetItem(int index) const;
  TCollectionItem* Items(int index) const { return GetItem(index); }
  TCollectionItem* FindItemID(int id) const;
  void Delete(int index);
  void Clear();
  void Exchange(int a, int b);
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Copies another collection: Clear, then Add and Assign for each of its items.
  void Assign(const TPersistent* source) override;

 protected:
  // Makes one item of the collection's item class, attached to this collection.
  virtual TCollectionItem* CreateItem() { return new TCollectionItem(this); }
  // Called after a change (item nullptr: the whole collection).
  virtual void Update(TCollectionItem* item) {}
  virtual void Notify(TCollectionItem* item, bool added) {}
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  TPersistent* owner_;
  std::vector<TCollectionItem*> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
  bool clearing_ = false;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Byte stream with a position; Read/Write move it.
class TStream {
 public:
  virtual ~TStream() = default;
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size() const;
  virtual void SetSize(std::int64_t size) = 0;
  std::int64_t Position() const { return const_cast<TStream*>(this)->Seek(0, soCurrent); }
  void SetPosition(std::int64_t p) { Seek(p, soBeginning); }
  // Reads/writes exactly count bytes or raises EStreamError.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source (0: the whole source from its start); returns the bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// A stream held in memory; Memory() stays valid until the next size change.
class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;
  void Clear();
  char* Memory() { return data_.data(); }
  const char* Memory() const { return data_.data(); }
  void LoadFromStream(TStream& s);
  void SaveToStream(TStream& s) const;

 private:
  std::vector<char> data_;
  std::int64_t pos_ = 0;
};

}  // namespace db
