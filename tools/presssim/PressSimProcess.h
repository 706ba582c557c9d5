// Starts tools/presssim for tests and benchmarks: runs it with the given options, reads the
// pseudo-terminal path from its first output line, and stops it (SIGTERM, then waits) when
// the object goes away. The child also ends when its parent dies.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace presssim {

class TPressSimProcess {
 public:
  TPressSimProcess(const std::string& program, const std::vector<std::string>& options) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t parent = getpid();
    Pid = fork();
    if (Pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const auto& o : options) argv.push_back(const_cast<char*>(o.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (Pid < 0) {
      close(fds[0]);
      return;
    }
    // The first line is the path; a child that fails prints nothing and closes the pipe.
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') Path.push_back(c);
    close(fds[0]);
  }
  ~TPressSimProcess() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      int status = 0;
      waitpid(Pid, &status, 0);
    }
  }
  TPressSimProcess(const TPressSimProcess&) = delete;
  TPressSimProcess& operator=(const TPressSimProcess&) = delete;

  bool Running() const { return Pid > 0 && !Path.empty(); }
  const std::string& TerminalPath() const { return Path; }

 private:
  pid_t Pid = -1;
  std::string Path;
};

}  // namespace presssim
