// Child processes for the end-to-end tests: the simulated board on its pty, and the
// real vexlor executable in batch mode.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vexlor::e2e {

// vexlor-sim as a separate process. Its standard input stays open for the operator's
// reset lines; its first output line names the pty.
class SimProcess {
 public:
  SimProcess(const std::string& exe, const std::vector<std::string>& args,
             const std::string& stderrPath);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool started() const { return !pty_.empty(); }
  const std::string& pty() const { return pty_; }
  // The operator presses the board's reset button (a "reset" line). Returns once the
  // board has had ample time to act on it.
  void PressReset();
  // Ends the board (SIGTERM) and waits for it; the dump is written then. Returns its
  // exit status, or -1 when it had to be killed.
  int Stop();

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string pty_;
};

struct RunResult {
  int status = -1;      // exit status; -1 when killed or not started
  bool timedOut = false;
  std::string stderrText;
  std::string stdoutText;
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user + system of the child
};

// Runs exe with args in dir, standard input from /dev/null, standard output and error
// captured; killed after timeoutSeconds.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& dir, int timeoutSeconds);

}  // namespace vexlor::e2e
