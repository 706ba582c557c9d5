// Code pages through iconv, the platform's fixed ANSI/OEM/locale answers, host name, paths
// and file names as message text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "os/CodePages.h"
#include "os/Host.h"
#include "os/Paths.h"
#include "rtl/AnsiString.h"

namespace {

TEST(OsCodePages, ThisPlatformReportsTheProgramsOwnCodePages) {
  EXPECT_EQ(os::GetACP(), 1251);
  EXPECT_EQ(os::GetOEMCP(), 866);
  // 0x0419 is the Windows locale identifier for Russian.
  EXPECT_EQ(os::GetUserDefaultLCID(), 0x0419u);
}

TEST(OsCodePages, InstalledCodePagesAreThoseIconvConverts) {
  std::vector<std::string> pages;
  os::EnumSystemCodePages(
      [](const char* text, void* ctx) {
        // The lambda captures nothing, so the vector reaches it through the context pointer.
        static_cast<std::vector<std::string>*>(ctx)->push_back(text);
        return true;
      },
      &pages);
  for (const char* cp : {"437", "850", "866", "1250", "1251", "1252"})
    EXPECT_NE(std::find(pages.begin(), pages.end(), cp), pages.end()) << cp;
  EXPECT_EQ(std::find(pages.begin(), pages.end(), "620"), pages.end());  // no iconv converter
  EXPECT_FALSE(os::IsCodePageSupported(12345));
  int calls = 0;
  // The counter rises before the comparison: the first call gives 1 and goes on, the second gives
  // 2 and answers false.
  os::EnumSystemCodePages([](const char*, void* ctx) { return ++*static_cast<int*>(ctx) < 2; }, &calls);
  EXPECT_EQ(calls, 2);  // a false answer stops the enumeration
}

TEST(OsCodePages, OemAndAnsiRoundTripInPlace) {
  const AnsiString ansi = AnsiString("Прочность бетона №5"_a);
  std::string buf = ansi;
  // Source and target may be the same buffer because both code pages use one byte per character,
  // so the length never changes. The text comes back whole only because each of its characters,
  // "№" included, exists in both pages.
  os::CharToOemBuff(buf.data(), buf.data(), buf.size());
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x8F);  // 'П' in code page 866
  os::OemToCharBuff(buf.data(), buf.data(), buf.size());
  EXPECT_EQ(buf, ansi);
}

TEST(OsCodePages, WideConversionsReplaceWhatACodePageLacks) {
  const AnsiString ansi = AnsiString("Ж"_a) + "x";
  std::u16string wide = os::MultiByteToWideChar(1251, ansi.data(), ansi.size());
  EXPECT_EQ(wide, std::u16string(u"Жx"));
  char out[8] = {};
  // The result is the number of bytes written, with no terminator counted.
  EXPECT_EQ(os::WideCharToMultiByte(1252, wide.data(), wide.size(), out, sizeof out), 2u);
  EXPECT_EQ(std::string(out, 2), "?x");
  EXPECT_EQ(os::WideCharToMultiByte(1251, wide.data(), wide.size(), out, 1), 1u);  // capacity holds
  // An unknown code page gives an empty text rather than an exception.
  EXPECT_TRUE(os::MultiByteToWideChar(4711, "a", 1).empty());
}

TEST(OsHost, ComputerNameIsTheShortHostNameCutTo15) {
  // The last byte is kept out of the call and stays zero, so a host name that was cut off still
  // ends.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string expected(host);
  // A name without a dot is kept whole, as find then returns npos. "build-machine-0042.lan" would
  // become "build-machine-0".
  expected = expected.substr(0, expected.find('.')).substr(0, 15);
  char buf[16];
  // The size goes in as the room, terminator included, and comes back as the length without it.
  std::uint32_t size = sizeof buf;
  ASSERT_TRUE(os::GetComputerName(buf, &size));
  EXPECT_EQ(std::string(buf, size), expected);
  char tiny[1] = {'z'};
  size = 1;
  // An empty name would fit the one-byte buffer. A longer one must fail, leave the buffer alone
  // and report the room needed, terminator included.
  if (!expected.empty()) {
    EXPECT_FALSE(os::GetComputerName(tiny, &size));
    EXPECT_EQ(tiny[0], 'z');
    EXPECT_EQ(size, expected.size() + 1);
  }
}

TEST(OsPaths, FullPathNamesAreNormalisedWithoutTouchingTheDisk) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"/a/b/../c", "/a/c"},      {"/a/./b//c/", "/a/b/c/"}, {"/..", "/"},
      {"/x/y/none/../z.db", "/x/y/z.db"},
      {"rel/f.db", os::GetCurrentDir() + "/rel/f.db"},
  };
  // Going up from the root stays at the root, a trailing slash survives, and "none" need not exist
  // to be cancelled by the ".." after it.
  for (const auto& c : cases) EXPECT_EQ(os::GetFullPathName(c.in), c.out) << c.in;
  EXPECT_FALSE(os::GetModuleFileName().empty());
}

// A file name in the messages: the system's UTF-8 bytes become the program's Windows-1251
// text; what Windows-1251 lacks shows as "?", and bytes that are no UTF-8 stay as they are.
TEST(OsPaths, FileNamesBecomeTheProgramsText) {
  const struct {
    std::string name, text;
  } cases[] = {
      {"/data/arch:1.db", "/data/arch:1.db"},
      {"/Архив 2025/Отчёт.xls", AnsiString("/Архив 2025/Отчёт.xls"_a)},
      {"/data/中.db", "/data/?.db"},
      {"/data/\xF0\x9F\x98\x80.db", "/data/?.db"},
      {"/data/\xC0\xF0\xF5\xE8\xE2.db", "/data/\xC0\xF0\xF5\xE8\xE2.db"},  // Windows-1251 bytes
  };
  // The four bytes F0 9F 98 80 are one character and so give one "?", not four. C0 can never occur
  // in UTF-8, which is why the last name is kept byte for byte.
  for (const auto& c : cases) EXPECT_EQ(os::FileNameText(c.name), c.text) << c.name;
}

}  // namespace
