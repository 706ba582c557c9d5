// TIndexFile: the index layer as the table file sees it. The table file opens the production
// index (".mdx") and index files opened by name through this class and drives their keys from
// its record operations (append, edit, delete, recall, restructure, pack).
// The key file formats are not built yet: Open marks every index file unusable (ForceClose),
// so the table file drops it and goes on without index, and every record hook does nothing.
// Invariant: an index file that is not open holds no tags; the record hooks only ever run on
// an open file that did not mark itself unusable.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dbf/Dbf_common.h"
#include "dbf/Dbf_pgfile.h"
#include "rtl/AnsiString.h"

namespace dbf {

class TDbfFile;

// Options of an index tag or index file (a set of bits).
enum TIndexOption : unsigned {
  ixPrimary = 1u << 0,
  ixUnique = 1u << 1,
  ixDescending = 1u << 2,
  ixCaseInsensitive = 1u << 3,
  ixExpression = 1u << 4,
  ixNonMaintained = 1u << 5,
};
using TIndexOptions = unsigned;

// Which tags a key operation updates: every tag of the file, or the selected one only.
enum TIndexUpdateMode : std::uint8_t { umAll, umCurrent };

// A locale the index's sort order needs is missing on this system; the handler chooses.
enum TLocaleError : std::uint8_t { leNone, leUnknown, leTableIndexMismatch, leNotAvailable };
enum TLocaleSolution : std::uint8_t { lsNotOpen, lsNoEdit, lsBinary };
using TDbfLocaleErrorEvent = std::function<void(TLocaleError& Error, TLocaleSolution& Solution)>;

class TIndexFile : public TPagedFile {
 public:
  // An index file of the table `dbfFile` (its owner; not owned here).
  explicit TIndexFile(TDbfFile* dbfFile);
  ~TIndexFile() override;
  TIndexFile(const TIndexFile&) = delete;
  TIndexFile& operator=(const TIndexFile&) = delete;

  TDbfFile* DbfFile() const { return dbfFile_; }

  // Settings, given before Open.
  int CodePage() const { return codePage_; }
  void SetCodePage(int codePage) { codePage_ = codePage; }
  const TDbfLocaleErrorEvent& OnLocaleError() const { return onLocaleError_; }
  void SetOnLocaleError(TDbfLocaleErrorEvent handler) { onLocaleError_ = std::move(handler); }

  // Opens the index file. An open file that cannot be used (unknown format, damaged, a
  // locale the handler refuses) sets ForceClose; the table file then frees it. An index file
  // that is open already is left alone.
  virtual void Open();
  virtual void Close();
  bool ForceClose() const { return forceClose_; }

  // ---- tags ------------------------------------------------------------------------------------
  // Names of the tags the file holds (an index file of its own holds one).
  virtual void GetIndexNames(std::vector<AnsiString>& names) const;
  // Position of a tag (names compared without regard to case); -1 when it holds none.
  virtual int IndexOf(const AnsiString& tagName) const;
  // Creates a tag (an index file of its own: its single index) for the key expression.
  virtual void CreateIndex(const AnsiString& expression, const AnsiString& tagName,
                           TIndexOptions options);
  // Removes a tag from the file.
  virtual void DeleteIndex(const AnsiString& tagName);
  // Key expression and options of a tag, for a restructure to recreate it; false when the
  // file holds no such tag.
  virtual bool GetIndexInfo(const AnsiString& tagName, AnsiString& expression,
                            TIndexOptions& options) const;
  // The selected tag ("" = none) and the update mode of the key operations.
  virtual void SetIndexName(const AnsiString& tagName);
  virtual AnsiString IndexName() const;
  virtual TIndexUpdateMode UpdateMode() const;
  virtual void SetUpdateMode(TIndexUpdateMode mode);
  // Empties the selected tag (ClearIndex) or every tag (Clear).
  virtual void ClearIndex();
  virtual void Clear();

  // ---- record hooks ------------------------------------------------------------------------
  // True when the record's key would break a unique tag; the text of the key is left in
  // `keyText` and the tag's name in `tagName` for the message.
  virtual bool CheckKeyViolation(const std::uint8_t* record, AnsiString& tagName,
                                 AnsiString& keyText);
  // Inserts / removes the keys of record `recNo`; false when a write of the index failed.
  virtual bool Insert(int recNo, const std::uint8_t* record);
  virtual void Delete(int recNo, const std::uint8_t* record);
  // Moves the keys of record `recNo` from the before-image to the new record.
  virtual void Update(int recNo, const std::uint8_t* prevRecord, const std::uint8_t* newRecord);
  // The record was marked deleted / undeleted (tags that leave deleted records out).
  virtual void RecordDeleted(int recNo, const std::uint8_t* record);
  virtual void RecordRecalled(int recNo, const std::uint8_t* record);

  // ---- maintenance ----------------------------------------------------------------------------
  void Flush() override;
  virtual void RepageFile();
  virtual void CompactFile();

 protected:
  void SetForceClose(bool value) { forceClose_ = value; }

 private:
  TDbfFile* dbfFile_;
  int codePage_ = 0;
  TDbfLocaleErrorEvent onLocaleError_;
  bool forceClose_ = false;
  TIndexUpdateMode updateMode_ = umAll;
  AnsiString indexName_;
};

}  // namespace dbf
