#include "platform/windows/win32_serial.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/windows/text.h"

namespace vexlor {
namespace {

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

int64_t NowUs() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return static_cast<int64_t>(c.QuadPart / frequency * 1000000 +
                              c.QuadPart % frequency * 1000000 / frequency);
}

// Ten bit times (start, eight data, stop) for each byte, rounded up.
int64_t WireUs(size_t n, uint32_t baud) {
  if (baud == 0) return 0;
  return (static_cast<int64_t>(n) * 10 * 1000000 + baud - 1) / baud;
}

// Why the port did not open, in words a user can act on.
std::string OpenFailureText(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "in use by another program (" + win::SystemErrorText(error) + ")";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such port (" + win::SystemErrorText(error) + ")";
    default:
      return win::SystemErrorText(error);
  }
}

}  // namespace

std::string Win32DevicePath(const std::string& path) {
  if (path.size() > 3 && path.size() <= 6 && (path[0] == 'C' || path[0] == 'c') &&
      (path[1] == 'O' || path[1] == 'o') && (path[2] == 'M' || path[2] == 'm') &&
      std::all_of(path.begin() + 3, path.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return "\\\\.\\COM" + path.substr(3);
  return path;
}

Win32SerialDevice::~Win32SerialDevice() { Close(); }

PortError Win32SerialDevice::Open(const std::string& path, uint32_t baud) {
  Close();
  openError_.clear();
  // No sharing: Windows gives a COM port to one program at a time.
  const HANDLE h = CreateFileW(win::Wide(Win32DevicePath(path)).c_str(),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    openError_ = OpenFailureText(GetLastError());
    return PortError::CannotOpen;
  }
  handle_ = h;
  SetLastError(ERROR_SUCCESS);
  const PortError result = Configure(baud);
  if (result != PortError::None) {
    const DWORD e = GetLastError();
    openError_ = e != ERROR_SUCCESS ? win::SystemErrorText(e)
                                    : "it does not take 8N1 at " + std::to_string(baud) + " baud";
  }
  return result;
}

PortError Win32SerialDevice::ApplyRate(uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(H(handle_), &dcb)) return PortError::CannotReadSettings;
  dcb.BaudRate = baud;
  if (!SetCommState(H(handle_), &dcb)) return PortError::CannotWriteSettings;
  DCB check{};
  check.DCBlength = sizeof check;
  if (!GetCommState(H(handle_), &check)) return PortError::CannotReadSettings;
  if (check.BaudRate != baud) {
    SetLastError(ERROR_SUCCESS);
    return PortError::CannotWriteSettings;
  }
  return PortError::None;
}

PortError Win32SerialDevice::Configure(uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(H(handle_), &dcb)) return PortError::CannotReadSettings;
  if (baud == 0) return PortError::CannotWriteSettings;
  dcb.BaudRate = baud;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;  // a line error must not stop every later read and write
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(H(handle_), &dcb)) return PortError::CannotWriteSettings;
  if (const PortError r = ApplyRate(baud); r != PortError::None) return r;

  // A read ends when its bytes are there, 80 ms pass between two bytes, or 80 ms a byte
  // plus 80 ms pass in all; a write is bounded the same way.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = kTimeoutMs;
  t.ReadTotalTimeoutMultiplier = kTimeoutMs;
  t.ReadTotalTimeoutConstant = kTimeoutMs;
  t.WriteTotalTimeoutMultiplier = kTimeoutMs;
  t.WriteTotalTimeoutConstant = kTimeoutMs;
  if (!SetCommTimeouts(H(handle_), &t)) return PortError::CannotWriteSettings;
  // Drivers that have no modem lines (some virtual ports) refuse; that is no error.
  EscapeCommFunction(H(handle_), SETDTR);
  EscapeCommFunction(H(handle_), SETRTS);
  DWORD errors = 0;
  ClearCommError(H(handle_), &errors, nullptr);  // earlier line errors are not this run's
  baud_ = baud;
  undrained_ = 0;
  lineFreeUs_ = 0;
  return PortError::None;
}

void Win32SerialDevice::Close() {
  if (!handle_) return;
  CloseHandle(H(handle_));
  handle_ = nullptr;
  undrained_ = 0;
  lineFreeUs_ = 0;
}

void Win32SerialDevice::NoteWritten(size_t n) {
  if (n == 0) return;
  undrained_ += n;
  lineFreeUs_ = std::max(lineFreeUs_, NowUs()) + WireUs(n, baud_);
}

bool Win32SerialDevice::Write(const uint8_t* data, size_t n, size_t* written) {
  if (written) *written = 0;
  if (!handle_) return false;
  size_t done = 0;
  while (done < n) {
    DWORD k = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 20));
    if (!WriteFile(H(handle_), data + done, chunk, &k, nullptr)) break;  // the port is gone
    done += k;
    NoteWritten(k);
    if (k < chunk) {  // the write time-out: success with fewer bytes, as the link expects
      if (written) *written = done;
      return true;
    }
  }
  if (written) *written = done;
  return done == n;
}

bool Win32SerialDevice::Drain() {
  if (!handle_) return false;
  // Bounded as a write is (80 ms a byte + 80 ms); FlushFileBuffers would wait for as long
  // as the driver likes, so the queue count is watched instead.
  const int64_t deadline =
      NowUs() + static_cast<int64_t>(kTimeoutMs) * 1000 * (static_cast<int64_t>(undrained_) + 1);
  const int64_t byteUs = std::max<int64_t>(WireUs(1, baud_), 1);
  for (;;) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(H(handle_), &errors, &stat)) return false;  // the port has gone
    const int64_t now = NowUs();
    const DWORD queued = stat.cbOutQue;
    if (queued == 0 && now >= lineFreeUs_) break;
    if (now >= deadline) return false;
    int64_t until = queued > 0 ? now + std::min<int64_t>(queued * byteUs, 5000) : lineFreeUs_;
    until = std::min(until, deadline);
    Sleep(static_cast<DWORD>(std::max<int64_t>((until - now + 999) / 1000, 1)));
  }
  undrained_ = 0;
  return true;
}

bool Win32SerialDevice::Read(uint8_t* data, size_t n, size_t* got) {
  *got = 0;
  if (!handle_) return false;
  DWORD k = 0;
  if (!ReadFile(H(handle_), data, static_cast<DWORD>(n), &k, nullptr)) return false;
  *got = k;
  return true;
}

bool Win32SerialDevice::Purge(int mask) {
  if (!handle_) return false;
  DWORD flags = 0;
  if (mask & kPurgeTxClear) flags |= PURGE_TXCLEAR | PURGE_TXABORT;
  if (mask & kPurgeRxClear) flags |= PURGE_RXCLEAR | PURGE_RXABORT;
  if (flags == 0) return true;
  return PurgeComm(H(handle_), flags) != 0;
}

uint32_t Win32SerialDevice::LineErrors() {
  if (!handle_) return 0;
  DWORD errors = 0;
  if (!ClearCommError(H(handle_), &errors, nullptr)) return 0;
  uint32_t out = 0;
  if (errors & CE_RXOVER) out |= kLineOverflow;
  if (errors & CE_OVERRUN) out |= kLineOverrun;
  if (errors & CE_RXPARITY) out |= kLineParity;
  if (errors & CE_FRAME) out |= kLineFrame;
  if (errors & CE_BREAK) out |= kLineBreak;
  return out;
}

PortError Win32SerialDevice::SetBaud(uint32_t baud) {
  if (!handle_) return PortError::CannotReadSettings;
  if (baud == 0) return PortError::CannotWriteSettings;
  // Bytes still on their way out must leave at the rate they were written for.
  if (!Drain()) return PortError::CannotWriteSettings;
  const PortError r = ApplyRate(baud);
  if (r == PortError::None) baud_ = baud;
  return r;
}

}  // namespace vexlor
