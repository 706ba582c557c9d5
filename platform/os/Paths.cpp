// Path expansion without touching the file system beyond the current folder.
#include "os/Paths.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace os {

// Resolves paths as text: a relative path is joined to the current folder, split at "/" and
// rebuilt from a stack of parts. File names for messages are converted only if their bytes pass a
// UTF-8 check.
AnsiString GetCurrentDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  return buf;
}

AnsiString GetFullPathName(const AnsiString& path) {
  AnsiString whole = (!path.empty() && path[0] == '/') ? path : GetCurrentDir() + "/" + path;
  // Noted before splitting, which loses the final "/".
  const bool trailing = !path.empty() && path.back() == '/';
  std::vector<AnsiString> parts;
  std::size_t i = 0;
  // At i == size the part is empty and skipped; i then passes size and the loop ends.
  while (i <= whole.size()) {
    std::size_t j = whole.find('/', i);
    if (j == AnsiString::npos) j = whole.size();
    AnsiString part = whole.substr(i, j - i);
    if (part == "..") {
      // At the root ".." has nothing to drop: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  AnsiString out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) return "/";
  if (trailing) out += "/";
  return out;
}

AnsiString GetModuleFileName() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the length must come from n.
  return AnsiString(buf, static_cast<std::size_t>(n));
}

namespace {

bool IsUtf8(const AnsiString& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // The size check keeps s[i + k] below in range.
    if (len == 0 || (len == 2 && b < 0xC2) || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

AnsiString FileNameText(const AnsiString& fileName) {
  // Bytes CF F0 fail the check, F0 being no continuation byte, and stay unchanged.
  return IsUtf8(fileName) ? rtl::Utf8ToCp1251(fileName) : fileName;
}

}  // namespace os
