// TIndexCursor: key-order positions over the selected tag of an index file.
#include "dbf/Dbf_idxcur.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "db/DB.h"
#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_idxkeys.h"

namespace dbf {

// Nothing here stores a position: each call asks the file for its selected tag and works on that
// tag's own position. A tag selected later in the file therefore takes effect at the next call,
// and cursors over the same file move together.
TIndexCursor::TIndexCursor(TIndexFile* indexFile) : TVirtualCursor(indexFile), indexFile_(indexFile) {}

int TIndexCursor::GetPhysicalRecNo() {
  const TIndexTag* t = indexFile_->CurrentTag();
  return t ? t->PhysicalRecNo() : 0;
}

int TIndexCursor::GetSequentialRecNo() {
  const TIndexTag* t = indexFile_->CurrentTag();
  return t ? t->SequentialRecNo() : 0;
}

int TIndexCursor::GetSequentialRecordCount() {
  const TIndexTag* t = indexFile_->CurrentTag();
  return t ? t->SequentialRecordCount() : 0;
}

void TIndexCursor::SetPhysicalRecNo(int RecNo) {
  TIndexTag* t = indexFile_->CurrentTag();
  if (!t) return;
  TDbfFile* table = indexFile_->DbfFile();
  // The record's key as it is on disk finds its entry at once; a record that cannot be read
  // is looked for by number alone.
  if (table && RecNo >= 1 && table->IsRecordPresent(RecNo) && table->GetRecordSize() > 0) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(table->GetRecordSize()));
    // Only a full read may supply the key. A short read would leave part of the buffer unfilled
    // and give a wrong key, so it falls through to the search by number.
    if (table->ReadRecord(RecNo, record.data()) == table->GetRecordSize()) {
      char key[kKeyBufferSize];
      t->ExtractKey(*table, record.data(), key);
      t->SetPhysicalRecNo(RecNo, key);
      return;
    }
  }
  t->SetPhysicalRecNo(RecNo, nullptr);
}

void TIndexCursor::SetSequentialRecNo(int RecNo) {
  if (TIndexTag* t = indexFile_->CurrentTag()) t->SetSequentialRecNo(RecNo);
}

bool TIndexCursor::Next() {
  TIndexTag* t = indexFile_->CurrentTag();
  return t && t->Next();
}

bool TIndexCursor::Prev() {
  TIndexTag* t = indexFile_->CurrentTag();
  return t && t->Prev();
}

void TIndexCursor::First() {
  if (TIndexTag* t = indexFile_->CurrentTag()) t->First();
}

void TIndexCursor::Last() {
  if (TIndexTag* t = indexFile_->CurrentTag()) t->Last();
}

// With no tag selected it returns nullptr and leaves keyBuffer untouched, so a caller must not use
// the buffer then.
char* TIndexCursor::VariantToBuffer(const db::Variant& key, char* keyBuffer) {
  const TIndexTag* t = indexFile_->CurrentTag();
  if (!t) return nullptr;
  char* prepared = nullptr;
  if (t->KeyType() == ikFloat) {
    double v = 0;
    try {
      // An empty or null value keeps v at 0, so on a numeric tag it yields the same key as the
      // number 0.
      if (!key.IsNullOrEmpty()) v = key.AsFloat();
    } catch (const rtl::Exception&) {
      v = 0;  // a text that is no number
    }
    prepared = indexFile_->PrepareKey(&v, etFloat);
  } else {
    AnsiString text;
    if (key.VarType() == db::varDate) {
      int y = 0, m = 0, d = 0;
      db::DecodeDate(key.AsDateTime(), y, m, d);
      char date[16];
      // Zero padding gives every part a fixed width, which makes the text order of the keys the
      // order of the days.
      std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
      text = date;
    } else if (key.VarType() == db::varBoolean) {
      text = key.AsBoolean() ? "T" : "F";
    } else if (!key.IsNullOrEmpty()) {
      text = key.AsString();
    }
    prepared = indexFile_->PrepareKey(text.c_str(), etString);
  }
  // PrepareKey returns the file's shared buffer, which the next key overwrites, hence the copy. It
  // is nullptr only without a selected tag, which was ruled out above.
  std::memcpy(keyBuffer, prepared, kKeyBufferSize);
  return keyBuffer;
}

char* TIndexCursor::CheckUserKey(const char* key, char* keyBuffer) {
  const TIndexTag* t = indexFile_->CurrentTag();
  if (!t) return nullptr;
  // A numeric tag needs the text parsed first, so it takes the path above: "12" becomes the number
  // 12, "abc" becomes 0.
  if (t->KeyType() == ikFloat) return VariantToBuffer(db::Variant(AnsiString(key ? key : "")), keyBuffer);
  std::memcpy(keyBuffer, indexFile_->PrepareKey(key ? key : "", etString), kKeyBufferSize);
  return keyBuffer;
}

}  // namespace dbf
