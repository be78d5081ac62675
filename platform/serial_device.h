// The serial device the link talks through. The real one is termios on Linux
// (termios_serial.h) and the Win32 communications calls on Windows (windows/
// win32_serial.h), NativeSerialDevice (native_serial.h) for either; tests use a fake wired
// to the simulated board and the test clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexlor {

// Purge masks as the link uses them.
constexpr int kPurgeTxClear = 4;
constexpr int kPurgeRxClear = 8;

// Why opening a device or changing its rate failed.
enum class PortError {
  None,
  CannotOpen,           // missing, held by another program, no permission
  CannotReadSettings,   // the driver does not give its settings
  CannotWriteSettings,  // the driver refuses 8N1, the rate or the modem lines
};

// Line-error bits returned by LineErrors.
constexpr uint32_t kLineOverflow = 0x01;  // the driver's receive buffer overflowed
constexpr uint32_t kLineOverrun = 0x02;   // the UART lost bytes
constexpr uint32_t kLineParity = 0x04;
constexpr uint32_t kLineFrame = 0x08;
constexpr uint32_t kLineBreak = 0x10;

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Opens the device exclusively with 8N1, binary, no flow control, DTR and RTS on, and
  // the 80 ms time-outs. After a settings failure the device stays open; the caller
  // closes it.
  virtual PortError Open(const std::string& path, uint32_t baud) = 0;
  // Why the last Open failed, in words ("No such file or directory", "in use by another
  // program"); empty after a success or when the device cannot say.
  virtual std::string OpenError() const { return {}; }
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;

  // One write call. False when the call failed; *written gets what went out.
  virtual bool Write(const uint8_t* data, size_t n, size_t* written) = 0;
  // Waits until every byte written so far has left the device, so that a wait for the
  // answer starts when the request is on the wire, not when the driver took it. Bounded
  // by the write time-out for the bytes not yet drained (80 ms a byte + 80 ms); false
  // when they did not leave in that time (or the device is gone).
  virtual bool Drain() = 0;
  // One read call of up to n bytes, bounded by the time-outs: returns when n bytes have
  // arrived, 80 ms pass between two bytes, or 80*n+80 ms pass in all. False only when
  // the call itself failed (device gone); a time-out is success with fewer bytes.
  virtual bool Read(uint8_t* data, size_t n, size_t* got) = 0;
  // mask: kPurgeTxClear | kPurgeRxClear.
  virtual bool Purge(int mask) = 0;
  // Reads and clears the line-error flags (framing, parity, overrun, break).
  virtual uint32_t LineErrors() = 0;
  // Changes only the rate.
  virtual PortError SetBaud(uint32_t baud) = 0;
};

}  // namespace vexlor
