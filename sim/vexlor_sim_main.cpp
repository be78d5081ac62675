// vexlor-sim: the simulated board on a pseudo-terminal. The host opens the printed slave
// path as it would a serial port; the rate it sets there is read back through the master
// so bytes at the wrong rate turn into what a UART would make of them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/program_dir.h"
#include "platform/version.h"
#include "sim/line_rate.h"
#include "sim/sim_options.h"
#include "sim/simulated_board.h"

namespace {

using vexlor::sim::SimulatedBoard;

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gReset = 0;
int gWakePipe[2] = {-1, -1};

void OnSignal(int sig) {
  int saved = errno;
  if (sig == SIGUSR1)
    gReset = 1;
  else
    gStop = 1;
  char c = 0;
  ssize_t ignored = write(gWakePipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}

constexpr int64_t kBurstUs = 1000;

int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A whole, unbuffered write of a small file; false on any failure.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

constexpr uint64_t kMaxDumpBytes = 256ull << 20;

int WriteDump(const std::string& path, const SimulatedBoard& board) {
  const auto& w = board.window();
  std::vector<uint8_t> bytes;
  if (!w.valid || w.deviceEnd < w.deviceStart) {
    std::fprintf(stderr, "vexlor-sim: no kernel has run with a device window; %s is empty\n",
                 path.c_str());
  } else {
    uint64_t size = uint64_t{w.deviceEnd} - w.deviceStart + 1;
    if (size > kMaxDumpBytes) {
      std::fprintf(stderr,
                   "vexlor-sim: device window 0x%08" PRIX32 "..0x%08" PRIX32
                   " is too large to dump\n",
                   w.deviceStart, w.deviceEnd);
      return 1;
    }
    bytes = board.flash().Read(w.deviceStart, static_cast<size_t>(size));
  }
  if (!WriteWhole(path, bytes)) {
    std::fprintf(stderr, "vexlor-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexlor::sim;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs(vexlor::VersionLine("vexlor-sim").c_str(), stdout);
    return 0;
  }
  SimOptions options;
  std::string error;
  if (ParseSimOptions(args, &options, &error) != 0) {
    std::fprintf(stderr, "vexlor-sim: %s\n(try vexlor-sim --help)\n", error.c_str());
    return kUsageError;
  }
  if (options.help) {
    std::fputs(SimUsage().c_str(), stdout);
    return 0;
  }
  std::string chipdef = options.chipdef;
  if (chipdef.empty()) {
    // The same program directory the host programs would use, filled the same way.
    const vexlor::OpenedProgramDir opened =
        vexlor::OpenProgramDirectory(vexlor::ProgramDirInputsNow(options.programDir));
    const vexlor::ProgramDirChoice& c = opened.choice;
    for (const std::string& line : vexlor::FillNotices(c.dir, c.installedData, opened.fill))
      std::fprintf(stderr, "vexlor-sim: %s\n", line.c_str());
    for (const vexlor::InstalledOffer& o : opened.fill.offers)
      std::fprintf(stderr, "vexlor-sim: %s\n", vexlor::OfferLine(o).c_str());
    if (!c.ok()) {
      std::fprintf(stderr, "vexlor-sim: %s; use --program-dir or --chipdef\n", c.problem.c_str());
      return kUsageError;
    }
    chipdef = c.dir + "CHIPDEF.INI";
  }
  BoardConfig config;
  if (MakeBoardConfig(options, chipdef, &config, &error) != 0) {
    std::fprintf(stderr, "vexlor-sim: %s\n", error.c_str());
    return kUsageError;
  }
  SimulatedBoard board(config);
  if (ApplyPresets(options, board.flash(), &error) != 0) {
    std::fprintf(stderr, "vexlor-sim: %s\n", error.c_str());
    return kUsageError;
  }
  // Find out now, not after a long session, that the dump cannot be written.
  if (!options.dumpPath.empty()) {
    int fd = open(options.dumpPath.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "vexlor-sim: --dump: cannot write %s: %s\n", options.dumpPath.c_str(),
                   std::strerror(errno));
      return kUsageError;
    }
    close(fd);
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "vexlor-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const char* slave = ptsname(master);
  if (!slave) {
    std::fprintf(stderr, "vexlor-sim: cannot name the pseudo-terminal: %s\n",
                 std::strerror(errno));
    return 1;
  }
  // Raw from the start, so a host that keeps the defaults still gets bytes unchanged.
  termios raw{};
  if (tcgetattr(master, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
  }
  if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::fprintf(stderr, "vexlor-sim: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Started in the background of an interactive shell, a read of the terminal would stop
  // the program; ignored, it fails instead and the board serves on without its input.
  signal(SIGTTIN, SIG_IGN);

  // With --reset-on-open, a fresh open of the slave side after everyone closed it resets
  // the board. Without inotify the hang-up seen on the master stands in, which misses a
  // close and reopen quicker than this loop. A real board does neither: by default only
  // the operator resets it.
  int watch = options.resetOnOpen ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
  if (watch >= 0 && inotify_add_watch(watch, slave, IN_OPEN | IN_CLOSE) < 0) {
    close(watch);
    watch = -1;
  }
  int slaveOpens = 0;

  std::printf("PTY %s\n", slave);
  std::fflush(stdout);

  const int64_t t0 = NowUs();
  auto now = [&] { return NowUs() - t0; };
  bool masterOpen = true;
  bool hostOpen = false;  // a host holds the slave side open
  std::string stdinLine;
  std::deque<uint8_t> pending;  // due bytes the pty has not taken yet
  // --latency-ms: due bytes held back until their burst is released.
  const int64_t latencyUs = static_cast<int64_t>(options.latencyMs) * 1000;
  std::deque<uint8_t> held;
  int64_t releaseAt = 0;
  bool stdinOpen = true;
  auto dropOutput = [&] {
    pending.clear();
    held.clear();
  };
  int64_t hangupAt = -1;
  std::vector<uint8_t> buf(65536);

  while (!gStop) {
    if (gReset) {
      gReset = 0;
      board.Reset(now());
      dropOutput();
    }
    if (masterOpen) {
      // A closed slave shows as POLLHUP on the master; what the board sends meanwhile
      // reaches nobody.
      pollfd p{master, POLLIN, 0};
      poll(&p, 1, 0);
      bool hup = (p.revents & POLLHUP) && !(p.revents & POLLIN);
      if (hup && hostOpen) {
        hostOpen = false;
        dropOutput();
      } else if (!hup && !hostOpen) {
        hostOpen = true;
        if (options.resetOnOpen && watch < 0) board.Reset(now());
      }
      board.SetHostRate(LineRate(master));
    }

    int64_t t = now();
    int64_t waitUs = 1'000'000;
    const int64_t next = board.NextByteUs(t);
    if (next != SimulatedBoard::kNever) {
      // Inside a burst the bytes go out together up to a millisecond after their time
      // (as a UART's FIFO hands them on); the burst's last byte leaves on time. Waking
      // for every byte would cost the machine more than the wire it imitates.
      const int64_t last = board.LastByteUs(t);
      waitUs = std::min(waitUs, std::max(next, std::min(next + kBurstUs, last)) - t);
    }
    if (masterOpen && !hostOpen) waitUs = std::min<int64_t>(waitUs, 20'000);
    if (hangupAt >= 0) waitUs = std::min(waitUs, std::max<int64_t>(hangupAt - t, 0));
    if (board.HangupDue() && hangupAt < 0) waitUs = std::min<int64_t>(waitUs, 10'000);
    if (!held.empty()) waitUs = std::min(waitUs, std::max<int64_t>(releaseAt - t, 0));

    std::vector<pollfd> fds;
    fds.push_back({gWakePipe[0], POLLIN, 0});
    fds.push_back({stdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
    fds.push_back({watch, POLLIN, 0});  // ignored by poll while -1
    int masterIndex = -1;
    if (masterOpen && hostOpen) {
      masterIndex = static_cast<int>(fds.size());
      fds.push_back({master, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0});
    }
    timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
    int r = ppoll(fds.data(), fds.size(), &ts, nullptr);
    if (r < 0 && errno != EINTR) {
      std::fprintf(stderr, "vexlor-sim: poll: %s\n", std::strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(gWakePipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[2].revents & POLLIN) {
      // Before the host's bytes: the open that precedes them resets the board first.
      alignas(inotify_event) char events[4096];
      ssize_t n;
      while ((n = read(watch, events, sizeof events)) > 0) {
        for (char* p = events; p < events + n;) {
          auto* e = reinterpret_cast<inotify_event*>(p);
          if (e->mask & IN_OPEN) {
            if (slaveOpens++ == 0) {
              board.Reset(now());
              dropOutput();
            }
          } else if (e->mask & IN_CLOSE) {
            if (slaveOpens > 0) --slaveOpens;
          }
          p += sizeof(inotify_event) + e->len;
        }
      }
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      char in[256];
      ssize_t n = read(STDIN_FILENO, in, sizeof in);
      if (n <= 0) {
        // End of standard input (</dev/null, a closed pipe, a terminal left behind): the
        // board serves on until it is stopped by a signal.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) stdinOpen = false;
      } else {
        stdinLine.append(in, static_cast<size_t>(n));
        size_t nl;
        while ((nl = stdinLine.find('\n')) != std::string::npos) {
          std::string line = stdinLine.substr(0, nl);
          stdinLine.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line == "reset") {
            board.Reset(now());
            dropOutput();
          } else if (!line.empty()) {
            std::fprintf(stderr, "vexlor-sim: unknown input \"%s\" (only \"reset\")\n",
                         line.c_str());
          }
        }
      }
    }
    if (masterIndex >= 0 && (fds[masterIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
      for (;;) {
        ssize_t n = read(master, buf.data(), buf.size());
        if (n > 0) {
          // Read the rate with the bytes: the host set it before it wrote them.
          uint32_t rate = LineRate(master);
          board.HostWrote(buf.data(), static_cast<size_t>(n), rate, now());
          continue;
        }
        if (n < 0 && errno == EIO) {
          hostOpen = false;
          dropOutput();
        }
        break;
      }
    }

    std::deque<uint8_t> due;
    board.Transmit(now(), due);
    if (masterOpen && hostOpen) {
      if (latencyUs > 0) {
        // A USB adapter passes received bytes on in bursts: no sooner than its latency
        // after the first byte of a burst.
        if (!due.empty()) {
          // Counted from when the burst's first byte was due, not from when this loop
          // got round to it.
          if (held.empty()) releaseAt = std::min(next, now()) + latencyUs;
          held.insert(held.end(), due.begin(), due.end());
        }
        if (!held.empty() && now() >= releaseAt) {
          pending.insert(pending.end(), held.begin(), held.end());
          held.clear();
        }
      } else {
        pending.insert(pending.end(), due.begin(), due.end());
      }
      while (!pending.empty()) {
        size_t n = std::min(pending.size(), buf.size());
        std::copy(pending.begin(), pending.begin() + static_cast<long>(n), buf.begin());
        ssize_t w = write(master, buf.data(), n);
        if (w <= 0) break;
        pending.erase(pending.begin(), pending.begin() + w);
      }
    }

    if (masterOpen && board.HangupDue() && pending.empty() && held.empty() &&
        board.NextByteUs(now()) == SimulatedBoard::kNever) {
      // Let the last answer reach the host before the line goes dead.
      if (hangupAt < 0) {
        hangupAt = now() + 50'000;
      } else if (now() >= hangupAt) {
        close(master);
        masterOpen = false;
        hostOpen = false;
        std::fprintf(stderr, "vexlor-sim: hung up after %ld data blocks\n", board.DataBlocks());
      }
    }
  }

  int status = 0;
  if (!options.dumpPath.empty()) status = WriteDump(options.dumpPath, board);
  if (options.stats) {
    const auto& s = board.stats();
    std::fprintf(stderr,
                 "vexlor-sim stats: received %" PRIu64 " bytes (%.3f ms on the wire), sent %" PRIu64
                 " bytes (%.3f ms on the wire)\n",
                 s.bytesReceived, s.receivedWireUs / 1000.0, s.bytesSent, s.sentWireUs / 1000.0);
  }
  if (masterOpen) close(master);
  return status;
}
