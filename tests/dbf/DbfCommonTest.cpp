// Engine utilities: fixed-width number texts, paths, free file names, byte order, time
// stamps, memory scans, message texts and code-page translation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbf/Dbf_common.h"
#include "dbf/Dbf_str.h"
#include "os/Paths.h"

namespace {

using namespace dbf;

// Each case runs through both the 32-bit and the 64-bit writer, so the two must agree on padding
// and cutting. A number too long for its width loses its leftmost digits, but a minus keeps the
// first column: 12345 in 3 gives "345", -1234 in 4 gives "-234", and -7 in 1 leaves only "-".
TEST(DbfNumberText, FixedWidthTable) {
  struct Case {
    std::int64_t value;
    int width;
    char fill;
    const char* text;
  } cases[] = {
      {-5, 4, ' ', "  -5"}, {5, 4, ' ', "   5"},  {7, 2, '0', "07"},     {12345, 3, ' ', "345"},
      {-1234, 4, ' ', "-234"}, {0, 1, ' ', "0"},  {-7, 1, ' ', "-"},      {0, 3, '0', "000"},
      {2147483647, 12, ' ', "  2147483647"},     {-2147483647 - 1, 11, ' ', "-2147483648"},
  };
  for (const auto& c : cases) {
    char buf[32];
    // The '#' filling acts as a sentinel. The writers add no terminating zero, so the byte right
    // after the width must still be '#', and the text is compared by length.
    std::memset(buf, '#', sizeof buf);
    GetStrFromInt_Width(static_cast<std::int32_t>(c.value), c.width, buf, c.fill);
    EXPECT_EQ(std::string(buf, c.width), c.text) << c.value << " in " << c.width;
    EXPECT_EQ(buf[c.width], '#') << "wrote past the width";
    std::memset(buf, '#', sizeof buf);
    GetStrFromInt64_Width(c.value, c.width, buf, c.fill);
    EXPECT_EQ(std::string(buf, c.width), c.text);
  }
  // A zero or negative width writes nothing at all, not even the fill character.
  char buf[4] = {'#', '#', '#', '#'};
  GetStrFromInt_Width(5, 0, buf, ' ');
  GetStrFromInt_Width(5, -2, buf, ' ');
  EXPECT_EQ(std::string(buf, 4), "####");
  char big[32];
  // INT64_MIN has no positive counterpart in 64 bits, so a writer that simply negates the value
  // would overflow. Width 20 is an exact fit: the sign plus 19 digits.
  GetStrFromInt64_Width(INT64_MIN, 20, big, ' ');
  EXPECT_EQ(std::string(big, 20), "-9223372036854775808");
}

TEST(DbfNumberText, PlainText) {
  char buf[32] = {};
  // The result is the number of characters written, sign included, and callers need it to know
  // where the text ends.
  EXPECT_EQ(GetStrFromInt(-42, buf), 3);
  EXPECT_EQ(std::string(buf, 3), "-42");
  EXPECT_EQ(GetStrFromInt(0, buf), 1);
  EXPECT_EQ(buf[0], '0');
  // This value does not fit in 32 bits; ten digits and the sign make 11.
  EXPECT_EQ(GetStrFromInt64(-9000000000LL, buf), 11);
  EXPECT_EQ(std::string(buf, 11), "-9000000000");
}

TEST(DbfPaths, FullPathsAndCompletion) {
  EXPECT_TRUE(IsFullFilePath("/data"));
  EXPECT_TRUE(IsFullFilePath("/"));
  EXPECT_FALSE(IsFullFilePath("data/a.db"));
  EXPECT_FALSE(IsFullFilePath(""));
  // An empty path becomes the root, so a name appended to the result lands in "/" and not in the
  // current folder.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(GetCompletePath("/prog", "data"), "/prog/data/");
  // A relative path is joined to the base and its ".." resolved: "/prog/bin" with "../data" loses
  // "bin".
  EXPECT_EQ(GetCompletePath("/prog/bin", "../data"), "/prog/data/");
  EXPECT_EQ(GetCompletePath("/prog", "/x/../y"), "/x/../y/");  // a full path is taken unchanged
  // With an empty base the current directory takes its place.
  EXPECT_EQ(GetCompletePath("", "data"), os::GetCurrentDir() + "/data/");
  EXPECT_EQ(GetCompletePath("/prog", ""), "/prog/");
  EXPECT_EQ(GetCompleteFileName("/prog", "sub/a.db"), "/prog/sub/a.db");
  EXPECT_EQ(GetCompleteFileName("/prog", "a.db"), "/prog/a.db");
  EXPECT_EQ(GetCompleteFileName("/prog", "/t/a.db"), "/t/a.db");
}

TEST(DbfNames, FindNextNameSkipsNamesInUse) {
  // mkdtemp writes the final name over the X's, so the template has to be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/klv_dbf_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // An empty file is enough to occupy the name with number 1, so the search must move on to 2.
  std::fclose(std::fopen((dir + "/arch_1.db").c_str(), "w"));
  AnsiString name;
  int number = 0;
  FindNextName(dir + "/arch.db", name, number);
  EXPECT_EQ(name, dir + "/arch_2.db");
  EXPECT_EQ(number, 2);
  // The number is passed by reference and came back as 2, so it is set to 0 again before each
  // further search.
  number = 0;
  FindNextName(dir + "/a.b.db", name, number);
  // Only the last dot starts the extension: "a.b.db" splits into "a.b" and ".db", with the number
  // between them.
  EXPECT_EQ(name, dir + "/a.b_1.db");
  number = 0;
  FindNextName(dir + "/v.1/noext", name, number);  // a dot in the folder is no extension
  EXPECT_EQ(name, dir + "/v.1/noext_1");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(DbfBytes, SwapsAndScans) {
  std::uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Source and target are the same array, so the swap must not overwrite a byte it has yet to
  // read.
  SwapInt64(b, b);
  const std::uint8_t swapped[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(b, swapped, 8), 0);
  EXPECT_EQ(SwapInt(0x11223344u), 0x44332211u);
  const char text[] = "abcabc";
  EXPECT_EQ(MemScan(text, 'c', 6), text + 2);
  // The length bounds the scan: 'c' is at offset 2, just outside the first two bytes. With length
  // 0 even a matching first byte is not found.
  EXPECT_EQ(MemScan(text, 'c', 2), nullptr);
  EXPECT_EQ(MemScan(text, 'a', 0), nullptr);
  int* p = new int[3];
  FreeMemAndNil(p);
  EXPECT_EQ(p, nullptr);
}

TEST(DbfTimeStamps, BdeStampsCountMillisecondsFromDayOne) {
  // A stamp is (693594 + day) * 86400000 plus the milliseconds of the day, so day 0 of the
  // date-time scale gives the bare offset. These whole numbers are exact in a double, which allows
  // the strict comparison.
  EXPECT_EQ(DateTimeToBDETimeStamp(0.0), 693594.0 * 86400000.0);
  EXPECT_EQ(BDETimeStampToDateTime(693594.0 * 86400000.0), 0.0);
  // 1 January 2000 12:00 is day 36526.5 of the date-time scale.
  EXPECT_EQ(DateTimeToBDETimeStamp(36526.5), (693594.0 + 36526) * 86400000.0 + 43200000.0);
  // The extra 0.4 ms must disappear: it is about 4.6e-9 of a day, far more than EXPECT_DOUBLE_EQ
  // tolerates at this size.
  EXPECT_DOUBLE_EQ(BDETimeStampToDateTime((693594.0 + 36526) * 86400000.0 + 43200000.4), 36526.5);
  // Before 1899 the time of day counts away from zero, as date-time values do.
  EXPECT_DOUBLE_EQ(BDETimeStampToDateTime(DateTimeToBDETimeStamp(-1.25)), -1.25);
}

TEST(DbfMessages, TextsAreTheEnginesOwn) {
  // The texts are compared with their placeholders unfilled, since the order and kind of %s, %d
  // and %x must match the arguments given at formatting.
  EXPECT_EQ(STRING_FILE_NOT_FOUND, "Open: file not found: \"%s\".");
  EXPECT_EQ(STRING_WRITE_ERROR, "Error while writing occurred. (Disk full?)");
  EXPECT_EQ(STRING_KEY_VIOLATION, "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.");
  EXPECT_EQ(STRING_INVALID_FIELD_COUNT, "Invalid field count: %d (must be between 1 and %d).");
  EXPECT_EQ(STRING_NEED_EXCLUSIVE_ACCESS, "Exclusive access is required for this operation.");
  EXPECT_EQ(STRING_INVALID_VCL_FIELD_TYPE, "Cannot create field \"%s\", VCL field type %x not supported by DBF.");
  EXPECT_EQ(STRING_INVALID_DBF_FILE, "Invalid DBF file.");
  EXPECT_EQ(STRING_RECORD_LOCKED, "Record locked.");
  // The exceptions are database errors, the write error an engine error.
  try {
    throw EDbfWriteError(STRING_WRITE_ERROR);
  } catch (const db::EDatabaseError& e) {
    // The catch takes a reference, so the thrown object keeps its real type and the cast can find
    // the engine's class in it.
    EXPECT_NE(dynamic_cast<const EDbfError*>(&e), nullptr);
    EXPECT_EQ(e.Message(), STRING_WRITE_ERROR);
  }
}

TEST(DbfTranslate, BetweenCodePages) {
  const std::string ansi(std::string_view("Бетон"_a));
  char buf[16] = {};
  std::memcpy(buf, ansi.data(), ansi.size());
  // Length -1 leaves finding the end to the function; the zero-filled buffer supplies the
  // terminator after the five copied bytes.
  EXPECT_EQ(TranslateString(1251, 1251, buf, buf, -1), 5);  // same page, same buffer: untouched
  EXPECT_EQ(std::string(buf), ansi);
  // Translating in place works here because both pages use one byte per letter, so five bytes stay
  // five.
  EXPECT_EQ(TranslateString(1251, 866, buf, buf, 5), 5);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x81);  // 'Б' in code page 866
  char back[16] = {};
  EXPECT_EQ(TranslateString(866, 1251, buf, back, 5), 5);
  EXPECT_EQ(std::string(back), ansi);
  char latin[16] = {};
  EXPECT_EQ(TranslateString(1251, 1252, ansi.c_str(), latin, 5), 5);  // through UTF-16
  // Code page 1252 has no Cyrillic letters, so each one becomes '?' while the count stays 5.
  EXPECT_EQ(std::string(latin), "?????");
  std::string u = "\xC4" "x";  // 'Д' in 1251, 'Ä' in 1252
  char mac[4] = {};
  TranslateString(1251, 10007, u.c_str(), mac, 2);  // Mac Cyrillic keeps 'Д' at 0x84
  EXPECT_EQ(static_cast<unsigned char>(mac[0]), 0x84);
}

}  // namespace
