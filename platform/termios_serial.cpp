#include "platform/termios_serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/port_open_error.h"
#include "platform/stop_request.h"

// The kernel's termios2, for rates that have no B-constant. glibc's <termios.h> and the
// kernel's own header cannot both be included, so the layout is spelled out here.
#if defined(TCGETS2) && defined(TCSETS2)
struct termios2 {
  tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed, c_ospeed;
};
#define VEXLOR_HAVE_TERMIOS2 1
#ifndef BOTHER
#define BOTHER 0010000
#endif
#endif

namespace vexlor {
namespace {

int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t NowMs() { return NowUs() / 1000; }

// The longest pause between two reads of one block (well below the 80 ms interval).
constexpr int64_t kReadNapUs = 20000;

// Ten bit times (start, eight data, stop) for each byte, rounded up.
int64_t WireUs(size_t n, uint32_t baud) {
  if (baud == 0) return 0;
  return (static_cast<int64_t>(n) * 10 * 1000000 + baud - 1) / baud;
}

speed_t StandardSpeed(uint32_t baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 576000:
      return B576000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1152000:
      return B1152000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    case 2500000:
      return B2500000;
    case 3000000:
      return B3000000;
    case 3500000:
      return B3500000;
    case 4000000:
      return B4000000;
    default:
      return B0;
  }
}

// Requests a pseudo-terminal or a simple driver does not implement.
bool NotSupported(int err) {
  return err == ENOTTY || err == EINVAL || err == ENOTSUP || err == ENOSYS;
}

// Device gone (unplugged, other side of a pty closed) or otherwise unusable.
bool LinkGone(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Sets the rate in the kernel settings.
PortError ApplyRate(int fd, uint32_t baud, termios* base) {
  const speed_t speed = StandardSpeed(baud);
  if (speed != B0) {
    if (cfsetispeed(base, speed) != 0 || cfsetospeed(base, speed) != 0) return PortError::CannotWriteSettings;
    // TCSADRAIN: bytes still queued at the old rate go out at the old rate.
    if (tcsetattr(fd, TCSADRAIN, base) != 0) return PortError::CannotWriteSettings;
    termios check{};
    if (tcgetattr(fd, &check) != 0) return PortError::CannotReadSettings;
    if (cfgetospeed(&check) != speed) return PortError::CannotWriteSettings;
    return PortError::None;
  }
#ifdef VEXLOR_HAVE_TERMIOS2
  // Not a standard rate: ask for it directly. The other settings were applied first.
  if (tcsetattr(fd, TCSADRAIN, base) != 0) return PortError::CannotWriteSettings;
  termios2 t2{};
  if (ioctl(fd, TCGETS2, &t2) != 0) return PortError::CannotReadSettings;
  t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << 16));
  t2.c_cflag |= BOTHER | (BOTHER << 16);
  t2.c_ispeed = baud;
  t2.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &t2) != 0) return PortError::CannotWriteSettings;
  termios2 check{};
  if (ioctl(fd, TCGETS2, &check) != 0) return PortError::CannotReadSettings;
  // Drivers round to what their clock can make; within 3 % still talks to a UART.
  const uint32_t got = check.c_ospeed;
  if (got == 0 || (got > baud ? got - baud : baud - got) * 100 > baud * 3) return PortError::CannotWriteSettings;
  return PortError::None;
#else
  return PortError::CannotWriteSettings;
#endif
}

}  // namespace

TermiosSerialDevice::~TermiosSerialDevice() { Close(); }

PortError TermiosSerialDevice::Open(const std::string& path, uint32_t baud) {
  Close();
  openError_.clear();
  // O_NONBLOCK: opening must not wait for a carrier, and reads and writes are bounded by
  // poll() below rather than by the driver.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = DescribeOpenError(path, errno);
    return PortError::CannotOpen;
  }
  // Exclusive use: an advisory lock against programs that honour it, and TIOCEXCL
  // against any further open of the terminal.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    openError_ = DescribeOpenError(path, EWOULDBLOCK);
    return PortError::CannotOpen;
  }
  fd_ = fd;
  ::ioctl(fd_, TIOCEXCL);
  SetPortToRelease(fd_);  // refused by files that are not terminals; tcgetattr says so
  errno = 0;
  const PortError result = Configure(baud);
  // The failing request's reason, for the user ("Inappropriate ioctl for device").
  if (result != PortError::None)
    openError_ = errno != 0 ? std::string(std::strerror(errno))
                            : "it does not take 8N1 at " + std::to_string(baud) + " baud";
  return result;
}

PortError TermiosSerialDevice::Configure(uint32_t baud) {
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return PortError::CannotReadSettings;
  if (baud == 0) return PortError::CannotWriteSettings;  // rate 0 would hang up the line
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IMAXBEL | IUCLC);
  t.c_iflag |= INPCK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (const PortError r = ApplyRate(fd_, baud, &t); r != PortError::None) return r;

  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd_, TIOCMBIS, &lines) != 0 && !NotSupported(errno))
    return PortError::CannotWriteSettings;

  haveCounters_ = ReadCounters(counters_);
  baud_ = baud;
  undrained_ = 0;
  lineFreeUs_ = 0;
  AskLowLatency();
  return PortError::None;
}

void TermiosSerialDevice::AskLowLatency() {
  // USB adapters otherwise hold received bytes for up to 16 ms before passing them on,
  // which a byte-by-byte protocol pays for on every answer. Drivers without the flag
  // (and pseudo-terminals) refuse; that is fine.
  serial_struct s{};
  if (::ioctl(fd_, TIOCGSERIAL, &s) != 0 || (s.flags & ASYNC_LOW_LATENCY)) return;
  s.flags |= ASYNC_LOW_LATENCY;
  lowLatencySet_ = ::ioctl(fd_, TIOCSSERIAL, &s) == 0;
}

void TermiosSerialDevice::RestoreLatency() {
  if (!lowLatencySet_) return;
  lowLatencySet_ = false;
  serial_struct s{};
  if (::ioctl(fd_, TIOCGSERIAL, &s) != 0) return;
  s.flags &= ~ASYNC_LOW_LATENCY;
  ::ioctl(fd_, TIOCSSERIAL, &s);
}

void TermiosSerialDevice::Close() {
  if (fd_ < 0) return;
  RestoreLatency();
  PortToReleaseClosed(fd_);
  ::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  haveCounters_ = false;
  undrained_ = 0;
  lineFreeUs_ = 0;
}

void TermiosSerialDevice::NoteWritten(size_t n) {
  if (n == 0) return;
  undrained_ += n;
  lineFreeUs_ = std::max(lineFreeUs_, NowUs()) + WireUs(n, baud_);
}

bool TermiosSerialDevice::QueuedOutput(int* queued) {
  *queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, queued) == 0) return true;
  *queued = 0;
  return NotSupported(errno);  // EIO: the device has gone
}

bool TermiosSerialDevice::Drain() {
  if (fd_ < 0) return false;
  const int64_t deadline =
      NowUs() + static_cast<int64_t>(kTimeoutMs) * 1000 * (static_cast<int64_t>(undrained_) + 1);
  const int64_t byteUs = std::max<int64_t>(WireUs(1, baud_), 1);
  for (;;) {
    int queued = 0;
    if (!QueuedOutput(&queued)) return false;
    const int64_t now = NowUs();
    int64_t until = queued > 0 ? now + std::min<int64_t>(queued * byteUs, 5000) : lineFreeUs_;
    if (queued <= 0 && now >= lineFreeUs_) break;
    if (now >= deadline) return false;  // the port does not get its bytes out
    until = std::min(until, deadline);
    const int64_t us = std::max<int64_t>(until - now, 1);
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  undrained_ = 0;
  return true;
}

bool TermiosSerialDevice::Write(const uint8_t* data, size_t n, size_t* written) {
  size_t done = 0;
  if (written) *written = 0;
  if (fd_ < 0) return false;
  const int64_t deadline =
      NowMs() + static_cast<int64_t>(kTimeoutMs) * (static_cast<int64_t>(n) + 1);
  while (done < n) {
    const ssize_t k = ::write(fd_, data + done, n - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
      NoteWritten(static_cast<size_t>(k));
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // EIO, ENXIO: gone
    // The driver's buffer is full: wait for room, within the write time-out.
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      if (written) *written = done;
      return true;  // timed out: success with fewer bytes, as the link expects
    }
    pollfd p{fd_, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (r > 0 && LinkGone(p.revents) && !(p.revents & POLLOUT))) break;
  }
  if (written) *written = done;
  return done == n;
}

bool TermiosSerialDevice::Read(uint8_t* data, size_t n, size_t* got) {
  *got = 0;
  if (fd_ < 0) return false;
  const int64_t start = NowMs();
  const int64_t total = start + static_cast<int64_t>(kTimeoutMs) * (static_cast<int64_t>(n) + 1);
  int64_t lastByte = -1;
  int idleWakeups = 0;
  while (*got < n) {
    const int64_t now = NowMs();
    int64_t deadline = total;
    if (lastByte >= 0 && lastByte + kTimeoutMs < deadline) deadline = lastByte + kTimeoutMs;
    if (now >= deadline) return true;  // time-out: success with what arrived
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(deadline - now));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    const ssize_t k = ::read(fd_, data + *got, n - *got);
    if (k > 0) {
      *got += static_cast<size_t>(k);
      lastByte = NowMs();
      idleWakeups = 0;
      // The rest of a block cannot be there before its wire time: take it in a few
      // large reads rather than waking for every byte. Naps stay short of the
      // interval time-out, so a line that stops is still noticed in time.
      if (*got < n) {
        const int64_t napUs = std::min<int64_t>(WireUs(n - *got, baud_), kReadNapUs);
        if (napUs >= 1000) {
          timespec ts{0, static_cast<long>(napUs) * 1000};
          while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
          }
        }
      }
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;  // EIO, ENXIO
    // Readable but nothing to read: end of file on a hung-up terminal. A hang-up flag
    // settles it at once; a few empty wake-ups in a row without one do as well, so a
    // dead device never turns into a busy loop.
    if (LinkGone(p.revents) || k == 0 || ++idleWakeups > 3) return false;
  }
  return true;
}

bool TermiosSerialDevice::Purge(int mask) {
  if (fd_ < 0) return false;
  const bool tx = (mask & kPurgeTxClear) != 0;
  const bool rx = (mask & kPurgeRxClear) != 0;
  if (!tx && !rx) return true;
  return tcflush(fd_, tx && rx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH)) == 0;
}

bool TermiosSerialDevice::ReadCounters(int counters[5]) {
  serial_icounter_struct c{};
  if (::ioctl(fd_, TIOCGICOUNT, &c) != 0) return false;
  counters[0] = c.frame;
  counters[1] = c.parity;
  counters[2] = c.overrun;
  counters[3] = c.brk;
  counters[4] = c.buf_overrun;
  return true;
}

uint32_t TermiosSerialDevice::LineErrors() {
  if (fd_ < 0 || !haveCounters_) return 0;
  int now[5];
  if (!ReadCounters(now)) return 0;
  static constexpr uint32_t kBits[5] = {kLineFrame, kLineParity, kLineOverrun, kLineBreak,
                                        kLineOverflow};
  uint32_t errors = 0;
  for (int i = 0; i < 5; ++i)
    if (now[i] != counters_[i]) errors |= kBits[i];
  for (int i = 0; i < 5; ++i) counters_[i] = now[i];
  return errors;
}

PortError TermiosSerialDevice::SetBaud(uint32_t baud) {
  if (fd_ < 0) return PortError::CannotReadSettings;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return PortError::CannotReadSettings;
  if (baud == 0) return PortError::CannotWriteSettings;
  // Bytes still on their way out must leave at the rate they were written for; a port
  // that cannot get them out would hold the rate change below forever.
  if (!Drain()) return PortError::CannotWriteSettings;
  const PortError r = ApplyRate(fd_, baud, &t);
  if (r == PortError::None) baud_ = baud;
  return r;
}

}  // namespace vexlor
