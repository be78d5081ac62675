// vexlor-sim as a separate process, reached over its pseudo-terminal the way the host
// reaches a serial port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "platform/testing/temp_dir.h"

namespace vexlor::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using vexlor::testing::ReadFile;
using vexlor::testing::TempDir;

// One chip with two crystals. The default crystal gives a boot rate of 9600, and the kernel rates
// start at 38400, the rate Download switches to.
constexpr const char* kChipdef =
    "[RZ60650]\r\nDownloadFile=k.bin\r\nLoadAddress=0\r\nStartAddress=0\r\nEndAddress=FFFFF\r\n"
    "FlashSize=100000\r\nClock=10MHz,20MHz\r\nBaud=9600,19200\r\nBaud2=38400,57600\r\n";

// Maps a rate to its termios constant. Rates not listed fall back to B115200.
speed_t Speed(uint32_t rate) {
  switch (rate) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
  }
}

// Runs vexlor-sim as a child with its standard input and output on pipes and standard error in a
// file. Start must succeed before the other calls, and the destructor kills a child that is still
// running.
class SimProcess {
 public:
  // Starts the program; true when it printed its PTY line.
  bool Start(const std::vector<std::string>& args, const std::string& errPath,
             std::string exe = std::string(VEXLOR_BIN_DIR) + "/vexlor-sim") {
    // in carries the parent's writes to the child's standard input, and out carries the child's
    // standard output back.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // Standard error goes to a file so a test can print or search the diagnostics after the
      // child has ended.
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      argv.push_back(exe.data());
      // execv wants non-const char pointers, so the arguments are copied into strings the child
      // may hand out.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Only reached when execv fails. _exit leaves at once without running the copied test
      // process's exit handlers.
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    std::string line;
    // Reads one byte at a time so that nothing past the first line is consumed, waiting at most 5
    // s for each byte. End of file after a refusal makes read return 0, and Start returns false.
    while (line.find('\n') == std::string::npos) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      char c;
      if (read(stdout_, &c, 1) != 1) return false;
      line += c;
    }
    if (line.rfind("PTY ", 0) != 0) return false;
    // Drops the 4-byte prefix and the newline. For example, "PTY /dev/pts/3\n" is 15 bytes and
    // gives the 10-byte path.
    pty_ = line.substr(4, line.size() - 5);
    return true;
  }
  // Sends the signal and returns the exit status.
  int Stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A signal death is reported shell-style as 128 plus the signal, so SIGKILL gives 137. A child
    // that already exited keeps its own status, because the kill does not change it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void CloseInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }
  void Tell(const std::string& line) {
    ssize_t w = write(stdin_, line.data(), line.size());
    (void)w;
  }
  ~SimProcess() {
    if (pid_ > 0) Stop(SIGKILL);
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }
  const std::string& pty() const { return pty_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string pty_;
};

// Runs the program to completion with arguments that it must refuse.
int RunToExit(const std::vector<std::string>& args, const std::string& errPath,
              const std::string& exe = std::string(VEXLOR_BIN_DIR) + "/vexlor-sim") {
  SimProcess p;
  // Stop reaps the child, which has already exited, and returns its real exit code.
  if (p.Start(args, errPath, exe)) return -2;  // it opened a pty: not refused
  return p.Stop(SIGKILL);
}

class PtyHost {
 public:
  ~PtyHost() { Close(); }
  bool Open(const std::string& path, uint32_t rate) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    return fd_ >= 0 && SetRate(rate);
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool SetRate(uint32_t rate) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    // Raw mode turns off echo, line editing and byte translation, so binary frames pass unchanged.
    // The speed set here is what the simulator compares with its own rate, as
    // BytesAtTheWrongRateAreNotAnswered shows.
    cfmakeraw(&t);
    cfsetispeed(&t, Speed(rate));
    cfsetospeed(&t, Speed(rate));
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  void SendEach(const Bytes& bytes) {
    // One write per byte.
    for (uint8_t b : bytes) ASSERT_EQ(write(fd_, &b, 1), 1);
  }
  void SendBlock(const Bytes& bytes) {
    // A single write for the whole block.
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Up to n bytes within timeoutMs; *hungUp set when the line went dead.
  Bytes Read(size_t n, int timeoutMs = 1000, bool* hungUp = nullptr) {
    Bytes got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n) {
      // The time left is recomputed each pass, so several partial reads share one deadline. A poll
      // timeout ends quietly, while read returning 0 or less after POLLIN marks a hangup.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t buf[1024];
      // Never asks for more than is still wanted, so bytes of a later answer stay unread.
      ssize_t r = read(fd_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) {
        if (hungUp) *hungUp = true;
        break;
      }
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

 private:
  int fd_ = -1;
};

Bytes KernelImage(uint32_t start, uint32_t end) {
  // 64 bytes of 0x5A with byte 2 cleared. Bytes 4..7 hold start and bytes 8..11 hold end, most
  // significant byte first, so 0x1000 is 00 00 10 00.
  Bytes k(64, 0x5A);
  k[2] = 0;
  for (int i = 0; i < 4; ++i) {
    k[4 + i] = static_cast<uint8_t>(start >> (24 - 8 * i));
    k[8 + i] = static_cast<uint8_t>(end >> (24 - 8 * i));
  }
  return k;
}

Bytes Frame(uint8_t cmd, uint32_t a, uint32_t b) {
  auto f = LoaderFrame(cmd, a, b);
  return Bytes(f.begin(), f.end());
}

Bytes Request(uint8_t cmd, uint32_t a) {
  Bytes r{cmd};
  // Nine bytes: the command, the address least significant byte first (0x1800 is 00 18 00 00), and
  // four zero bytes.
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(a >> (8 * i)));
  for (int i = 0; i < 4; ++i) r.push_back(0);
  return r;
}

// Bytes each way at each rate, summed to predict the statistics the simulator prints at exit.
struct Tally {
  size_t sentAt9600 = 0, sentAt38400 = 0;
  size_t receivedAt9600 = 0, receivedAt38400 = 0;
};

// Download of a standard chip, the host at 38400 afterwards.
void Download(PtyHost& host, const Bytes& kernel, Tally* t = nullptr) {
  // The boot loader answers sync with 0x11 and accepts a load frame and then the data, each with
  // 0x01. It answers run with 0x31, and once the host is at 38400 it confirms the new rate with
  // 0x31 again.
  host.SendEach({kCmdSync});
  ASSERT_EQ(host.Read(1), Bytes{0x11});
  host.SendEach(Frame(kCmdLoad, 0xFFFF8000, static_cast<uint32_t>(kernel.size())));
  ASSERT_EQ(host.Read(1), Bytes{0x01});
  Bytes data = kernel;
  unsigned sum = 0;
  for (uint8_t b : kernel) sum += b;
  // The checksum is the byte sum kept to its low 8 bits.
  data.push_back(static_cast<uint8_t>(sum));
  host.SendEach(data);
  ASSERT_EQ(host.Read(1), Bytes{0x01});
  host.SendEach({kCmdSync});
  ASSERT_EQ(host.Read(1), Bytes{0x11});
  host.SendEach(Frame(kCmdRun, 0, 0));
  ASSERT_EQ(host.Read(1), Bytes{0x31});
  ASSERT_TRUE(host.SetRate(38400));
  host.SendEach({kCmdBaudConfirm});
  ASSERT_EQ(host.Read(1), Bytes{0x31});
  if (t) {
    // At 9600: a sync, a 10-byte load frame, the kernel with its checksum, a sync and a 10-byte
    // run frame go out, and five answers come back. At 38400 there is one byte each way.
    t->sentAt9600 += 1 + 10 + data.size() + 1 + 10;
    t->receivedAt9600 += 5;
    t->sentAt38400 += 1;
    t->receivedAt38400 += 1;
  }
}

Bytes BlockFrame(const Bytes& data) {
  Bytes f = data;
  uint16_t crc = BlockCrc(data.data(), data.size());
  // The CRC follows the data, high byte first.
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(static_cast<uint8_t>(crc));
  return f;
}

TEST(SimProcess, DownloadWriteAndReadThenDumpAndStatsAtExit) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  std::string preset = dir.WriteBytes("preset.bin", {0xDE, 0xAD, 0xBE, 0xEF});
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef, "--dump",
                         dir.File("dump.bin"), "--load", preset + "@1800", "--stats"},
                        dir.File("err.txt")))
      << ReadFile(dir.File("err.txt"));
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  Tally t;
  Download(host, KernelImage(0x1000, 0x1FFF), &t);
  if (HasFatalFailure()) return;

  Bytes data(1024);
  // i*3+1 truncated to a byte gives a pattern that is not blank.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
  host.SendEach(Request(kCmdWriteBlock, 0x1000));
  ASSERT_EQ(host.Read(1), Bytes{kDone});
  host.SendBlock(BlockFrame(data));
  ASSERT_EQ(host.Read(1), Bytes{kDone});
  host.SendEach(Request(kCmdReadBlock, 0x1800));
  // 516 bytes: a leading kDone, 512 data bytes, the 2-byte CRC and a closing kDone.
  Bytes frame = host.Read(516);
  ASSERT_EQ(frame.size(), 516u);
  EXPECT_EQ(frame.front(), kDone);
  EXPECT_EQ(frame.back(), kDone);
  // The CRC over the data and its own CRC is expected to be zero.
  EXPECT_EQ(BlockCrc(frame.data() + 1, 514), 0);
  // The preset's four bytes at 0x1800, followed by erased memory.
  EXPECT_EQ(Bytes(frame.begin() + 1, frame.begin() + 6), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
  // Two 9-byte requests and the 1026-byte block went out. The write answers, the block answer and
  // the 516-byte read came back.
  t.sentAt38400 += 9 + 1026 + 9;
  t.receivedAt38400 += 1 + 1 + 516;

  ASSERT_EQ(sim.Stop(SIGTERM), 0) << ReadFile(dir.File("err.txt"));
  std::string dump = ReadFile(dir.File("dump.bin"));
  // The dump covers 0x1000..0x1FFF, the range named in the kernel image. Offset 0 is address
  // 0x1000, and offset 0x800 is the preset at 0x1800.
  ASSERT_EQ(dump.size(), 0x1000u);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 1024), data);
  EXPECT_EQ(Bytes(dump.begin() + 0x800, dump.begin() + 0x805),
            (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
  EXPECT_EQ(static_cast<uint8_t>(dump.back()), 0xFF);

  std::string err = ReadFile(dir.File("err.txt"));
  unsigned long received = 0, sent = 0;
  double receivedMs = 0, sentMs = 0;
  size_t at = err.find("vexlor-sim stats: ");
  ASSERT_NE(at, std::string::npos) << err;
  ASSERT_EQ(std::sscanf(err.c_str() + at,
                        "vexlor-sim stats: received %lu bytes (%lf ms on the wire), "
                        "sent %lu bytes (%lf ms on the wire)",
                        &received, &receivedMs, &sent, &sentMs),
            4)
      << err;
  EXPECT_EQ(received, t.sentAt9600 + t.sentAt38400);
  EXPECT_EQ(sent, t.receivedAt9600 + t.receivedAt38400);
  // Ten bits per byte, for start, eight data bits and stop. One byte at 9600 is about 1.042 ms.
  double inMs = (t.sentAt9600 * 10.0 / 9600 + t.sentAt38400 * 10.0 / 38400) * 1000;
  double outMs = (t.receivedAt9600 * 10.0 / 9600 + t.receivedAt38400 * 10.0 / 38400) * 1000;
  EXPECT_NEAR(receivedMs, inMs, 0.01);
  EXPECT_NEAR(sentMs, outMs, 0.01);
}

TEST(SimProcess, BytesAtTheWrongRateAreNotAnswered) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  // Crystal 1: the boot loader listens at 19200.
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef, "--crystal", "1"},
                        dir.File("err.txt")));
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  host.SendEach({kCmdSync});
  // Sync at 9600 or 38400 while the boot loader listens at 19200 does not get 0x11 back, though
  // garbage may arrive.
  EXPECT_NE(host.Read(1, 300), Bytes{0x11});
  ASSERT_TRUE(host.SetRate(38400));
  host.SendEach({kCmdSync});
  EXPECT_NE(host.Read(1, 300), Bytes{0x11});
  ASSERT_TRUE(host.SetRate(19200));
  // Drains the garbage so it is not taken for the answer below.
  host.Read(16, 100);  // whatever garbage the wrong rates produced
  host.SendEach({kCmdSync});
  EXPECT_EQ(host.Read(1), Bytes{0x11});
  EXPECT_EQ(sim.Stop(SIGINT), 0);
}

TEST(SimProcess, ServesOnAfterItsInputEndsUntilSignalled) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef}, dir.File("err.txt")));
  sim.CloseInput();  // as started with </dev/null or from a service
  // Gives the child time to see end of input before checking that it still serves.
  usleep(200'000);
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  host.SendEach({kCmdSync});
  EXPECT_EQ(host.Read(1), Bytes{0x11});
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

// Sync at the boot rate: answered by the boot loader, not by a running kernel.
bool BootLoaderAnswers(PtyHost& host) {
  if (!host.SetRate(9600)) return false;
  // Drains bytes left over from earlier exchanges before the sync.
  host.Read(16, 50);  // leftovers of the previous session
  host.SendEach({kCmdSync});
  return host.Read(1, 300) == Bytes{0x11};
}

TEST(SimProcess, OnlyTheOperatorResetsTheBoard) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef}, dir.File("err.txt")));
  {
    PtyHost host;
    ASSERT_TRUE(host.Open(sim.pty(), 9600));
    Download(host, KernelImage(0, 0xFFF));
    if (HasFatalFailure()) return;
  }
  // Closing and opening the port again leaves the kernel running, as on a real board.
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  usleep(100'000);
  // The kernel from the closed session is still running, so a sync at 9600 is not answered.
  EXPECT_FALSE(BootLoaderAnswers(host));
  // The reset button: a line on standard input, or SIGUSR1.
  sim.Tell("reset\n");
  usleep(100'000);
  EXPECT_TRUE(BootLoaderAnswers(host));
  ASSERT_TRUE(host.SetRate(9600));
  Download(host, KernelImage(0, 0xFFF));
  if (HasFatalFailure()) return;
  EXPECT_FALSE(BootLoaderAnswers(host));
  // SIGUSR1 acts as the same reset.
  sim.Signal(SIGUSR1);
  usleep(100'000);
  EXPECT_TRUE(BootLoaderAnswers(host));
  EXPECT_EQ(sim.Stop(SIGINT), 0);
}

TEST(SimProcess, ResetOnOpenResetsAtEveryFreshOpen) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef, "--reset-on-open"},
                        dir.File("err.txt")));
  {
    PtyHost host;
    ASSERT_TRUE(host.Open(sim.pty(), 9600));
    Download(host, KernelImage(0, 0xFFF));
    if (HasFatalFailure()) return;
  }
  // Reopened at once, as the host's Download does: still a new session.
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  EXPECT_TRUE(BootLoaderAnswers(host));
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(SimProcess, LatencyHoldsAnswersBackInBursts) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef, "--latency-ms", "60"},
                        dir.File("err.txt")));
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  auto start = std::chrono::steady_clock::now();
  host.SendEach({kCmdSync});
  EXPECT_EQ(host.Read(1), Bytes{0x11});
  // A lower bound only: the answer is held for the adapter's latency.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(SimProcess, HangupAfterClosesThePtyAndTheDumpIsStillWritten) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef, "--hangup-after", "1",
                         "--dump", dir.File("dump.bin")},
                        dir.File("err.txt")));
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  // A kernel range of 0..0x3FF is exactly one 1024-byte block. With --hangup-after 1, the block
  // written here is served, and the next request finds the line closed.
  Download(host, KernelImage(0, 0x3FF));
  if (HasFatalFailure()) return;
  Bytes data(1024, 0x42);
  host.SendEach(Request(kCmdWriteBlock, 0));
  ASSERT_EQ(host.Read(1), Bytes{kDone});
  host.SendBlock(BlockFrame(data));
  EXPECT_EQ(host.Read(1), Bytes{kDone});
  bool hungUp = false;
  host.SendEach(Request(kCmdReadBlock, 0));
  // No bytes arrive, and read reports the end of the line instead of the poll running out.
  EXPECT_TRUE(host.Read(1, 2000, &hungUp).empty());
  EXPECT_TRUE(hungUp);
  ASSERT_EQ(sim.Stop(SIGTERM), 0);
  // The dump is written on exit despite the hangup and holds the one block.
  EXPECT_EQ(ReadFile(dir.File("dump.bin")), std::string(1024, 0x42));
}

TEST(SimProcess, PaceHoldsEachByteForItsWireTime) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650", "--chipdef", chipdef, "--pace"},
                        dir.File("err.txt")));
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  Download(host, KernelImage(0, 0xFFF));
  if (HasFatalFailure()) return;
  auto start = std::chrono::steady_clock::now();
  host.SendEach(Request(kCmdReadBlock, 0));
  EXPECT_EQ(host.Read(516, 3000).size(), 516u);
  auto took = std::chrono::steady_clock::now() - start;
  // A lower bound only: 525 bytes at 38400 cannot be on the wire in less than 136 ms.
  EXPECT_GE(took, std::chrono::milliseconds(136));
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(SimProcess, ChipDefinitionsDefaultToTheFileBesideTheProgram) {
  TempDir dir, home;
  const std::string exe = dir.File("vexlor-sim");
  // A copy in a fresh folder, so there is no CHIPDEF.INI beside the program.
  std::filesystem::copy_file(std::string(VEXLOR_BIN_DIR) + "/vexlor-sim", exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // Nothing beside the program: the per-user folder, which has nothing to be filled from.
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  // With no file in either place, the program exits with status 2 and names the per-user path it
  // tried.
  EXPECT_EQ(RunToExit({"--chip", "RZ60650"}, dir.File("err.txt"), exe), 2);
  unsetenv("XDG_DATA_HOME");
  const std::string err = ReadFile(dir.File("err.txt"));
  EXPECT_NE(err.find("no installed data in"), std::string::npos) << err;
  EXPECT_NE(err.find(home.File("vexlor/CHIPDEF.INI")), std::string::npos) << err;
  // Once the file is written beside the copy, it starts without --chipdef.
  dir.Write("CHIPDEF.INI", kChipdef);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chip", "RZ60650"}, dir.File("err.txt"), exe))
      << ReadFile(dir.File("err.txt"));
  PtyHost host;
  ASSERT_TRUE(host.Open(sim.pty(), 9600));
  host.SendEach({kCmdSync});
  EXPECT_EQ(host.Read(1), Bytes{0x11});
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(SimProcess, BadCommandLinesExitWithStatusTwo) {
  TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  // Each case exits with status 2, and its standard error contains the given text. Each is refused
  // before any pseudo-terminal line is printed. An unwritable --dump path is refused at start.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--chipdef", chipdef}, "--chip"},
      {{"--chip", "NOPE", "--chipdef", chipdef}, "not defined"},
      {{"--chip", "RZ60650", "--chipdef", chipdef, "--crystal", "2"}, "crystal index 2"},
      {{"--chip", "RZ60650", "--chipdef", chipdef, "--dump", dir.File("no/dir/d.bin")}, "--dump"},
      {{"--chip", "RZ60650", "--chipdef", chipdef, "--load", dir.File("none") + "@0"}, "--load"},
      {{"--chip", "RZ60650", "--chipdef", chipdef, "--fill", "x"}, "--fill"},
  };
  for (const auto& [args, says] : cases) {
    EXPECT_EQ(RunToExit(args, dir.File("err.txt")), 2) << says;
    EXPECT_NE(ReadFile(dir.File("err.txt")).find(says), std::string::npos)
        << ReadFile(dir.File("err.txt"));
  }
}

}  // namespace
}  // namespace vexlor::sim
