// The compile-time Windows-1251 literals and the edge conversions agree with each other
// and with the code page's known bytes.
#include "rtl/AnsiString.h"

#include <gtest/gtest.h>

TEST(AnsiString, LiteralYieldsWindows1251Bytes) {
  EXPECT_EQ("Ошибка"_a, std::string_view("\xCE\xF8\xE8\xE1\xEA\xE0"));
  EXPECT_EQ("Ёё№"_a, std::string_view("\xA8\xB8\xB9"));
  EXPECT_EQ("Закрыть "_a.size(), 8u);  // trailing blank kept
  EXPECT_EQ("a-Z 0.9"_a, "a-Z 0.9");
}

TEST(AnsiString, EveryByteRoundTripsThroughUtf8) {
  for (int b = 1; b < 256; ++b) {
    if (b == 0x98) continue;
    AnsiString one(1, static_cast<char>(b));
    EXPECT_EQ(rtl::Utf8ToCp1251(rtl::Cp1251ToUtf8(one)), one) << b;
  }
  EXPECT_EQ(rtl::Cp1251ToUtf8("Соединение было разорвано"_a), "Соединение было разорвано");
  EXPECT_EQ(rtl::Utf8ToCp1251("日"), "?");
}
