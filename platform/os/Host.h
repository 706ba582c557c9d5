// The computer's name, taken from the host name.
#pragma once

#include <cstdint>

namespace os {

// Writes the name (the host name up to its first '.', at most 15 characters, so that it
// fits the table engine's 16-byte user-name buffer) with a terminating zero into a buffer
// of *size characters and sets *size to its length. When the buffer is too small, or the host name
// cannot be read, returns false and leaves the buffer as it was (*size then holds the
// length needed, or 0).
bool GetComputerName(char* buffer, std::uint32_t* size);

}  // namespace os
