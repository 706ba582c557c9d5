// The table file's layout, byte for byte: header, field descriptors, terminator, records and
// end byte of the dBase III, dBase IV, dBase VII and FoxPro variants, with small readers and
// writers over raw byte buffers. Pure functions: no file access, no exceptions.
//
// Header (little-endian), offsets from the start of the file:
//   0  version byte         1-3 date of the last header write (year-1900, month, day)
//   4  record count (u32)   8 header length (u16)   10 record length (u16)
//   12 reserved (16)        28 production index flag   29 language driver id   30 reserved (2)
//   dBase VII only: 32 language driver name (32 bytes, zero-filled), 64 reserved (4)
// Descriptor (32 bytes; dBase VII 48): name, type letter, FoxPro offset, length, decimals;
// a 'C' field keeps the high byte of its length in the decimal byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/Dbf_common.h"

namespace dbf {

// ---- sizes -----------------------------------------------------------------------------
inline constexpr int kDbfHeaderSize = 32;        // dBase III, IV, FoxPro
inline constexpr int kDbf7HeaderSize = 68;       // dBase VII
inline constexpr int kDbfDescriptorSize = 32;
inline constexpr int kDbf7DescriptorSize = 48;
inline constexpr int kFoxProBacklinkSize = 263;  // zero bytes after the FoxPro terminator
inline constexpr int kDbfMaxFieldNameLen = 10;   // dBase III, IV, FoxPro
inline constexpr int kDbf7MaxFieldNameLen = 31;
inline constexpr int kDbf7LangNameSize = 32;     // name area at header offset 32
inline constexpr int kMaxFieldCount = 4095;      // 4096 or more descriptors are refused

inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFileByte = 0x1A;
inline constexpr char kRecordLive = ' ';
inline constexpr char kRecordDeleted = '*';

// ---- header offsets ----------------------------------------------------------------------
namespace hdr {
inline constexpr int kVersion = 0;
inline constexpr int kYear = 1;
inline constexpr int kMonth = 2;
inline constexpr int kDay = 3;
inline constexpr int kRecordCount = 4;
inline constexpr int kHeaderLength = 8;
inline constexpr int kRecordLength = 10;
inline constexpr int kMdxFlag = 28;
inline constexpr int kLanguageId = 29;
inline constexpr int kLanguageName = 32;  // dBase VII
}  // namespace hdr

// ---- descriptor offsets -------------------------------------------------------------------
namespace fld {
inline constexpr int kName = 0;
inline constexpr int kType = 11;
inline constexpr int kFoxProOffset = 12;  // u32, FoxPro only
inline constexpr int kLength = 16;
inline constexpr int kDecimals = 17;
}  // namespace fld
namespace fld7 {
inline constexpr int kName = 0;
inline constexpr int kType = 32;
inline constexpr int kLength = 33;
inline constexpr int kDecimals = 34;
inline constexpr int kNextAutoInc = 42;  // u32
}  // namespace fld7

// ---- version bytes as written --------------------------------------------------------------
inline constexpr std::uint8_t kVersionDbase3 = 0x03;       // also dBase IV without blobs
inline constexpr std::uint8_t kVersionDbase3Memo = 0x83;
inline constexpr std::uint8_t kVersionDbase4Memo = 0x8B;
inline constexpr std::uint8_t kVersionDbase7 = 0x04;
inline constexpr std::uint8_t kVersionDbase7Memo = 0x8C;
inline constexpr std::uint8_t kVersionFoxPro = 0x02;
inline constexpr std::uint8_t kVersionFoxProMemo = 0xF5;
inline constexpr std::uint8_t kVersionVisualFoxPro = 0x30;     // a '+', '0', 'O', 'T' or 'Y' field
inline constexpr std::uint8_t kVersionVisualFoxProAuto = 0x31; // a '+' field

// ---- lock field ("_DBASELOCK") -------------------------------------------------------------
inline constexpr const char* kLockFieldName = "_DBASELOCK";
namespace lockfld {
inline constexpr int kCounter = 0;  // u16
inline constexpr int kHour = 2;
inline constexpr int kMinute = 3;
inline constexpr int kSecond = 4;
inline constexpr int kYear = 5;     // year - 1900, modulo 256
inline constexpr int kMonth = 6;
inline constexpr int kDay = 7;
inline constexpr int kUserName = 8; // up to the field's end, blank-filled
inline constexpr int kMinLength = 8;
}  // namespace lockfld

// ---- little-endian access -------------------------------------------------------------------
inline std::uint16_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline void PutLE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

// ---- big-endian access (memo block numbers, the binary fields of dBase VII) ----------------
inline std::uint32_t GetBE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
inline void PutBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline std::uint64_t GetBE64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}
inline void PutBE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

// ---- variant ----------------------------------------------------------------------------------
// The variant of a file from its version byte and language byte; xUnknown means the file is
// refused ("Invalid DBF file.").
TXBaseVersion RecogniseVersion(std::uint8_t versionByte, std::uint8_t languageByte);

// Header and descriptor sizes of a variant (dBase VII: 68 and 48, else 32 and 32).
int HeaderSizeOf(TXBaseVersion version);
int DescriptorSizeOf(TXBaseVersion version);
int MaxFieldNameLenOf(TXBaseVersion version);

// FoxPro: the byte after one more field of type letter `type` (0x02 -> 0x30 -> 0x31).
std::uint8_t FoxProVersionAfterField(std::uint8_t versionByte, char type);
// The version byte of a new table once its fields are known (blob bit per variant).
std::uint8_t VersionByteWithBlob(TXBaseVersion version, std::uint8_t versionByte, bool hasBlob);
// The byte kept in memory after an open: bit 7 set with a blob field and cleared without one;
// the FoxPro bytes 0x30 and 0x31 stay as they are.
std::uint8_t VersionByteOnOpen(std::uint8_t versionByte, bool hasBlob);

// Header length of a new table: header + descriptors + terminator (+ 263 for FoxPro).
// Returns -1 when it would not fit the 16-bit field.
int NewHeaderLength(TXBaseVersion version, int fieldCount);
// How many descriptors the header length has room for (integer part, never negative).
int DescriptorRoom(TXBaseVersion version, int headerLength);

// ---- header fields -------------------------------------------------------------------------
// The header is kept as read and its fields are read and written in place, at the offsets
// of hdr:: with the little-endian helpers above.
// Stamps the date of a header write: year - 1900 modulo 256, month 1-12, day 1-31.
void StampHeaderDate(std::uint8_t* header, int year, int month, int day);
// dBase VII: the language driver name, bytes up to the first zero of the 32-byte area.
std::string ReadLanguageName(const std::uint8_t* header);
// dBase VII: stores at most 31 characters of the name, zero-filled after it.
void WriteLanguageName(std::uint8_t* header, const std::string& name);

// ---- field descriptors ---------------------------------------------------------------------
// One descriptor as stored; `length` is already the full length of a 'C' field (its decimal
// byte counted as the high byte, decimals then 0). The name is not upper-cased here.
struct DbfFieldDescriptor {
  std::string name;
  char type = 0;
  std::uint32_t foxProOffset = 0;  // FoxPro only
  int length = 0;
  int decimals = 0;
  std::uint32_t nextAutoInc = 0;   // dBase VII only
};
// Reads descriptor bytes (32, or 48 for dBase VII).
DbfFieldDescriptor ReadFieldDescriptor(const std::uint8_t* p, TXBaseVersion version);
// Writes a descriptor into a buffer of 32 (48) bytes, zeroing it first; the name is cut to
// 10 (31) characters; a 'C' length goes over two bytes, other lengths and decimals are cut
// to one byte; the FoxPro offset and the dBase VII auto-increment value only for those.
void WriteFieldDescriptor(std::uint8_t* p, const DbfFieldDescriptor& d, TXBaseVersion version);

// ---- dBase VII field properties block (read only) ---------------------------------------------
inline constexpr int kPropBlockHeaderSize = 16;
inline constexpr int kPropEntrySize = 15;
enum class DbfPropertyKind : std::uint8_t { Required = 1, Minimum = 2, Maximum = 3, Default = 4 };
struct DbfFieldProperty {
  int fieldNo = 0;  // counted from 1
  DbfPropertyKind kind = DbfPropertyKind::Required;
  int dataOffset = 0;  // from the start of the block
  int dataLength = 0;
};
// The usable standard property entries of a block of `blockLen` bytes: entries with a field
// number from 1 to fieldCount and a kind 1-4, whose entry and data lie inside the block.
// Nothing is read beyond the block.
std::vector<DbfFieldProperty> ReadFieldProperties(const std::uint8_t* block, std::size_t blockLen,
                                                  int fieldCount);

}  // namespace dbf
