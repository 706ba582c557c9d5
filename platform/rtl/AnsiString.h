// AnsiString: the program's 8-bit text, Windows-1251 bytes throughout, the bytes the table
// files and the press hold.
// Source files are UTF-8; a Russian literal is written once as "Текст"_a, which the compiler
// turns into its Windows-1251 bytes (a character outside the code page fails the build).
// Cp1251ToUtf8 and Utf8ToCp1251 are for the edges only (the ui layer, test output).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using AnsiString = std::string;

namespace rtl {

// Unicode code points of the bytes 0x80..0xBF of Windows-1251 (0x98 is unassigned: 0).
inline constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// The code point of one Windows-1251 byte (0 for the unassigned 0x98).
constexpr char32_t Cp1251ToCodePoint(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return char32_t(0x0410 + (b - 0xC0));
  return kCp1251High[b - 0x80];
}

// The Windows-1251 byte of a code point; -1 when the code page has none.
constexpr int CodePointToCp1251(char32_t c) {
  if (c < 0x80) return int(c);
  if (c >= 0x0410 && c <= 0x044F) return int(0xC0 + (c - 0x0410));
  for (std::size_t i = 0; i < kCp1251High.size(); ++i)
    if (kCp1251High[i] != 0 && kCp1251High[i] == c) return int(0x80 + i);
  return -1;
}

namespace detail {

template <std::size_t N>
struct Utf8Literal {
  char bytes[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

// Decodes UTF-8 and encodes Windows-1251; Out is large enough since the result never grows.
template <std::size_t N>
constexpr std::array<char, N> ToCp1251(const char (&in)[N], std::size_t& outLen) {
  std::array<char, N> out{};
  std::size_t i = 0, o = 0;
  while (i + 1 < N) {  // the last byte is the terminating NUL
    auto b0 = static_cast<unsigned char>(in[i]);
    char32_t c;
    if (b0 < 0x80) {
      c = b0;
      i += 1;
    } else if ((b0 & 0xE0) == 0xC0) {
      c = char32_t(b0 & 0x1F) << 6 | (static_cast<unsigned char>(in[i + 1]) & 0x3F);
      i += 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      c = char32_t(b0 & 0x0F) << 12 | char32_t(static_cast<unsigned char>(in[i + 1]) & 0x3F) << 6 |
          (static_cast<unsigned char>(in[i + 2]) & 0x3F);
      i += 3;
    } else {
      throw "character outside Windows-1251 in a literal";
    }
    int b = CodePointToCp1251(c);
    if (b < 0) throw "character outside Windows-1251 in a literal";
    out[o++] = static_cast<char>(b);
  }
  outLen = o;
  return out;
}

template <Utf8Literal S>
struct Cp1251Storage {
  static constexpr std::size_t N = sizeof(S.bytes);
  static constexpr auto Compute() {
    std::size_t len = 0;
    auto arr = ToCp1251<N>(S.bytes, len);
    return std::pair{arr, len};
  }
  static constexpr auto result = Compute();
};

}  // namespace detail

// Text in Windows-1251 -> UTF-8, and back (characters outside the code page become '?').
std::string Cp1251ToUtf8(std::string_view ansi);
AnsiString Utf8ToCp1251(std::string_view utf8);

}  // namespace rtl

// "Считать архив"_a : the Windows-1251 bytes of a UTF-8 literal, fixed at compile time.
template <rtl::detail::Utf8Literal S>
constexpr std::string_view operator""_a() {
  using Storage = rtl::detail::Cp1251Storage<S>;
  return std::string_view(Storage::result.first.data(), Storage::result.second);
}
