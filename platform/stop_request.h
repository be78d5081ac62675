// Ctrl-C (SIGINT) and SIGTERM as a request to stop an unattended run cleanly: the run
// polls for it at the points where its Cancel button would count, and ends with its own
// "It was canceled". Nothing is done in the signal handler but counting.
#pragma once

namespace vexlor {

enum class SecondStop {
  EndsProcess,  // a second Ctrl-C ends the process at once, for one that does not stop
  Counted,      // every request is counted; the process decides (it has children to end)
};

// Installs the handlers (again: replaces them). Not for the window, which has its own.
void InstallStopRequest(SecondStop second);
// How many requests have come since the handlers were installed.
int StopRequests();
// Readable once a request has come (a byte per request), for poll() loops; -1 before
// InstallStopRequest.
int StopRequestFd();

}  // namespace vexlor
