// The termios device over a real pseudo-terminal: the test holds the master side and
// plays the board.
#include "platform/termios_serial.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vexlor {
namespace {

using Ms = std::chrono::milliseconds;

int64_t Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t0).count();
}

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slavePath_ = ptsname(master_);
    // The board's end is raw too, so bytes pass unchanged in both directions.
    termios t{};
    ASSERT_EQ(tcgetattr(master_, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(master_, TCSANOW, &t), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  void BoardSends(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<uint8_t> BoardReceives(size_t n) {
    std::vector<uint8_t> out;
    while (out.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      uint8_t buf[256];
      ssize_t k = read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (k <= 0) break;
      out.insert(out.end(), buf, buf + k);
    }
    return out;
  }

  int master_ = -1;
  std::string slavePath_;
};

TEST_F(Pty, OpenAppliesRawEightNoneOneAtTheRate) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  EXPECT_TRUE(dev.IsOpen());
  // A terminal request on the master reaches the slave's settings.
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);

  // Binary: every byte value passes, none is translated or eaten.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  size_t written = 0;
  ASSERT_TRUE(dev.Write(all.data(), all.size(), &written));
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(BoardReceives(256), all);
  BoardSends(all);
  std::vector<uint8_t> back(256);
  size_t got = 0;
  ASSERT_TRUE(dev.Read(back.data(), back.size(), &got));
  EXPECT_EQ(got, 256u);
  EXPECT_EQ(back, all);
}

TEST_F(Pty, MissingDeviceAndNonTerminalAreClearFailures) {
  TermiosSerialDevice dev;
  EXPECT_EQ(dev.Open("/dev/nonexistent-vexlor-port", 9600), PortError::CannotOpen);
  EXPECT_FALSE(dev.IsOpen());
  EXPECT_EQ(dev.OpenError(), "No such file or directory");
  // A file that is not a terminal opens but has no settings to read.
  char path[] = "/tmp/vexlor-notatty-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(dev.Open(path, 9600), PortError::CannotReadSettings);
  EXPECT_EQ(dev.OpenError(), "Inappropriate ioctl for device");
  dev.Close();
  unlink(path);
  // Rate 0 would hang up the line.
  EXPECT_EQ(dev.Open(slavePath_, 0), PortError::CannotWriteSettings);
}

TEST_F(Pty, DrainReturnsWhenTheWrittenBytesHaveHadTheirWireTime) {
  // A pseudo-terminal takes any burst at once; the rate still says when it has left.
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  std::vector<uint8_t> out(96, 0x55);  // 100 ms at 9600
  size_t written = 0;
  ASSERT_TRUE(dev.Write(out.data(), out.size(), &written));
  ASSERT_EQ(written, out.size());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(dev.Drain());
  EXPECT_GE(Since(t0), 90);  // lower bound only: what was still on the wire
  EXPECT_EQ(BoardReceives(96), out);
  // Nothing written since: nothing to wait for; a closed device cannot drain.
  EXPECT_TRUE(dev.Drain());
  dev.Close();
  EXPECT_FALSE(dev.Drain());
}

// A port that cannot get its bytes out must not hold the wait for an answer forever: the
// drain gives up after the write time-out (80 ms a byte + 80 ms).
TEST_F(Pty, DrainGivesUpAfterTheWriteTimeOut) {
  const uint8_t bytes[4] = {0x55, 0x55, 0x55, 0x55};
  size_t written = 0;
  {
    // 50 baud: four bytes have 800 ms of wire against a bound of 400 ms (one byte would
    // be 200 against 160, a margin a busy machine can eat).
    TermiosSerialDevice dev;
    ASSERT_EQ(dev.Open(slavePath_, 50), PortError::None);
    ASSERT_TRUE(dev.Write(bytes, 4, &written));
    ASSERT_EQ(written, 4u);
    EXPECT_FALSE(dev.Drain());
  }
  // A driver whose output queue does not empty (a stalled adapter). It lets go after two
  // seconds, so a drain without a bound ends with a wrong answer rather than a hang.
  struct StuckQueue : TermiosSerialDevice {
    std::chrono::steady_clock::time_point until =
        std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool QueuedOutput(int* queued) override {
      *queued = std::chrono::steady_clock::now() < until ? 1 : 0;
      return true;
    }
  };
  StuckQueue dev;
  ASSERT_EQ(dev.Open(slavePath_, 115200), PortError::None);
  ASSERT_TRUE(dev.Write(bytes, 1, &written));
  EXPECT_FALSE(dev.Drain());
}

TEST_F(Pty, ReadReturnsAsSoonAsItsBytesAreThere) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 115200), PortError::None);
  // 514 bytes would allow 41 s; they arrive 30 ms after the call starts.
  std::vector<uint8_t> block(514, 0x5A);
  std::thread board([&] {
    std::this_thread::sleep_for(Ms(30));
    BoardSends(block);
  });
  std::vector<uint8_t> in(514);
  size_t got = 0;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(dev.Read(in.data(), in.size(), &got));
  const int64_t took = Since(t0);
  board.join();
  EXPECT_EQ(got, 514u);
  EXPECT_EQ(in, block);
  EXPECT_LT(took, 2000);
}

TEST_F(Pty, SilentReadWaitsForTheTotalTimeOutAndPartialReadForTheInterval) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 115200), PortError::None);
  uint8_t byte = 0xAA;
  size_t got = 7;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(dev.Read(&byte, 1, &got));  // a time-out is not a failure
  EXPECT_EQ(got, 0u);
  EXPECT_GE(Since(t0), 160);  // 80 ms per byte + 80 ms

  // Two of ten bytes: the call ends 80 ms after the last one, long before 880 ms.
  BoardSends({1, 2});
  std::vector<uint8_t> in(10);
  t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(dev.Read(in.data(), in.size(), &got));
  const int64_t took = Since(t0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(in[0], 1);
  EXPECT_EQ(in[1], 2);
  EXPECT_GE(took, 80);
  EXPECT_LT(took, 800);
}

TEST_F(Pty, PurgeDiscardsPendingInput) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  BoardSends({0x31, 0x32, 0x33});
  std::this_thread::sleep_for(Ms(20));  // let the bytes reach the slave's buffer
  EXPECT_TRUE(dev.Purge(kPurgeRxClear));
  uint8_t byte = 0;
  size_t got = 0;
  ASSERT_TRUE(dev.Read(&byte, 1, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(dev.Purge(kPurgeTxClear | kPurgeRxClear));
  BoardSends({0x44});
  ASSERT_TRUE(dev.Read(&byte, 1, &got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(byte, 0x44);
}

TEST_F(Pty, SetBaudChangesOnlyTheRate) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  // The board's view: terminal requests on the master read the slave's settings, as
  // the simulator looks at them.
  termios before{};
  ASSERT_EQ(tcgetattr(master_, &before), 0);
  ASSERT_EQ(dev.SetBaud(115200), PortError::None);
  termios after{};
  ASSERT_EQ(tcgetattr(master_, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), B115200);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag & ~static_cast<tcflag_t>(CBAUD),
            before.c_cflag & ~static_cast<tcflag_t>(CBAUD));
  EXPECT_EQ(dev.SetBaud(0), PortError::CannotWriteSettings);
}

TEST_F(Pty, NonStandardRateIsSetExactlyOrRefused) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  const PortError r = dev.SetBaud(250000);
  // A pty keeps any rate it is given; a driver that cannot make it refuses.
  EXPECT_EQ(r, PortError::None);
  EXPECT_TRUE(dev.IsOpen());
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_NE(cfgetospeed(&t), B9600);
}

TEST_F(Pty, SecondOpenIsRefusedUntilTheFirstCloses) {
  TermiosSerialDevice first, second;
  ASSERT_EQ(first.Open(slavePath_, 9600), PortError::None);
  EXPECT_EQ(second.Open(slavePath_, 9600), PortError::CannotOpen);
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_EQ(second.Open(slavePath_, 9600), PortError::None);
}

// A child process that holds the device open until it is told to let go.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only the parent's end may keep the pipe open, or the child never sees it close.
      close(go[1]);
      close(ready[0]);
      TermiosSerialDevice dev;
      const char ok = dev.Open(path, 9600) == PortError::None ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(go[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char ok = 0;
    held_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~Holder() {
    if (go_ >= 0) close(go_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

TEST_F(Pty, APortHeldElsewhereSaysItIsInUseAndByWhom) {
  Holder holder(slavePath_);
  ASSERT_TRUE(holder.held());
  TermiosSerialDevice dev;
  EXPECT_EQ(dev.Open(slavePath_, 9600), PortError::CannotOpen);
  EXPECT_EQ(dev.OpenError(), "in use by another program (termios_tests, pid " +
                                 std::to_string(holder.pid()) + ")");
}

// The user is not root: the device's group is what grants access.
TEST_F(Pty, PermissionDeniedNamesTheGroupTheUserNeeds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  // As a serial port is: read and write for its group.
  ASSERT_EQ(chmod(slavePath_.c_str(), 0660), 0);
  struct stat st {};
  ASSERT_EQ(stat(slavePath_.c_str(), &st), 0);
  const group* gr = getgrgid(st.st_gid);
  ASSERT_NE(gr, nullptr);
  const std::string groupName = gr->gr_name;

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string said = "could not drop to nobody";
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
      TermiosSerialDevice dev;
      // 206: the report a refused open gets.
      said = dev.Open(slavePath_, 9600) == PortError::CannotOpen ? "206" : "opened";
      said += " " + dev.OpenError();
    }
    (void)!write(out[1], said.data(), said.size());
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, k);
  close(out[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(said, "206 Permission denied; the user must be in the device's group " + groupName +
                      " (sudo usermod -aG " + groupName + " $USER, then log in again)");
}

TEST_F(Pty, HangUpOfTheOtherSideIsAReadFailureNotATimeOut) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  close(master_);
  master_ = -1;
  std::vector<uint8_t> in(514);
  size_t got = 0;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(dev.Read(in.data(), in.size(), &got));
  EXPECT_EQ(got, 0u);
  EXPECT_LT(Since(t0), 5000);  // the full time-out would be 41 s
  uint8_t byte = 0x18;
  size_t written = 0;
  EXPECT_FALSE(dev.Write(&byte, 1, &written));
}

TEST_F(Pty, HangUpWhileWaitingEndsTheWait) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  std::thread board([&] {
    std::this_thread::sleep_for(Ms(50));
    close(master_);
    master_ = -1;
  });
  std::vector<uint8_t> in(514);
  size_t got = 0;
  EXPECT_FALSE(dev.Read(in.data(), in.size(), &got));
  board.join();
}

TEST_F(Pty, LineErrorsAreZeroWithoutCounters) {
  TermiosSerialDevice dev;
  ASSERT_EQ(dev.Open(slavePath_, 9600), PortError::None);
  EXPECT_EQ(dev.LineErrors(), 0u);
  dev.Close();
  EXPECT_EQ(dev.LineErrors(), 0u);
  uint8_t byte = 0;
  size_t n = 0;
  EXPECT_FALSE(dev.Read(&byte, 1, &n));
  EXPECT_FALSE(dev.Write(&byte, 1, &n));
}

}  // namespace
}  // namespace vexlor
