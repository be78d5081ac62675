/*
 * Runs a program with fork and execv, with its output and error on two pipes whose read ends the
 * parent keeps. Start must come first. Signal and Ended act only while pid_ is set, and Ended
 * stores what waitpid reports so that status() and killedBySignal() can read it afterwards. The
 * destructor closes both pipes, then kills a child that has not been reaped and waits for it.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexlor {

std::string SelfExecutable() {
  char path[4096];
  // readlink writes no closing null, so n gives the string's length. A failure (-1) gives an empty
  // string.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

ChildProcess::~ChildProcess() {
  CloseOutput(out_);
  CloseOutput(err_);
  if (pid_ > 0 && !Ended()) {
    Signal(SIGKILL);
    Ended(true);
  }
}

bool ChildProcess::Start(const std::string& exe, const std::vector<std::string>& args,
                         std::string* error) {
  int out[2], err[2];
  // O_CLOEXEC keeps these ends out of any later exec. The child's copies survive only through dup2
  // onto 1 and 2, because dup2 clears that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe
  // calls are allowed.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // PR_SET_PDEATHSIG covers only a parent that dies after the call. A parent already gone is
    // caught by comparing getppid with the pid taken before fork.
    if (::getppid() != parent) ::_exit(127);  // the parent is gone already
    // The parent's handlers do not carry over an exec, but ignored signals would.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0)
      ::_exit(127);
    ::execv(exe.c_str(), argv.data());
    const char failed[] = "cannot start the program\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, failed, sizeof failed - 1);
    ::_exit(127);
  }
  // Also in the parent, so that a signal sent right away reaches the child's group.
  ::setpgid(pid, pid);
  ::close(out[1]);
  ::close(err[1]);
  // Non-blocking, so the caller reads what is there without stalling while the child is silent.
  for (int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  out_ = out[0];
  err_ = err[0];
  return true;
}

void ChildProcess::CloseOutput(int fd) {
  if (fd < 0) return;
  ::close(fd);
  if (fd == out_) out_ = -1;
  if (fd == err_) err_ = -1;
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0 && !ended_) ::kill(pid_, signal);
}

bool ChildProcess::Ended(bool wait) {
  if (ended_ || pid_ <= 0) return ended_;
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  ended_ = true;
  signaled_ = WIFSIGNALED(raw);
  // For example, a child ended by SIGKILL (9) gives 137.
  status_ = signaled_ ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
  return true;
}

}  // namespace vexlor
