// Computer name from gethostname().
#include "os/Host.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace os {

// Shortens the host name and copies it out only when its terminator fits too; *size is the
// capacity on entry.
bool GetComputerName(char* buffer, std::uint32_t* size) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    *size = 0;
    return false;
  }
  std::string name(host);
  name = name.substr(0, name.find('.'));
  if (name.size() > 15) name.resize(15);
  // "station" needs 8: a *size of 7 fails and becomes 8, while 8 succeeds and becomes 7.
  if (name.size() + 1 > *size) {
    *size = static_cast<std::uint32_t>(name.size() + 1);
    return false;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<std::uint32_t>(name.size());
  return true;
}

}  // namespace os
