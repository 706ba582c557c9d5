// The program entry: splash, application settings, the five windows, the message loop,
// and the two exception handlers around them.
#pragma once

namespace app {

// Runs the program on the application object ui::Application (which must exist) and
// returns the exit code, 0 in every case.
int WinMain();

}  // namespace app
