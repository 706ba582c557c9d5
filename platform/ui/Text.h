// The one place where the program's Windows-1251 text (AnsiString) meets Qt's QString.
// Everything above the ui layer speaks AnsiString; every widget text passes through here.
#pragma once

#include <QString>
#include <string_view>

#include "rtl/AnsiString.h"

namespace ui {

QString ToQString(std::string_view ansi);
AnsiString ToAnsi(const QString& text);

}  // namespace ui
