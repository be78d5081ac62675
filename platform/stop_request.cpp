#include "platform/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vexlor {

namespace {

volatile sig_atomic_t gRequests = 0;
volatile sig_atomic_t gHangups = 0;
volatile sig_atomic_t gHangupStops = 1;
volatile sig_atomic_t gSecondEnds = 0;
volatile sig_atomic_t gInterrupts = 0;
volatile sig_atomic_t gPortFd = -1;
int gPipe[2] = {-1, -1};

// Two buffers: the main thread fills the one the handler does not read, then flips.
constexpr size_t kNoticeSize = 1024;
char gNotice[2][kNoticeSize];
volatile sig_atomic_t gNoticeLength[2] = {0, 0};
volatile sig_atomic_t gNoticeActive = 0;

void Wake() {
  if (gPipe[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
}

void OnStopSignal(int signal) {
  const int saved = errno;
  if (signal == SIGINT) gInterrupts = gInterrupts + 1;
  if (signal == SIGINT && gSecondEnds && gInterrupts > 1) {
    // The usual end of a second Ctrl-C, but with the port left free for the next run.
    if (gPortFd >= 0) ::ioctl(gPortFd, TIOCNXCL);
    ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
    errno = saved;
    return;
  }
  if (signal == SIGHUP && !gHangupStops) {
    gHangups = gHangups + 1;
  } else {
    gRequests = gRequests + 1;
    if (gRequests == 1) {
      const int active = gNoticeActive;
      if (gNoticeLength[active] > 0) [[maybe_unused]]
        const ssize_t n =
            ::write(STDERR_FILENO, gNotice[active], static_cast<size_t>(gNoticeLength[active]));
    }
  }
  Wake();
  errno = saved;
}

}  // namespace

void InstallStopRequest(SecondStop second, Hangup hangup) {
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  gRequests = 0;
  gHangups = 0;
  gHangupStops = hangup == Hangup::Stops;
  gSecondEnds = second == SecondStop::EndsProcess;
  gInterrupts = 0;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // One request at a time: the count and the notice are not written twice at once.
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
  // No SA_RESTART: a read waiting on the terminal (the reset prompt) returns, so the
  // request is seen at once.
  sa.sa_flags = 0;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
}

int StopRequests() { return gRequests; }

int Hangups() { return gHangups; }

int StopRequestFd() { return gPipe[0]; }

void SetStopNotice(const std::string& text) {
  const int next = 1 - gNoticeActive;
  const size_t n = std::min(text.size(), kNoticeSize);
  std::memcpy(gNotice[next], text.data(), n);
  gNoticeLength[next] = static_cast<sig_atomic_t>(n);
  gNoticeActive = next;
}

void SetPortToRelease(int fd) { gPortFd = fd; }

void PortToReleaseClosed(int fd) {
  if (gPortFd == fd) gPortFd = -1;
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace vexlor
