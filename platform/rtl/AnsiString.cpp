// Windows-1251 <-> UTF-8 for the edges of the program (the ui layer, diagnostics).
#include "AnsiString.h"

namespace rtl {

// The reserve of two bytes per character is only a starting guess: Cyrillic takes two, but signs
// such as the euro or the dashes take three, and the string then grows.
std::string Cp1251ToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  for (char ch : ansi) {
    char32_t c = Cp1251ToCodePoint(static_cast<unsigned char>(ch));
    // Both NUL and the unassigned byte 0x98 map to 0; testing ch keeps a real NUL and turns only
    // 0x98 into '?'.
    if (c == 0 && ch != 0) c = U'?';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

AnsiString Utf8ToCp1251(std::string_view utf8) {
  AnsiString out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b0 = static_cast<unsigned char>(utf8[i]);
    // These defaults stand for a stray continuation byte or a sequence cut short by the end of the
    // text: one '?' and one byte forward, so the loop ends.
    char32_t c = U'?';
    std::size_t len = 1;
    if (b0 < 0x80) {
      c = b0;
    } else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      c = char32_t(b0 & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      c = char32_t(b0 & 0x0F) << 12 | char32_t(static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6 |
          (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
      len = 3;
    } else if ((b0 & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
      // Code points of four bytes have no place in the code page, so c stays '?' and the whole
      // sequence becomes one '?'.
      len = 4;
    }
    int b = CodePointToCp1251(c);
    out += static_cast<char>(b < 0 ? '?' : b);
    i += len;
  }
  return out;
}

}  // namespace rtl
