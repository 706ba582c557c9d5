// Path expansion without touching the file system beyond the current folder.
#include "os/Paths.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace os {

// Resolves paths as text: getcwd supplies the base for relative ones, and the link /proc/self/exe
// supplies the program's own path.
AnsiString GetCurrentDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  return buf;
}

AnsiString GetFullPathName(const AnsiString& path) {
  AnsiString whole = (!path.empty() && path[0] == '/') ? path : GetCurrentDir() + "/" + path;
  const bool trailing = !path.empty() && path.back() == '/';
  std::vector<AnsiString> parts;
  std::size_t i = 0;
  // With "/a/b" as the current folder, "../c//d/" becomes "/a/b/../c//d/", leaves the parts a, c,
  // d and gives "/a/c/d/". A ".." at the root has nothing to pop and is dropped.
  while (i <= whole.size()) {
    std::size_t j = whole.find('/', i);
    if (j == AnsiString::npos) j = whole.size();
    AnsiString part = whole.substr(i, j - i);
    if (part == "..") {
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

}  // namespace os
