// A forked child for the two-process tests of file sharing and locks: it runs a body (open a
// file, take a lock), tells the parent whether that succeeded, and keeps what it holds until
// the parent releases it. Shared by the os tests and the paged-file tests.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

class Child {
 public:
  template <typename F>
  explicit Child(F body) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      char ok = body() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(3);
      char c;  // until the parent writes 'x' or closes its end
      while (read(go[0], &c, 1) > 0) {
        if (c == 'x') break;
      }
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    char ok = 0;
    started_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    goFd_ = go[1];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Release(); }

  // The body ran in the child and returned true.
  bool Started() const { return started_; }
  // Lets the child end (dropping whatever it holds) and reaps it; idempotent.
  void Release() {
    if (pid_ <= 0) return;
    char c = 'x';
    if (write(goFd_, &c, 1) != 1) {
      // the child is gone already; closing below is all that is left
    }
    close(goFd_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int goFd_ = -1;
  bool started_ = false;
};

}  // namespace testsupport
