// Ctrl-C and Ctrl-Break as a request to stop, on Windows. The C library turns the
// console's events into SIGINT and SIGBREAK and, as Windows does, puts the default back
// before each call: the handler installs itself again unless the second request is to
// end the process the usual way.
#include "platform/stop_request.h"

#include <signal.h>

namespace vexlor {
namespace {

volatile sig_atomic_t gRequests = 0;
volatile sig_atomic_t gSecondEnds = 0;

void OnStopSignal(int signal) {
  gRequests = gRequests + 1;
  if (!(gSecondEnds && signal != SIGTERM)) ::signal(signal, OnStopSignal);
}

}  // namespace

void InstallStopRequest(SecondStop second) {
  gRequests = 0;
  gSecondEnds = second == SecondStop::EndsProcess;
  ::signal(SIGINT, OnStopSignal);
  ::signal(SIGBREAK, OnStopSignal);
  ::signal(SIGTERM, OnStopSignal);
}

int StopRequests() { return gRequests; }

// Nothing to poll on Windows: the unattended runs look at StopRequests().
int StopRequestFd() { return -1; }

}  // namespace vexlor
