// TIndexFile: the index layer as the table file sees it. The table file opens the production
// index (".mdx", named tags) and index files opened by name (".ndx", one index) through this
// class and drives their keys from its record operations (append, edit, delete, recall,
// restructure, pack); the index cursor (Dbf_idxcur.h) walks the selected tag.
//
// File format (our own; little-endian):
//   0  8  signature "KLVINDX" 0x1A       28 4  entries length E
//   8  2  format version (1)             32 4  CRC-32 of the entries
//  10  1  kind: 'M' production, 'N' one  36 28 zero
//  11  1  dirty: 1 while the keys on disk may be behind the table
//  12  4  tag count                      64 C  catalog (tag definitions, Dbf_idxkeys.h)
//  16  4  table record count at save     64+C E entries (the keys of every tag)
//  20  4  catalog length C
//  24  4  CRC-32 of the catalog
// The keys live in memory while the file is open; the file is rewritten whole at Flush and
// Close. The first change after a save writes the dirty flag at once, so an index whose program
// ended before the save is rebuilt from the table at its next open, as is one whose record count
// or checksum does not match; in shared use the flag is never cleared, since other programs may
// change the table or the index meanwhile, so every open rebuilds. A file that does not start with the signature (another program's
// index) is never written: Open marks it unusable (ForceClose) without changing a byte.
//
// Invariants: an index file that is not open holds no tags; the record hooks only ever run on
// an open file that did not mark itself unusable; every tag's keys are sorted (Dbf_idxkeys.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbf/Dbf_common.h"
#include "dbf/Dbf_pgfile.h"
#include "dbf/Dbf_prscore.h"
#include "rtl/AnsiString.h"

namespace dbf {

class TDbfFile;
class TIndexTag;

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

// The most tags a production index holds.
inline constexpr int kMaxIndexTags = 47;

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

  // Opens the index file and reads its tags (rebuilding their keys from the table when the file
  // is behind it). A file that cannot be used (another format, damaged tag definitions, a key
  // field the table no longer has) sets ForceClose and stays untouched; the table file then
  // frees it. An index file that is open already is left alone.
  virtual void Open();
  // Saves pending changes and closes; the tags leave memory.
  virtual void Close();
  bool ForceClose() const { return forceClose_; }
  // A production index (".mdx": named tags) rather than an index file of its own.
  bool IsProduction() const;

  // ---- tags ------------------------------------------------------------------------------------
  // Names of the tags the file holds (an index file of its own holds one).
  virtual void GetIndexNames(std::vector<AnsiString>& names) const;
  // Position of a tag (names compared without regard to case); -1 when it holds none. An index
  // file of its own answers 0 for any name once it holds its index.
  virtual int IndexOf(const AnsiString& tagName) const;
  // Creates a tag (an index file of its own: its single index) for the key expression; a tag of
  // that name is replaced. EDbfError for an expression the layer cannot index, or for a 48th tag.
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
  // Moves the keys of record `recNo` from the before-image to the new record. EDbfError with
  // the key-violation message, and nothing changed, when the new key breaks a unique tag.
  virtual void Update(int recNo, const std::uint8_t* prevRecord, const std::uint8_t* newRecord);
  // The record was marked deleted / undeleted. Keys of deleted records stay (the dataset hides
  // the records; a pack rebuilds the keys), so these change nothing.
  virtual void RecordDeleted(int recNo, const std::uint8_t* record);
  virtual void RecordRecalled(int recNo, const std::uint8_t* record);

  // ---- maintenance ----------------------------------------------------------------------------
  // Writes pending changes (the whole file).
  void Flush() override;
  // Both rewrite the file from the keys in memory (the keys are always kept packed).
  virtual void RepageFile();
  virtual void CompactFile();
  // Rebuilds the keys of every tag from the table's records.
  void RebuildFromTable();

  // ---- the selected tag: keys, range and position (for the index cursor and the dataset) ----
  TIndexTag* CurrentTag() const;
  // Key length of the selected tag; 0 without one.
  int GetKeyLen() const;
  // etString or etFloat for the selected tag; etUnknown without one.
  TExpressionType GetKeyType() const;
  // The selected tag's key expression ("" without one).
  AnsiString GetExpression() const;
  void SetRange(const char* lowKey, const char* highKey);
  void CancelRange();
  // A range no key falls in.
  void SetEmptyRange();
  // Positions the selected tag (see TIndexTag::SearchKey); false when nothing was found.
  bool SearchKey(const char* key, TSearchKeyType type);
  // key compared with the key at the position: <0 before it, 0 equal, >0 after it.
  int MatchKey(const char* key) const;
  // The selected tag's key of a raw record, in a buffer of this file (kKeyBufferSize bytes,
  // NUL-terminated); nullptr without a selected tag.
  char* ExtractKeyFromBuffer(const std::uint8_t* record);
  // A key made from a value of type `type` (etString text, etFloat double, etBoolean bool), in
  // the same buffer; nullptr without a selected tag.
  char* PrepareKey(const void* value, TExpressionType type);

 protected:
  void SetForceClose(bool value) { forceClose_ = value; }

 private:
  bool Writable() const;
  // The tags a key operation touches under the update mode.
  std::vector<TIndexTag*> Affected() const;
  // Called before every change of keys or tags: records it, and writes the dirty flag to the
  // file at the first change after a save.
  void MarkChanged();
  void WriteHeaderBlock(bool dirty, std::uint32_t catalogLen, std::uint32_t catalogCrc,
                        std::uint32_t entriesLen, std::uint32_t entriesCrc);
  void Load();
  [[noreturn]] void ThrowKeyViolation(const TIndexTag& tag, int recNo, const char* key) const;

  TDbfFile* dbfFile_;
  int codePage_ = 0;
  TDbfLocaleErrorEvent onLocaleError_;
  bool forceClose_ = false;
  TIndexUpdateMode updateMode_ = umAll;
  std::vector<std::unique_ptr<TIndexTag>> tags_;
  int selected_ = -1;
  bool modified_ = false;     // keys or tags differ from the file
  bool dirtyOnDisk_ = false;  // the file's dirty flag is set
  std::unique_ptr<char[]> keyBuffer_;
};

}  // namespace dbf
