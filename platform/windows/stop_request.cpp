// Ctrl-C and Ctrl-Break as a request to stop, on Windows. The C library turns the
// console's events into SIGINT and SIGBREAK (closing the console too) and, as Windows
// does, puts the default back before each call: the handler installs itself again unless
// the second request is to end the process the usual way. There is no SIGHUP or SIGPIPE.
#include "platform/stop_request.h"

#include <io.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

namespace vexlor {
namespace {

volatile sig_atomic_t gRequests = 0;
volatile sig_atomic_t gSecondEnds = 0;

constexpr size_t kNoticeSize = 1024;
char gNotice[2][kNoticeSize];
volatile sig_atomic_t gNoticeLength[2] = {0, 0};
volatile sig_atomic_t gNoticeActive = 0;

void OnStopSignal(int signal) {
  gRequests = gRequests + 1;
  if (gRequests == 1) {
    const int active = gNoticeActive;
    if (gNoticeLength[active] > 0)
      ::_write(2, gNotice[active], static_cast<unsigned>(gNoticeLength[active]));
  }
  if (!(gSecondEnds && signal != SIGTERM)) ::signal(signal, OnStopSignal);
}

}  // namespace

void InstallStopRequest(SecondStop second, Hangup) {
  gRequests = 0;
  gSecondEnds = second == SecondStop::EndsProcess;
  ::signal(SIGINT, OnStopSignal);
  ::signal(SIGBREAK, OnStopSignal);
  ::signal(SIGTERM, OnStopSignal);
}

int StopRequests() { return gRequests; }

int Hangups() { return 0; }

// Nothing to poll on Windows: the unattended runs look at StopRequests().
int StopRequestFd() { return -1; }

void SetStopNotice(const std::string& text) {
  const int next = 1 - gNoticeActive;
  const size_t n = std::min(text.size(), kNoticeSize);
  std::memcpy(gNotice[next], text.data(), n);
  gNoticeLength[next] = static_cast<sig_atomic_t>(n);
  gNoticeActive = next;
}

// A COM port has no flag that outlives the process.
void SetPortToRelease(int) {}
void PortToReleaseClosed(int) {}

void IgnoreBrokenPipe() {}

}  // namespace vexlor
