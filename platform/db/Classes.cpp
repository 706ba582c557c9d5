// Class-library parts: Format, persistent assignment, collections and memory streams.
#include "db/Classes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/DBTypes.h"

namespace db {

// Renders message text from typed arguments, reports failed assignments between persistent
// objects, keeps the two-way link between a collection and its items, and moves bytes through
// streams. Format reads each argument through the conversions below, so a number can be printed by
// a conversion of another numeric kind. Items enter and leave a collection through InsertItem and
// RemoveItem, which keep the item's back pointer and the collection's list in step. Change reports
// pass through an update counter, so a batch between BeginUpdate and EndUpdate ends in one Update
// call. The stream helpers rest on Read, Write and Seek, and the memory stream supplies these over
// a byte vector.
long long FormatArg::asInt() const {
  switch (kind_) {
    case kInt: return int_;
    case kUInt: return static_cast<long long>(uint_);
    case kFloat: return static_cast<long long>(float_);
    default: return 0;
  }
}

// A negative integer wraps modulo 2^64, so -1 printed with %x gives sixteen F digits. A text
// argument yields 0.
unsigned long long FormatArg::asUInt() const {
  switch (kind_) {
    case kInt: return static_cast<unsigned long long>(int_);
    case kUInt: return uint_;
    case kFloat: return static_cast<unsigned long long>(float_);
    default: return 0;
  }
}

double FormatArg::asFloat() const {
  switch (kind_) {
    case kInt: return static_cast<double>(int_);
    case kUInt: return static_cast<double>(uint_);
    case kFloat: return float_;
    default: return 0;
  }
}

// Arguments are taken strictly in order, one for each conversion, including an unknown one; "%%"
// takes none. A numeric conversion with no argument left prints zero, while %s prints empty text.
AnsiString Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  AnsiString out;
  auto it = args.begin();
  std::size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // flags, width, precision: copied into the form of a printf conversion
    std::string form = "%";
    while (i < fmt.size() && (fmt[i] == '-' || fmt[i] == '0')) form += fmt[i++];
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') form += fmt[i++];
    if (i < fmt.size() && fmt[i] == '.') {
      form += fmt[i++];
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') form += fmt[i++];
    }
    // A conversion cut off by the end of the text, such as a trailing "%5", is dropped without
    // output.
    if (i >= fmt.size()) break;
    char conv = fmt[i++];
    const FormatArg* a = it != args.end() ? &*it++ : nullptr;
    // Holds one numeric conversion; snprintf cuts longer output to fit. Texts go straight to out
    // and so have no such limit.
    char buf[512];
    switch (conv) {
      case 's': {
        std::string s = a ? (a->kind() == FormatArg::kText ? a->text()
                                                           : Format("%d", {a->asInt()}))
                          : std::string();
        form += 's';
        std::snprintf(buf, sizeof buf, form.c_str(), "");
        // width/precision for text are applied by hand to keep long texts whole
        std::size_t width = 0;
        bool left = form.find('-') != std::string::npos;
        // Collects the width digits up to the dot or the closing 's'. For "%-12.3s" the form is
        // "%-12.3s", width becomes 12 and left is true; a leading 0 flag adds nothing to the
        // number.
        for (std::size_t k = 1; k < form.size() && form[k] != '.' && form[k] != 's'; ++k)
          if (form[k] >= '0' && form[k] <= '9') width = width * 10 + std::size_t(form[k] - '0');
        auto dot = form.find('.');
        if (dot != std::string::npos) {
          // Precision is a maximum length in bytes, applied before padding: "abcdef" with "%5.3s"
          // becomes "abc" and then two spaces followed by "abc".
          std::size_t prec = std::strtoul(form.c_str() + dot + 1, nullptr, 10);
          if (s.size() > prec) s.resize(prec);
        }
        if (s.size() < width) {
          if (left) s.append(width - s.size(), ' ');
          else s.insert(0, width - s.size(), ' ');
        }
        out += s;
        continue;
      }
      case 'd':
        // The arguments are widened to long long, so the length modifier has to be added or
        // snprintf would read the wrong type.
        form += "lld";
        std::snprintf(buf, sizeof buf, form.c_str(), a ? a->asInt() : 0LL);
        break;
      case 'u':
        form += "llu";
        std::snprintf(buf, sizeof buf, form.c_str(), a ? a->asUInt() : 0ULL);
        break;
      case 'x':
      case 'X':  // hexadecimal digits are upper case, as the class library writes them
        form += "llX";
        std::snprintf(buf, sizeof buf, form.c_str(), a ? a->asUInt() : 0ULL);
        break;
      case 'f':
      case 'g':
      case 'e':
        form += conv;
        std::snprintf(buf, sizeof buf, form.c_str(), a ? a->asFloat() : 0.0);
        break;
      default:
        // An unknown conversion is written back as '%' and its letter; flags, width and precision
        // are lost.
        buf[0] = '%';
        buf[1] = conv;
        buf[2] = 0;
        break;
    }
    out += buf;
  }
  return out;
}

// ---- TPersistent

void TPersistent::Assign(const TPersistent* source) {
  // Double dispatch: a class that does not recognise the source ends here, and the source gets its
  // chance to write itself into this object through AssignTo.
  if (source) {
    source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  // AssignError throws, so the line after it is reached only for a null dest. The call is made on
  // dest so that the message names this class as the source and dest's class as the target.
  if (dest) dest->AssignError(this);
  throw EConvertError(Format(msg::SAssignError, {"nil", ClassName()}));
}

void TPersistent::AssignError(const TPersistent* source) const {
  throw EConvertError(Format(msg::SAssignError, {source ? source->ClassName() : "nil", ClassName()}));
}

// ---- TCollectionItem

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// Unlinking here lets a plain delete of an item keep the collection's list correct. Descendant
// parts are already destroyed when Notify receives the item.
TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this);
}

// Moving to another collection gives the item a new ID from that collection, because InsertItem
// numbers every arrival. Passing null only detaches it, and the caller then has to delete it.
void TCollectionItem::SetCollection(TCollection* c) {
  if (c == collection_) return;
  if (collection_) collection_->RemoveItem(this);
  if (c) c->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  auto& v = collection_->items_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

void TCollectionItem::SetIndex(int i) {
  int cur = Index();
  if (cur < 0 || i == cur) return;
  auto& v = collection_->items_;
  // Out-of-range targets are clamped to the ends instead of raising an error.
  if (i < 0) i = 0;
  if (i >= static_cast<int>(v.size())) i = static_cast<int>(v.size()) - 1;
  // The target counts places after the removal: moving B in A,B,C,D to 3 gives A,C,D first and
  // then A,C,D,B.
  v.erase(v.begin() + cur);
  v.insert(v.begin() + i, this);
  Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

void TCollectionItem::Changed(bool allItems) {
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

// ---- TCollection

TCollection::~TCollection() {
  clearing_ = true;
  for (auto* item : items_) {
    // Cutting the back pointer first keeps the item's destructor from calling RemoveItem, which
    // would erase from the vector while this loop walks it.
    item->collection_ = nullptr;
    delete item;
  }
  items_.clear();
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  // IDs only count up and are not reused after a removal, so an ID keeps naming the same item when
  // the order changes.
  item->id_ = nextId_++;
  Notify(item, true);
}

void TCollection::RemoveItem(TCollectionItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) {
    // Notify runs while the item is still in the list, so a handler can still ask for its Index.
    Notify(item, false);
    items_.erase(it);
  }
  item->collection_ = nullptr;
  if (!clearing_) Changed();
}

TCollectionItem* TCollection::Add() {
  TCollectionItem* item = CreateItem();
  // The default CreateItem attaches the item through its constructor; this covers a descendant
  // that returns an unattached one.
  if (item->collection_ != this) item->SetCollection(this);
  Changed();
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  // The item is appended and then moved, so outside BeginUpdate there can be two Update calls, the
  // first with the item still at the end.
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

TCollectionItem* TCollection::GetItem(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(msg::SListIndexError, {index}));
  return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (auto* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

// The item's destructor takes it out of the list; an index out of range raises before anything is
// deleted.
void TCollection::Delete(int index) { delete GetItem(index); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  // Each delete shrinks items_ through RemoveItem, which is what ends the loop. The flag
  // suppresses the change report per item, and EndUpdate sends one for the whole.
  clearing_ = true;
  while (!items_.empty()) delete items_.back();
  clearing_ = false;
  EndUpdate();
}

void TCollection::Exchange(int a, int b) {
  // Called only for their range checks, so a bad index raises before the swap.
  GetItem(a);
  GetItem(b);
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
  Changed();
}

void TCollection::EndUpdate() {
  // Calls may nest; only the one that brings the counter to zero lets Changed reach Update.
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TCollection*>(source);
  if (!src) {
    // A null source or one that is no collection goes the general way, which ends in an error
    // unless the source can write itself here.
    TPersistent::Assign(source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    for (auto* item : src->items_) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- streams

std::int64_t TStream::Size() const {
  auto* self = const_cast<TStream*>(this);
  // The size is found by seeking to the end, so the position is saved and put back.
  std::int64_t pos = self->Seek(0, soCurrent);
  std::int64_t size = self->Seek(0, soEnd);
  self->Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // Read is called once, and a short count is treated as failure even if more bytes could follow
  // later.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError(msg::SStreamRead);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError(msg::SStreamWrite);
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::int64_t done = 0;
  char buf[8192];
  while (done < count) {
    // Works in blocks: 20000 bytes are copied as 8192, 8192 and 3616. If a block fails, the
    // earlier ones stay written.
    std::int64_t n = std::min<std::int64_t>(count - done, sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    done += n;
  }
  return done;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || pos_ >= Size()) return 0;
  std::int64_t n = std::min(count, Size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // Grows only when the write passes the end. After a Seek beyond the end, the gap is filled with
  // zero bytes by resize.
  if (pos_ + count > Size()) data_.resize(static_cast<std::size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
  std::int64_t p = base + offset;
  // A position before the start becomes 0, but one past the end is kept: Read then returns 0 and
  // Write extends the data.
  if (p < 0) p = 0;
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) size = 0;
  data_.resize(static_cast<std::size_t>(size));
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& s) {
  s.SetPosition(0);
  std::int64_t n = s.Size();
  // The size is set first so that data_ has room for the read. The position is reset afterwards,
  // so reading starts at the first byte.
  SetSize(n);
  if (n) s.ReadBuffer(data_.data(), n);
  pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream& s) const {
  // Writes at the target's current position and leaves this stream's own position alone.
  if (!data_.empty()) s.WriteBuffer(data_.data(), Size());
}

}  // namespace db
