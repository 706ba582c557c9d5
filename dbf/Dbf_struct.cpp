// Readers and writers of the table file's header and field descriptors.
#include "dbf/Dbf_struct.h"

#include <algorithm>
#include <cstring>

namespace dbf {

// Translates between raw header and descriptor bytes and the engine's values; the variant
// recognised from the version byte steers the sizes, offsets and optional fields in the other
// functions. No state is kept between calls. Functions that take a bare byte pointer rely on the
// caller for a large enough buffer, while the property reader is given a block length and checks
// against it.
TXBaseVersion RecogniseVersion(std::uint8_t v, std::uint8_t languageByte) {
  switch (v & 0x07) {
    case 2:
    case 5:
      return xFoxPro;
    case 3:
      // 0x03, 0x83 and 0x8B all end in 3, so the language byte alone separates dBase IV from dBase
      // III.
      return languageByte != 0 ? xBaseIV : xBaseIII;
    case 4:
      return xBaseVII;
    default:
      // 0x30 and 0x31 end in 0 and 1, which the cases above do not cover, so they are compared
      // whole.
      return (v == kVersionVisualFoxPro || v == kVersionVisualFoxProAuto) ? xFoxPro : xUnknown;
  }
}

int HeaderSizeOf(TXBaseVersion version) { return version == xBaseVII ? kDbf7HeaderSize : kDbfHeaderSize; }
int DescriptorSizeOf(TXBaseVersion version) {
  return version == xBaseVII ? kDbf7DescriptorSize : kDbfDescriptorSize;
}
int MaxFieldNameLenOf(TXBaseVersion version) {
  return version == xBaseVII ? kDbf7MaxFieldNameLen : kDbfMaxFieldNameLen;
}

std::uint8_t FoxProVersionAfterField(std::uint8_t versionByte, char type) {
  if (versionByte == kVersionFoxPro &&
      (type == '+' || type == '0' || type == 'O' || type == 'T' || type == 'Y'))
    versionByte = kVersionVisualFoxPro;
  // Tests the byte as the step above left it, so one '+' field takes 0x02 through 0x30 to 0x31 in
  // a single call.
  if (versionByte == kVersionVisualFoxPro && type == '+') versionByte = kVersionVisualFoxProAuto;
  return versionByte;
}

std::uint8_t VersionByteWithBlob(TXBaseVersion version, std::uint8_t versionByte, bool hasBlob) {
  if (!hasBlob) return versionByte;
  switch (version) {
    case xBaseIII:
      return static_cast<std::uint8_t>(versionByte | 0x80);
    case xFoxPro:
      return versionByte == kVersionFoxPro ? kVersionFoxProMemo : versionByte;
    default:
      // Sets bits 7 and 3: 0x03 becomes 0x8B and 0x04 becomes 0x8C.
      return static_cast<std::uint8_t>(versionByte | 0x88);
  }
}

std::uint8_t VersionByteOnOpen(std::uint8_t versionByte, bool hasBlob) {
  // Must come before bit 7 is touched: 0x30 with it set would be 0xB0, which RecogniseVersion
  // answers with xUnknown.
  if (versionByte == kVersionVisualFoxPro || versionByte == kVersionVisualFoxProAuto) return versionByte;
  return hasBlob ? static_cast<std::uint8_t>(versionByte | 0x80) : static_cast<std::uint8_t>(versionByte & 0x7F);
}

int NewHeaderLength(TXBaseVersion version, int fieldCount) {
  // Widened before multiplying, so a huge field count cannot overflow ahead of the range test.
  // Three FoxPro fields give 32 + 96 + 1 + 263 = 392.
  long long length = HeaderSizeOf(version) + static_cast<long long>(DescriptorSizeOf(version)) * fieldCount + 1;
  if (version == xFoxPro) length += kFoxProBacklinkSize;
  return (fieldCount < 0 || length > 0xFFFF) ? -1 : static_cast<int>(length);
}

int DescriptorRoom(TXBaseVersion version, int headerLength) {
  // An upper bound, not the field count: terminator and FoxPro backlink count as room, so a header
  // length of 392 gives 360 / 32 = 11.
  const int room = (headerLength - HeaderSizeOf(version)) / DescriptorSizeOf(version);
  return room < 0 ? 0 : room;
}

void StampHeaderDate(std::uint8_t* h, int year, int month, int day) {
  h[hdr::kYear] = static_cast<std::uint8_t>((year - 1900) & 0xFF);
  h[hdr::kMonth] = static_cast<std::uint8_t>(month);
  h[hdr::kDay] = static_cast<std::uint8_t>(day);
}

std::string ReadLanguageName(const std::uint8_t* h) {
  const char* p = reinterpret_cast<const char*>(h + hdr::kLanguageName);
  const void* zero = std::memchr(p, 0, kDbf7LangNameSize);
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : kDbf7LangNameSize;
  return std::string(p, n);
}

void WriteLanguageName(std::uint8_t* h, const std::string& name) {
  std::memset(h + hdr::kLanguageName, 0, kDbf7LangNameSize);
  // Copying at most 31 bytes into the zeroed area keeps its last byte zero, so the stored name is
  // always terminated.
  std::memcpy(h + hdr::kLanguageName, name.data(), std::min<std::size_t>(name.size(), kDbf7LangNameSize - 1));
}

DbfFieldDescriptor ReadFieldDescriptor(const std::uint8_t* p, TXBaseVersion version) {
  DbfFieldDescriptor d;
  const bool v7 = version == xBaseVII;
  const int nameArea = v7 ? 32 : 11;
  const char* name = reinterpret_cast<const char*>(p);
  const void* zero = std::memchr(name, 0, nameArea);
  // Without a zero byte the whole area is the name, so an older descriptor can yield 11
  // characters.
  d.name.assign(name, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - name) : nameArea);
  d.type = static_cast<char>(p[v7 ? fld7::kType : fld::kType]);
  d.length = p[v7 ? fld7::kLength : fld::kLength];
  d.decimals = p[v7 ? fld7::kDecimals : fld::kDecimals];
  if (d.type == 'C' || d.type == 'c') {
    // Length byte 44 with decimal byte 1 gives 44 + 256 = 300.
    d.length += 256 * d.decimals;
    d.decimals = 0;
  }
  if (version == xFoxPro) d.foxProOffset = GetLE32(p + fld::kFoxProOffset);
  if (v7) d.nextAutoInc = GetLE32(p + fld7::kNextAutoInc);
  return d;
}

void WriteFieldDescriptor(std::uint8_t* p, const DbfFieldDescriptor& d, TXBaseVersion version) {
  const bool v7 = version == xBaseVII;
  std::memset(p, 0, v7 ? kDbf7DescriptorSize : kDbfDescriptorSize);
  std::memcpy(p, d.name.data(), std::min<std::size_t>(d.name.size(), MaxFieldNameLenOf(version)));
  p[v7 ? fld7::kType : fld::kType] = static_cast<std::uint8_t>(d.type);
  std::uint8_t lengthByte = static_cast<std::uint8_t>(d.length & 0xFF);
  std::uint8_t decimalByte = static_cast<std::uint8_t>(d.decimals & 0xFF);
  // The caller's decimals are dropped for a 'C' field; length 300 is stored as 44 and 1.
  if (d.type == 'C') decimalByte = static_cast<std::uint8_t>((d.length >> 8) & 0xFF);
  p[v7 ? fld7::kLength : fld::kLength] = lengthByte;
  p[v7 ? fld7::kDecimals : fld::kDecimals] = decimalByte;
  if (version == xFoxPro) PutLE32(p + fld::kFoxProOffset, d.foxProOffset);
  if (v7) PutLE32(p + fld7::kNextAutoInc, d.nextAutoInc);
}

std::vector<DbfFieldProperty> ReadFieldProperties(const std::uint8_t* block, std::size_t blockLen,
                                                  int fieldCount) {
  std::vector<DbfFieldProperty> out;
  if (blockLen < static_cast<std::size_t>(kPropBlockHeaderSize)) return out;
  const std::size_t count = GetLE16(block);
  const std::size_t first = GetLE16(block + 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + i * kPropEntrySize;
    // Later entries lie further on, so none of them can fit either; an entry with bad contents is
    // merely skipped below.
    if (at + kPropEntrySize > blockLen) break;
    const std::uint8_t* e = block + at;
    DbfFieldProperty prop;
    prop.fieldNo = GetLE16(e + 2);
    const int kind = e[4];
    prop.dataOffset = GetLE16(e + 11);
    prop.dataLength = GetLE16(e + 13);
    // The kind is checked as a number before the cast, so the result holds only named
    // DbfPropertyKind values.
    if (prop.fieldNo == 0 || prop.fieldNo > fieldCount || kind < 1 || kind > 4) continue;
    if (static_cast<std::size_t>(prop.dataOffset) + static_cast<std::size_t>(prop.dataLength) > blockLen) continue;
    prop.kind = static_cast<DbfPropertyKind>(kind);
    out.push_back(prop);
  }
  return out;
}

}  // namespace dbf
