// The class library's message boxes and file dialogs, all through the Interaction seam:
// MessageBox (text, caption, flags), the simple message dialog ShowMessage (the application
// title as caption), and TOpenDialog / TSaveDialog with Filter, FilterIndex, DefaultExt,
// FileName and Execute. The save dialog never asks before an existing file is chosen.
#pragma once

#include <string_view>

#include "rtl/AnsiString.h"

namespace ui {

// Flags of MessageBox, with the Windows values.
enum : unsigned {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_YESNO = 0x0004,
  MB_ICONERROR = 0x0010,  // the stop icon
  MB_ICONQUESTION = 0x0020,
  MB_ICONWARNING = 0x0030,
  MB_ICONINFORMATION = 0x0040,
};
// Answers of MessageBox.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

int MessageBox(std::string_view text, std::string_view caption, unsigned flags);
// The simple message dialog: the text, OK, the application title as caption.
void ShowMessage(std::string_view text);

// FileName and InitialDir hold the file system's own bytes (UTF-8 on Linux), which the table
// engine passes to the system unchanged; the texts (Filter, DefaultExt, Title) are
// Windows-1251 like every other text of the program.
class TFileDialog {
 public:
  virtual ~TFileDialog() = default;
  AnsiString FileName;
  AnsiString Filter;       // "Базы данных|*.db"
  int FilterIndex = 1;
  AnsiString DefaultExt;   // appended to a chosen name that has no extension
  AnsiString InitialDir;
  AnsiString Title;
  // Shows the dialog; true with FileName set when the user chose a file.
  bool Execute();

 protected:
  virtual bool IsSave() const = 0;
};

class TOpenDialog : public TFileDialog {
 protected:
  bool IsSave() const override { return false; }
};

class TSaveDialog : public TFileDialog {
 protected:
  bool IsSave() const override { return true; }
};

}  // namespace ui
