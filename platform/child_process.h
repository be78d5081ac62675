// A program run as a child process whose output the parent reads as it comes: standard
// input from /dev/null, standard output and error on pipes. The child gets a process
// group of its own, so a Ctrl-C at the terminal reaches only the parent, which tells its
// children what to do; and it is sent SIGTERM should the parent die first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vexlor {

// The running program's own executable (to start more of itself); empty when unknown.
std::string SelfExecutable();

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // closes the pipes; a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts exe with args (args[0] is the first argument, not the program name). False,
  // with *error set, when it could not be started.
  bool Start(const std::string& exe, const std::vector<std::string>& args, std::string* error);

  pid_t pid() const { return pid_; }
  // Non-blocking read ends of the pipes; -1 once read to their end (CloseOutput).
  int stdoutFd() const { return out_; }
  int stderrFd() const { return err_; }
  void CloseOutput(int fd);

  void Signal(int signal) const;
  // Reaps the child when it has ended; true from then on. With wait, blocks until then.
  bool Ended(bool wait = false);
  // After Ended: the exit status, or 128 + the signal that ended it.
  int status() const { return status_; }
  bool killedBySignal() const { return signaled_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool ended_ = false, signaled_ = false;
  int status_ = -1;
};

}  // namespace vexlor
