// Window captions as the program gives them, an empty one included. Qt never leaves a title
// empty on the desktop: it shows the program's name ("klv") in place of an empty one. On X11
// an empty caption is therefore written into the window's name properties (WM_NAME and
// _NET_WM_NAME) as it is mapped, after Qt has written its own.
#pragma once

#include <QString>

class QWidget;

namespace ui {

// Sets the caption of a top-level window; an empty caption shows empty.
void SetCaption(QWidget& window, const QString& caption);

}  // namespace ui
