// TVirtualCursor: the dataset's position in a table and the moves every cursor offers. The
// positions are record numbers of the file: 1 to n, 0 before the first record, n + 1 after
// the last. TDbfCursor (physical order, Dbf_dbffile.h) and the index cursors derive from it.
#pragma once

#include <cstdint>

namespace dbf {

class TPagedFile;

class TVirtualCursor {
 public:
  // The cursor walks the records of `file` (not owned).
  explicit TVirtualCursor(TPagedFile* file) : File(file) {}
  virtual ~TVirtualCursor() = default;
  TVirtualCursor(const TVirtualCursor&) = delete;
  TVirtualCursor& operator=(const TVirtualCursor&) = delete;

  // The current record number in the file, and the position in the cursor's own order.
  virtual int GetPhysicalRecNo() = 0;
  virtual int GetSequentialRecNo() = 0;
  // Number of positions in the cursor's own order.
  virtual int GetSequentialRecordCount() = 0;
  virtual void SetPhysicalRecNo(int RecNo) = 0;
  virtual void SetSequentialRecNo(int RecNo) = 0;
  // One record on / back; true when the new position is a record.
  virtual bool Next() = 0;
  virtual bool Prev() = 0;
  // Before the first record / after the last.
  virtual void First() = 0;
  virtual void Last() = 0;

  // The file's record size; 0 without a file.
  int RecordSize() const;
  TPagedFile* GetFile() const { return File; }

 protected:
  TPagedFile* File;
};

}  // namespace dbf
