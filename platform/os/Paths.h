// Paths of this platform: "/" delimits, a full path starts with "/".
#pragma once

#include "rtl/AnsiString.h"

namespace os {

// The current folder, without a trailing "/" (except for "/" itself).
AnsiString GetCurrentDir();
// An absolute, normalised path ("." and ".." taken out, "//" merged) for path, relative
// paths taken against the current folder; the file need not exist and links are not
// followed. A trailing "/" stays.
AnsiString GetFullPathName(const AnsiString& path);
// The program file's own full path ("" when it cannot be read).
AnsiString GetModuleFileName();

}  // namespace os
