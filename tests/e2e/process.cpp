/*
 * Starts child processes with fork and execv for the end-to-end tests and collects their outcome.
 * SimProcess feeds the simulator's standard input through a pipe, reads its first output line to
 * learn the pty, and ends it in Stop, which the destructor also calls. PressReset writes to that
 * same pipe, so it only works before Stop. RunProgram runs an executable to its end in a given
 * directory, sends its output to files there and reads them back; both paths wait through WaitFor
 * against a deadline.
 */
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vexlor::e2e {

namespace {

// Builds the null-terminated argv that execv needs; the pointers point into exe and args, so those
// strings must stay alive until execv.
std::vector<char*> Argv(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<char*> v;
  v.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Waits up to timeoutMs for the child; true with *status when it ended.
bool WaitFor(pid_t pid, int timeoutMs, int* status, rusage* usage) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    // With WNOHANG this returns 0 while the child still runs, so the loop polls every 5 ms; usage
    // is filled only by the call that reaps it.
    const pid_t r = wait4(pid, &st, WNOHANG, usage);
    if (r == pid) {
      *status = st;
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

SimProcess::SimProcess(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& stderrPath) {
  int in[2], out[2];
  // On a failed pipe, pid_ stays -1 and pty_ stays empty, so started() is false and Stop returns
  // -1.
  if (pipe(in) != 0 || pipe(out) != 0) return;
  auto argv = Argv(exe, args);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    close(in[1]);
    close(out[0]);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails; the parent then sees no PTY line and started() is false.
    _exit(127);
  }
  // The parent closes the ends it does not use; without closing out[1], read below would never see
  // end-of-file when the child dies.
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1];
  // The first line is "PTY <path>".
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to 10 s, in 100 ms polls, for a newline; a child that exits early makes read return 0
  // and ends the loop.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  // "PTY /dev/pts/5\n" gives pty_ "/dev/pts/5"; any other first line leaves pty_ empty.
  if (line.rfind("PTY ", 0) == 0) pty_ = line.substr(4, line.find('\n') - 4);
}

void SimProcess::PressReset() {
  if (stdinFd_ < 0) return;
  // Ignored for the whole test process, so a write to a closed pipe returns an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);  // a board that has died must not take the test with it
  const char line[] = "reset\n";
  ssize_t ignored = write(stdinFd_, line, sizeof line - 1);
  (void)ignored;
  // The board reads its input the moment it arrives; the margin is for a loaded machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

int SimProcess::Stop() {
  // Stop sets pid_ to -1 when done, so the destructor's call after an explicit Stop returns -1 and
  // signals nothing.
  if (pid_ <= 0) return -1;
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
  kill(pid_, SIGTERM);
  int status = 0;
  rusage usage{};
  int result = -1;
  if (WaitFor(pid_, 10000, &status, &usage)) {
    // A child ended by a signal, such as an unhandled SIGTERM, counts as -1.
    result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    // After 10 s the child is killed and reaped with a blocking waitpid, so no zombie remains; the
    // result stays -1.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return result;
}

SimProcess::~SimProcess() { Stop(); }

RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& dir, int timeoutSeconds) {
  RunResult result;
  // The name is appended with no separator, so dir must end with one for the files to land inside
  // it.
  const std::string errPath = dir + "run-stderr.txt";
  const std::string outPath = dir + "run-stdout.txt";
  auto argv = Argv(exe, args);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // A failed fork returns the defaults: status -1, not timed out, empty texts.
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  if (WaitFor(pid, timeoutSeconds * 1000, &status, &usage)) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    result.timedOut = true;
    kill(pid, SIGKILL);
    // The blocking wait4 reaps the killed child and still fills usage for cpuSeconds.
    wait4(pid, &status, 0, &usage);
  }
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // For example, 1 s 500000 us of user time and 0 s 250000 us of system time give 1.75.
  result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                      usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Read only after the child has ended; a file that could not be opened reads as an empty string.
  result.stderrText = slurp(errPath);
  result.stdoutText = slurp(outPath);
  return result;
}

}  // namespace vexlor::e2e
