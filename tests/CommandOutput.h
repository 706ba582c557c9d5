// Running an outside program from a test, through the shell, and reading what it writes: how
// the tests let independent readers (python3-dbfread, python3-dbf, GDAL's ogrinfo) look at
// the table files the program wrote. No Qt and no layer of the program: any test may use it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testcmd {

// Runs `command` with the shell; everything it writes on its standard output (add "2>&1" to
// the command for its errors as well). `status`, when given, receives the status pclose
// returns (0: the command succeeded; -1: it could not be started).
inline std::string Output(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  const int result = ::pclose(pipe);
  if (status) *status = result;
  return output;
}

// Whether the system's python3 has the dbfread module.
inline bool HaveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0; }

}  // namespace testcmd
