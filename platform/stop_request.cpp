#include "platform/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vexlor {

namespace {

volatile sig_atomic_t gRequests = 0;
int gPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  gRequests = gRequests + 1;
  if (gPipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void InstallStopRequest(SecondStop second) {
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  gRequests = 0;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a read waiting on the terminal (the reset prompt) returns, so the
  // request is seen at once. SA_RESETHAND makes the second Ctrl-C the usual one.
  sa.sa_flags = second == SecondStop::EndsProcess ? SA_RESETHAND : 0;
  ::sigaction(SIGINT, &sa, nullptr);
  sa.sa_flags = 0;
  ::sigaction(SIGTERM, &sa, nullptr);
}

int StopRequests() { return gRequests; }

int StopRequestFd() { return gPipe[0]; }

}  // namespace vexlor
