// Child processes, stop requests and file locks: what a gang of boards stands on.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/child_process.h"
#include "platform/file_lock.h"
#include "platform/stop_request.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

// Everything a child writes to one of its pipes, until it closes.
std::string ReadAll(ChildProcess& child, int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    // Waits up to 5 seconds for data or end of file. A timeout falls through to a read that finds
    // nothing.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // EAGAIN means no data yet on a non-blocking pipe, so the loop waits again. Zero, meaning end
    // of file, or any other error ends the loop and closes the pipe through ChildProcess.
    if (n < 0 && errno == EAGAIN) continue;
    child.CloseOutput(fd);
    return text;
  }
}

// The shell's read gets nothing from standard input, so $x is empty and the output is "out\n".
// Exit code 3 comes back as the status.
TEST(ChildProcess, OutputOnPipesExitStatusAndSignals) {
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "read x; echo out $x; echo err >&2; exit 3"}, &error))
      << error;
  EXPECT_EQ(ReadAll(child, child.stdoutFd()), "out\n");  // standard input is empty
  EXPECT_EQ(ReadAll(child, child.stderrFd()), "err\n");
  ASSERT_TRUE(child.Ended(true));
  EXPECT_EQ(child.status(), 3);
  EXPECT_FALSE(child.killedBySignal());

  // Its own process group: a Ctrl-C for the parent's group does not reach it.
  ChildProcess sleeper;
  ASSERT_TRUE(sleeper.Start("/bin/sleep", {"30"}, &error)) << error;
  // A process group id equal to the child's own pid shows the child leads its own group.
  EXPECT_EQ(::getpgid(sleeper.pid()), sleeper.pid());
  EXPECT_FALSE(sleeper.Ended());
  sleeper.Signal(SIGTERM);
  ASSERT_TRUE(sleeper.Ended(true));
  EXPECT_TRUE(sleeper.killedBySignal());
  // A death by signal is reported as 128 plus the signal number; for SIGTERM, 15, that is 143.
  EXPECT_EQ(sleeper.status(), 128 + SIGTERM);

  ChildProcess missing;
  // Start succeeds even when the program cannot be run. The failure shows up as the message on
  // standard error and exit status 127.
  ASSERT_TRUE(missing.Start("/nonexistent/program", {}, &error));
  EXPECT_EQ(ReadAll(missing, missing.stderrFd()), "cannot start the program\n");
  ASSERT_TRUE(missing.Ended(true));
  EXPECT_EQ(missing.status(), 127);
}

// The descriptor is not readable before any signal and becomes readable after two raised signals,
// which count as 2. The default handlers are put back at the end for the following tests.
TEST(StopRequest, CountsSignalsAndWakesAPoll) {
  InstallStopRequest(SecondStop::Counted);
  EXPECT_EQ(StopRequests(), 0);
  pollfd p{StopRequestFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  ::raise(SIGINT);
  ::raise(SIGTERM);
  EXPECT_EQ(StopRequests(), 2);
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

// By default a hang-up counts as a stop request.
TEST(StopRequest, HangupStopsOrIsCountedApartAndOnlyTheFirstRequestWritesTheNotice) {
  InstallStopRequest(SecondStop::Counted);
  ::raise(SIGHUP);
  EXPECT_EQ(StopRequests(), 1) << "a hang-up stops a run by default";

  // Installing again resets the stop count. The pipe is drained so that the poll below sees only
  // the new hang-up.
  InstallStopRequest(SecondStop::Counted, Hangup::Counted);
  char drain[64];
  while (::read(StopRequestFd(), drain, sizeof drain) > 0) {
  }
  ::raise(SIGHUP);
  EXPECT_EQ(StopRequests(), 0);
  EXPECT_EQ(Hangups(), 1);
  pollfd p{StopRequestFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1) << "a counted hang-up wakes the poll loop";

  // The notice goes to standard error from the handler itself, once.
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(err[1], STDERR_FILENO);
  // The second notice replaces the first. Two signals write it only once, yet both are counted.
  SetStopNotice("old notice\n");
  SetStopNotice("stop pending\n");
  ::raise(SIGTERM);
  ::raise(SIGINT);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(err[1]);
  std::string written;
  for (ssize_t n; (n = ::read(err[0], drain, sizeof drain)) > 0;)
    written.append(drain, static_cast<size_t>(n));
  ::close(err[0]);
  EXPECT_EQ(written, "stop pending\n");
  EXPECT_EQ(StopRequests(), 2);
  // The notice and the default handlers are cleared so later tests start plain.
  SetStopNotice("");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
}

TEST(StopRequest, AClosedPipeFailsTheWriteInsteadOfEndingTheProgram) {
  // With broken pipes ignored, a write to a pipe whose reader is closed returns -1 with EPIPE
  // instead of ending the test process.
  IgnoreBrokenPipe();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  errno = 0;
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  ::signal(SIGPIPE, SIG_DFL);
}

TEST(ScopedFileLock, SecondHolderWaitsForTheFirst) {
  TempDir dir;
  const std::string log = dir.File("log");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child takes the lock before it reports ready on the pipe, so the parent's lock below must
  // wait until the child exits.
  if (pid == 0) {
    ScopedFileLock lock(dir.path());
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::usleep(200 * 1000);  // long enough that a second writer without the lock goes first
    std::ofstream(log, std::ios::app) << "first ";
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  {
    ScopedFileLock lock(dir.path());
    EXPECT_TRUE(lock.held());
    std::ofstream(log, std::ios::app) << "second";
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // "first second" in this order proves the parent's lock blocked until the child's write was
  // done.
  EXPECT_EQ(testing::ReadFile(log), "first second");
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace vexlor
