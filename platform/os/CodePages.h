// Code pages and locale of this platform for the table engine. Linux has no system code
// page, so the program's own is reported: ANSI 1251, OEM 866, user locale 0x0419 (Russian).
// Conversions go through glibc's iconv; the installed code pages are the Windows code pages
// of the dBase language drivers that iconv can convert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

int GetACP();                        // 1251
int GetOEMCP();                      // 866
std::uint32_t GetUserDefaultLCID();  // 0x0419

// iconv's name of a Windows code page ("CP1251", "MACCYRILLIC"...), nullptr when unknown.
const char* IconvCodePageName(int codePage);
// The code page is known and iconv can convert it to and from UTF-16.
bool IsCodePageSupported(int codePage);

// Calls proc with each installed code page as decimal text, in ascending order, until it
// returns false.
using CodePageEnumProc = bool (*)(const char* codePageText, void* context);
void EnumSystemCodePages(CodePageEnumProc proc, void* context);

// Text of length bytes in the code page -> UTF-16; bytes without a character become U+FFFD.
// Empty for an unsupported code page.
std::u16string MultiByteToWideChar(int codePage, const char* source, std::size_t length);
// UTF-16 -> at most capacity bytes in the code page; characters without a byte become '?'.
// Returns the bytes written (0 for an unsupported code page).
std::size_t WideCharToMultiByte(int codePage, const char16_t* source, std::size_t length,
                                char* dest, std::size_t capacity);
// Converts length bytes between the OEM and the ANSI code page; source and dest may be the
// same buffer. Bytes without a counterpart become '?'.
void OemToCharBuff(const char* source, char* dest, std::size_t length);
void CharToOemBuff(const char* source, char* dest, std::size_t length);

}  // namespace os
