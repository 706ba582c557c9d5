// The table file's layout: variants from the version byte, header and descriptor bytes,
// header lengths and the bounds of the dBase VII properties block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbf/Dbf_struct.h"

namespace {

using namespace dbf;

// Checks the layout functions against fixed byte values: the variant told from a version byte, the
// version byte of new and reopened tables, header sizes, and descriptors written and read back.
// Some buffers are prefilled or reused, so that a write outside its range or a leftover of an
// earlier write shows up. The last test builds a properties block by hand with entries that must
// be skipped. In the first table the language byte splits two variants: 0x03 is xBaseIV with 0xC9
// but xBaseIII with 0.
TEST(DbfLayout, VariantFromVersionByte) {
  struct Case {
    std::uint8_t version, language;
    TXBaseVersion variant;
  } cases[] = {
      {0x03, 0xC9, xBaseIV},  {0x03, 0, xBaseIII},   {0x83, 1, xBaseIV},   {0x83, 0, xBaseIII},
      {0x8B, 0x26, xBaseIV},  {0x04, 0, xBaseVII},   {0x8C, 0, xBaseVII},  {0x02, 0, xFoxPro},
      {0xF5, 0, xFoxPro},     {0x30, 3, xFoxPro},    {0x31, 0, xFoxPro},   {0x00, 0, xUnknown},
      {0x10, 0, xUnknown},    {0x07, 0, xUnknown},   {0x05, 0, xFoxPro},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecogniseVersion(c.version, c.language), c.variant) << std::hex << int(c.version);
}

TEST(DbfLayout, VersionBytesOfNewTablesAndAfterOpen) {
  EXPECT_EQ(VersionByteWithBlob(xBaseIV, kVersionDbase3, false), 0x03);
  EXPECT_EQ(VersionByteWithBlob(xBaseIV, kVersionDbase3, true), 0x8B);
  EXPECT_EQ(VersionByteWithBlob(xBaseIII, kVersionDbase3, true), 0x83);
  EXPECT_EQ(VersionByteWithBlob(xBaseVII, kVersionDbase7, true), 0x8C);
  EXPECT_EQ(VersionByteWithBlob(xFoxPro, kVersionFoxPro, true), 0xF5);
  // The byte is carried from call to call as fields are added: 'C' brings it to 0x02, 'T' raises
  // that to 0x30, and '+' gives 0x31 from either.
  std::uint8_t fox = kVersionFoxPro;
  fox = FoxProVersionAfterField(fox, 'C');
  EXPECT_EQ(fox, 0x02);
  fox = FoxProVersionAfterField(fox, 'T');
  EXPECT_EQ(fox, 0x30);
  EXPECT_EQ(VersionByteWithBlob(xFoxPro, fox, true), 0x30);
  EXPECT_EQ(FoxProVersionAfterField(fox, '+'), 0x31);
  EXPECT_EQ(FoxProVersionAfterField(0x02, '+'), 0x31);
  // In the older bytes the blob flag is the top bit: 0x8B without a blob becomes 0x0B, and 0x03
  // with one becomes 0x83. 0x30 and 0x31 are left as they are.
  EXPECT_EQ(VersionByteOnOpen(0x8B, false), 0x0B);
  EXPECT_EQ(VersionByteOnOpen(0x03, true), 0x83);
  EXPECT_EQ(VersionByteOnOpen(0x30, true), 0x30);
  EXPECT_EQ(VersionByteOnOpen(0x31, false), 0x31);
}

TEST(DbfLayout, HeaderLengths) {
  EXPECT_EQ(NewHeaderLength(xBaseIV, 36), 1185);  // the archive table
  EXPECT_EQ(NewHeaderLength(xBaseIV, 2), 97);
  // 32 + 2 * 32 + 1 = 97 as for dBase IV, plus the 263 bytes of the FoxPro back link.
  EXPECT_EQ(NewHeaderLength(xFoxPro, 2), 360);
  // A 68-byte header, one 48-byte descriptor and the terminator.
  EXPECT_EQ(NewHeaderLength(xBaseVII, 1), 117);
  EXPECT_EQ(NewHeaderLength(xBaseIV, 2046), 65505);
  EXPECT_EQ(NewHeaderLength(xBaseIV, 2047), -1);  // would wrap the 16-bit field
  EXPECT_EQ(DescriptorRoom(xBaseIV, 1185), 36);
  EXPECT_EQ(DescriptorRoom(xBaseVII, 117), 1);
  // Fewer bytes than the fixed header give room for 0 descriptors, not a negative count.
  EXPECT_EQ(DescriptorRoom(xBaseIV, 10), 0);
}

TEST(DbfLayout, HeaderDateAndLanguageNameTouchOnlyTheirBytes) {
  std::uint8_t h[32];
  std::memset(h, 0xEE, sizeof h);
  // The year byte counts from 1900, so 2026 is stored as 126.
  StampHeaderDate(h, 2026, 12, 21);
  EXPECT_EQ(h[1], 126);
  EXPECT_EQ(h[2], 12);
  EXPECT_EQ(h[3], 21);
  StampHeaderDate(h, 2160, 1, 2);  // the year byte wraps
  EXPECT_EQ(h[1], 260 - 256);
  EXPECT_EQ(h[0], 0xEE);  // the version byte and the record count stay
  EXPECT_EQ(h[4], 0xEE);
  std::uint8_t h7[68] = {};
  WriteLanguageName(h7, std::string(40, 'A'));
  EXPECT_EQ(ReadLanguageName(h7), std::string(31, 'A'));
  // A shorter name over a longer one: the rest of the 31 letters must not show through.
  WriteLanguageName(h7, "DB866RU0");
  EXPECT_EQ(ReadLanguageName(h7), "DB866RU0");
}

TEST(DbfLayout, DescriptorsOfTheFourVariants) {
  std::uint8_t p[48];
  DbfFieldDescriptor n{"FORCE", 'N', 0, 18, 9, 0};
  WriteFieldDescriptor(p, n, xBaseIV);
  EXPECT_EQ(p[16], 18);
  EXPECT_EQ(p[17], 9);
  DbfFieldDescriptor c{"COMMENTARY_LONG", 'C', 0, 300, 0, 0};
  WriteFieldDescriptor(p, c, xBaseIV);
  // 300 = 1 * 256 + 44: for a 'C' field the decimals byte carries the high part of the length.
  // Reading joins the two again and reports 0 decimals.
  EXPECT_EQ(p[16], 44);
  EXPECT_EQ(p[17], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p)), "COMMENTARY");  // cut to 10, zero after
  EXPECT_EQ(p[10], 0);
  DbfFieldDescriptor back = ReadFieldDescriptor(p, xBaseIV);
  EXPECT_EQ(back.name, "COMMENTARY");
  EXPECT_EQ(back.length, 300);
  EXPECT_EQ(back.decimals, 0);
  DbfFieldDescriptor fox{"T", 'T', 51, 8, 0, 0};
  WriteFieldDescriptor(p, fox, xFoxPro);
  EXPECT_EQ(GetLE32(p + 12), 51u);
  EXPECT_EQ(ReadFieldDescriptor(p, xFoxPro).foxProOffset, 51u);
  // The same bytes read as xBaseIV: the offset belongs to the FoxPro variant and is not taken
  // over.
  EXPECT_EQ(ReadFieldDescriptor(p, xBaseIV).foxProOffset, 0u);
  DbfFieldDescriptor seven{std::string(35, 'X'), '+', 0, 4, 0, 1234};
  WriteFieldDescriptor(p, seven, xBaseVII);
  EXPECT_EQ(p[32], '+');
  EXPECT_EQ(p[33], 4);
  EXPECT_EQ(GetLE32(p + 42), 1234u);
  DbfFieldDescriptor s = ReadFieldDescriptor(p, xBaseVII);
  EXPECT_EQ(s.name, std::string(31, 'X'));
  EXPECT_EQ(s.nextAutoInc, 1234u);
}

TEST(DbfLayout, PropertiesBlockIsReadOnlyWithinItsBounds) {
  // A 16-byte head, four entries of 15 bytes and 8 bytes of data make 84, so the data starts at
  // offset 76.
  std::vector<std::uint8_t> block(16 + 4 * 15 + 8, 0);
  PutLE16(block.data(), 4);
  PutLE16(block.data() + 2, 16);
  auto entry = [&](int i, int field, int kind, int off, int len) {
    std::uint8_t* e = block.data() + 16 + 15 * i;
    PutLE16(e + 2, static_cast<std::uint16_t>(field));
    e[4] = static_cast<std::uint8_t>(kind);
    PutLE16(e + 11, static_cast<std::uint16_t>(off));
    PutLE16(e + 13, static_cast<std::uint16_t>(len));
  };
  entry(0, 1, 4, 76, 4);    // default of field 1
  entry(1, 3, 2, 76, 4);    // field 3 of 2: ignored
  entry(2, 2, 9, 76, 4);    // unknown kind: ignored
  entry(3, 2, 3, 76, 400);  // data beyond the block: ignored
  auto props = ReadFieldProperties(block.data(), block.size(), 2);
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].fieldNo, 1);
  EXPECT_EQ(props[0].kind, DbfPropertyKind::Default);
  PutLE16(block.data(), 60000);  // more entries than the block holds
  // The claimed count is bounded by the size: four whole entries fit in the 84 bytes, so the same
  // single property comes back.
  EXPECT_EQ(ReadFieldProperties(block.data(), block.size(), 2).size(), 1u);
  EXPECT_TRUE(ReadFieldProperties(block.data(), 10, 2).empty());
}

}  // namespace
