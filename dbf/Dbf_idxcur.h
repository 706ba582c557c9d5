// TIndexCursor: the dataset's cursor in key order. It walks the selected tag of one index file
// (Dbf_idxfile.h): the positions are the tag's entries inside its key range, and the physical
// record number is the record of the entry the cursor stands on. It also turns the caller's
// search and range values into keys of that tag.
#pragma once

#include "db/Variant.h"
#include "dbf/Dbf_cursor.h"
#include "dbf/Dbf_idxfile.h"

namespace dbf {

class TIndexCursor : public TVirtualCursor {
 public:
  // Walks the tag that `indexFile` has selected (the file is not owned).
  explicit TIndexCursor(TIndexFile* indexFile);

  TIndexFile* IndexFile() const { return indexFile_; }

  int GetPhysicalRecNo() override;
  int GetSequentialRecNo() override;
  int GetSequentialRecordCount() override;
  // Moves to the entry of that record; before the first entry when the record is not in the
  // tag's range.
  void SetPhysicalRecNo(int RecNo) override;
  void SetSequentialRecNo(int RecNo) override;
  bool Next() override;
  bool Prev() override;
  void First() override;
  void Last() override;

  // A key of the selected tag made from a value (text, number, date as YYYYMMDD for a text key,
  // boolean as T/F), written into keyBuffer (kKeyBufferSize = 101 bytes); returns keyBuffer,
  // or nullptr when no tag is selected.
  char* VariantToBuffer(const db::Variant& key, char* keyBuffer);
  // The same for a user's text key (padded with blanks; a number for a numeric key).
  char* CheckUserKey(const char* key, char* keyBuffer);

 private:
  TIndexFile* indexFile_;
};

}  // namespace dbf
