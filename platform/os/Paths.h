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

// A file name as the system holds it (the dialogs' bytes: UTF-8 on this platform) turned into
// the program's Windows-1251 text, for the messages that name a file. A character that
// Windows-1251 lacks shows as "?"; a name that is not UTF-8 at all is left as it is.
AnsiString FileNameText(const AnsiString& fileName);

}  // namespace os
