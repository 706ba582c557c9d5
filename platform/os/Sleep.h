// Sleep of the calling thread in milliseconds, behind a replaceable function so that tests of
// lock and read retries drive the waits themselves instead of waiting on real time.
#pragma once

namespace os {

using SleepFunction = void (*)(unsigned milliseconds);
// Sleeps through the installed function (the real sleep unless a test installed another).
void Sleep(unsigned milliseconds);
// Installs a function (nullptr: the real sleep); returns the one it replaces.
SleepFunction SetSleepFunction(SleepFunction function);

}  // namespace os
