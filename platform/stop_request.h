// Ctrl-C (SIGINT), SIGTERM and SIGHUP as a request to stop an unattended run cleanly: the
// run polls for it at the points where its Cancel button would count, and ends with its
// own "It was canceled". Nothing is done in the signal handler but counting and, for the
// first request, writing a prepared notice, so the operator learns at once that the stop
// is pending even while a step that cannot be cut short (an erase) runs on.
#pragma once

#include <string>

namespace vexlor {

enum class SecondStop {
  EndsProcess,  // a second Ctrl-C ends the process at once, for one that does not stop
  Counted,      // every request is counted; the process decides (it has children to end)
};

// What a hang-up (the terminal closed) means.
enum class Hangup {
  Stops,    // a stop request like SIGTERM: nobody is left to see the run
  Counted,  // counted apart (Hangups()): the process only loses its terminal output
};

// Installs the handlers (again: replaces them). The window installs them too, to close.
void InstallStopRequest(SecondStop second, Hangup hangup = Hangup::Stops);
// How many requests have come since the handlers were installed.
int StopRequests();
// Hang-ups counted apart (Hangup::Counted) since the handlers were installed.
int Hangups();
// Readable once a request or a counted hang-up has come (a byte each), for poll() loops;
// -1 before InstallStopRequest (and on Windows).
int StopRequestFd();
// The bytes written to standard error the moment the first request comes (empty: none).
// Safe to change at any time, also while a request is being handled.
void SetStopNotice(const std::string& text);
// The open serial port (-1: none), released by a second Ctrl-C that ends the process at
// once: a terminal's exclusive flag outlives the process and would keep the port "in use".
void SetPortToRelease(int fd);
// That port has been closed (another one set since stays set).
void PortToReleaseClosed(int fd);
// A write to a pipe whose reader has gone fails (EPIPE) instead of ending the program, so
// a run whose output nobody reads any more still finishes its board.
void IgnoreBrokenPipe();

}  // namespace vexlor
