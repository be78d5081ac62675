// Signals against real runs over a pty: Ctrl-C, SIGTERM and SIGHUP end a run as Cancel
// does, at a point where the board is in a known state, and release the port; a gang
// whose output reader went away, or whose terminal hung up, still finishes every board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kCli = VEXLOR_BIN_DIR "/vexlor-cli";

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// A running program's standard output and error, read as they come.
class Output {
 public:
  explicit Output(ChildProcess& child) : child_(child) {}
  // Reads until `out` or `err` holds the text (empty: until both pipes end), or the
  // deadline passes.
  bool Until(const std::string& outWant, const std::string& errWant, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    auto done = [&] {
      if (!outWant.empty() && Contains(out, outWant)) return true;
      if (!errWant.empty() && Contains(err, errWant)) return true;
      return outWant.empty() && errWant.empty() && child_.stdoutFd() < 0 && child_.stderrFd() < 0;
    };
    while (!done()) {
      if (Clock::now() > deadline) return false;
      if (child_.stdoutFd() < 0 && child_.stderrFd() < 0) return false;
      Poll(200);
    }
    return true;
  }
  // Reads what has come, waiting up to ms for it.
  void Poll(int ms) {
    std::vector<pollfd> fds;
    for (int fd : {child_.stdoutFd(), child_.stderrFd()})
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    if (fds.empty()) return;
    ::poll(fds.data(), fds.size(), ms);
    Take(child_.stdoutFd(), out);
    Take(child_.stderrFd(), err);
  }
  std::string out, err;

 private:
  void Take(int fd, std::string& text) {
    if (fd < 0) return;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    if (n == 0) child_.CloseOutput(fd);
  }
  ChildProcess& child_;
};

// The pty's exclusive flag (TIOCEXCL), read through a second open of it: 1 set, 0 clear,
// -1 when it cannot be read. Root opens an exclusive terminal all the same.
int ExclusiveFlag(const std::string& pty) {
  const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int flag = -1;
  if (::ioctl(fd, TIOCGEXCL, &flag) != 0) flag = -1;
  ::close(fd);
  return flag;
}

bool WaitForExclusive(const std::string& pty, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (ExclusiveFlag(pty) == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool AllErased(const std::vector<uint8_t>& flash) {
  return !flash.empty() &&
         std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
}

std::string SignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Batch mode (`vexlor HEX no_reset`) stopped by each signal while it holds the port: it
// ends as Cancel ends a run, and the pty is free for the next program, not "in use".
class BatchStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(BatchStopSignal, EndsTheRunCanceledAndReleasesThePort) {
  const int signal = GetParam();
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--fill", "0", "--erase-seconds", "3"});
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x1000, 5)}});
  ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.Start(f.File("vexlor"), {f.File("data.mhx"), "no_reset"}, &error)) << error;
  ASSERT_TRUE(WaitForExclusive(f.Pty(), 30)) << "the run never opened the port";
  ::kill(run.pid(), signal);
  Output output(run);
  ASSERT_TRUE(output.Until("", "", 60)) << output.err;
  ASSERT_TRUE(run.Ended(true));
  EXPECT_FALSE(run.killedBySignal()) << SignalName(signal);
  EXPECT_EQ(run.status(), 1);
  EXPECT_EQ(f.Result(), "NG\r\nIt was canceled\r\n") << SignalName(signal);
  EXPECT_EQ(ExclusiveFlag(f.Pty()), 0) << "the port is left exclusive after " << SignalName(signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SignalName(info.param);
                         });

// Ctrl-C during an erase: the erase ends (stopping it halfway would leave the flash in no
// known state), the operator is told at once, and the run ends canceled right there: no
// erase success, no blank check, nothing programmed.
struct EraseStopCase {
  const char* name;
  std::vector<std::string> commands;
};

class CtrlCDuringErase : public ::testing::TestWithParam<EraseStopCase> {};

TEST_P(CtrlCDuringErase, TheEraseEndsAndTheRunStopsThereCanceled) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--fill", "0", "--erase-seconds", "3"});
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x1000, 6)}});
  std::vector<std::string> args = {"run"};
  args.insert(args.end(), GetParam().commands.begin(), GetParam().commands.end());
  for (const char* a : {"--json", "--com", "1", "--no-reset", "--hex"}) args.push_back(a);
  args.push_back(f.File("data.mhx"));
  args.push_back("--program-dir");
  args.push_back(f.dir());
  ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.Start(kCli, args, &error)) << error;
  Output output(run);
  ASSERT_TRUE(output.Until("Erasing", "", 60)) << output.out << output.err;
  const size_t signalled = output.out.size();
  ::kill(run.pid(), SIGINT);
  // Told while the erase still runs, with where the stop takes effect.
  EXPECT_TRUE(output.Until("", "stop requested: the erase goes on to its end", 10)) << output.err;
  EXPECT_FALSE(run.Ended()) << "the notice came only when the run had ended";
  ASSERT_TRUE(output.Until("", "", 60)) << output.err;
  ASSERT_TRUE(run.Ended(true));
  EXPECT_EQ(run.status(), 1);
  EXPECT_EQ(f.Result(), "NG\r\nIt was canceled\r\n");

  // After the signal: no report but the cancellation, and no step after the erase.
  const std::string after = output.out.substr(signalled);
  size_t begin = 0;
  for (size_t nl; (nl = after.find('\n', begin)) != std::string::npos; begin = nl + 1) {
    const json e = json::parse(after.substr(begin, nl - begin), nullptr, false);
    ASSERT_FALSE(e.is_discarded()) << after.substr(begin, nl - begin);
    if (e["event"] == "report" && e["text"] != "It was canceled")
      ADD_FAILURE() << "reported after the stop: " << e.dump();
    if (e["event"] == "phase" && !Contains(e.value("phase", ""), "Erasing") &&
        !Contains(e.value("phase", ""), "canceled"))
      ADD_FAILURE() << "went on after the stop: " << e.dump();
  }
  EXPECT_TRUE(AllErased(f.StopAndDump())) << "the erase did not end";
}

INSTANTIATE_TEST_SUITE_P(Commands, CtrlCDuringErase,
                         ::testing::Values(EraseStopCase{"DownloadErase", {"download", "erase"}},
                                           EraseStopCase{"FullOperation", {"full"}}),
                         [](const ::testing::TestParamInfo<EraseStopCase>& info) {
                           return info.param.name;
                         });

// The second Ctrl-C ends the run at once, mid-erase, as it always did; the port is left
// free all the same.
TEST(SecondCtrlC, EndsTheRunAtOnceAndStillReleasesThePort) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--fill", "0", "--erase-seconds", "5"});
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x1000, 8)}});
  ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.Start(kCli,
                        {"run", "full", "--json", "--com", "1", "--no-reset", "--hex",
                         f.File("data.mhx"), "--program-dir", f.dir()},
                        &error))
      << error;
  Output output(run);
  ASSERT_TRUE(output.Until("Erasing", "", 60)) << output.out << output.err;
  ::kill(run.pid(), SIGINT);
  ASSERT_TRUE(output.Until("", "stop requested", 10)) << output.err;
  ::kill(run.pid(), SIGINT);
  ASSERT_TRUE(output.Until("", "", 30)) << output.err;
  ASSERT_TRUE(run.Ended(true));
  EXPECT_TRUE(run.killedBySignal());
  EXPECT_EQ(run.status(), 128 + SIGINT);
  EXPECT_EQ(ExclusiveFlag(f.Pty()), 0) << "the port is left exclusive";
}

// A gang whose output is lost goes on: every board ends its run and writes its result
// file, and the exit status adds 4 when the output did not get through.
struct LostOutputCase {
  const char* name;
  bool closePipe;  // else SIGHUP (the terminal closed; standard output is a pipe here)
  int status;
};

class GangLosingItsOutput : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(GangLosingItsOutput, StillEndsEveryBoardWithItsResultFile) {
  const LostOutputCase& c = GetParam();
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--pace", "--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  ASSERT_EQ(f.AddBoard({"--pace", "--erase-seconds", "0.5"}), 2);
  const HexData data = {{0x0, Pattern(0x8000, 7)}};
  WriteHexFile(f.File("data.mhx"), data);
  ChildProcess gang;
  std::string error;
  ASSERT_TRUE(gang.Start(kCli,
                         {"gang", "--json", "--com", "1,2", "full", "--hex", f.File("data.mhx"),
                          "--program-dir", f.dir(), "--no-reset"},
                         &error))
      << error;
  Output output(gang);
  ASSERT_TRUE(output.Until("Programming", "", 120)) << output.out << output.err;
  if (c.closePipe)
    gang.CloseOutput(gang.stdoutFd());  // as `| head` does once it has its lines
  else
    ::kill(gang.pid(), SIGHUP);
  ASSERT_TRUE(output.Until("", "", 120)) << output.err;
  ASSERT_TRUE(gang.Ended(true));
  EXPECT_FALSE(gang.killedBySignal()) << gang.status();
  EXPECT_EQ(gang.status(), c.status) << output.err;
  for (int port : {1, 2})
    EXPECT_EQ(testing::ReadFile(f.File("MESSFILE-COM" + std::to_string(port) + ".TXT")), "OK")
        << port;
  EXPECT_EQ(f.Result(), "OK");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, GangLosingItsOutput,
    ::testing::Values(LostOutputCase{"ReaderGoneAway", true, 4},
                      // Standard output is a pipe that is still read: nothing was lost.
                      LostOutputCase{"TerminalHungUp", false, 0}),
    [](const ::testing::TestParamInfo<LostOutputCase>& info) { return info.param.name; });

// The same for one board: `vexlor-cli run --json | head -1`.
TEST(RunLosingItsOutput, StillEndsTheBoardAndSaysTheOutputWasLost) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--pace", "--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x4000, 9)}});
  ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.Start(kCli,
                        {"run", "full", "--json", "--com", "1", "--no-reset", "--hex",
                         f.File("data.mhx"), "--program-dir", f.dir()},
                        &error))
      << error;
  Output output(run);
  ASSERT_TRUE(output.Until("\n", "", 60)) << output.err;
  run.CloseOutput(run.stdoutFd());
  ASSERT_TRUE(output.Until("", "", 120)) << output.err;
  ASSERT_TRUE(run.Ended(true));
  EXPECT_FALSE(run.killedBySignal()) << run.status();
  EXPECT_EQ(run.status(), 4) << output.err;
  EXPECT_EQ(f.Result(), "OK");
}

// The window (offscreen) in the middle of an erase gets SIGTERM, as at a logout: the erase
// ends, the command stops as Cancel stops it, and the window closes with the port free.
TEST(WindowSigterm, EndsTheRunningCommandReleasesThePortAndCloses) {
#if !VEXLOR_HAS_WINDOW
  GTEST_SKIP() << "this build has no window";
#endif
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--fill", "0", "--erase-seconds", "3"});
  ASSERT_TRUE(f.ready());
  // The window's last choices: the board's chip, and a hex file.
  const std::string recent = testing::ReadFile(f.File("DATAFILE.TXT"));
  std::ofstream(f.File("DATAFILE.TXT"), std::ios::binary)
      << recent << "Write File=" << f.File("sample.mhx") << "\r\n";
  testing::TempDir shots;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("VEXLOR_SCREENSHOT", shots.path().c_str(), 1);
  ::setenv("VEXLOR_SCREENSHOT_SCENE", "erase", 1);  // Download, then Erase, clicking OK
  ChildProcess window;
  std::string error;
  const bool started = window.Start(f.File("vexlor"), {}, &error);
  for (const char* name : {"QT_QPA_PLATFORM", "VEXLOR_SCREENSHOT", "VEXLOR_SCREENSHOT_SCENE"})
    ::unsetenv(name);
  ASSERT_TRUE(started) << error;
  Output output(window);
  // The download's report is in the result file once it has ended; the erase follows.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!Contains(f.Result(), "It transferred") && Clock::now() < deadline) output.Poll(50);
  ASSERT_TRUE(Contains(f.Result(), "It transferred")) << f.Result() << output.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(ExclusiveFlag(f.Pty()), 1) << "the window does not hold the port";
  ::kill(window.pid(), SIGTERM);
  ASSERT_TRUE(output.Until("", "", 60)) << output.err;
  ASSERT_TRUE(window.Ended(true));
  EXPECT_FALSE(window.killedBySignal()) << window.status();
  EXPECT_EQ(window.status(), 0) << output.err;
  EXPECT_FALSE(Contains(f.Result(), "It Erased a flash")) << f.Result();
  EXPECT_EQ(ExclusiveFlag(f.Pty()), 0) << "the port is left exclusive";
  EXPECT_TRUE(AllErased(f.StopAndDump())) << "the erase did not end";
}

}  // namespace
}  // namespace vexlor::e2e
