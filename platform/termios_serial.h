// The real serial device: a POSIX terminal in raw 8N1 with no flow control, DTR and RTS
// held on, the link's 80 ms time-outs measured with poll() so a read returns the moment
// its bytes are there, and the device held exclusively while open. Works on USB and
// on-board UARTs as well as on pseudo-terminals (which refuse the modem-line and
// error-counter requests; that is not an error).
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_device.h"

namespace vexlor {

class TermiosSerialDevice : public SerialDevice {
 public:
  TermiosSerialDevice() = default;
  ~TermiosSerialDevice() override;
  TermiosSerialDevice(const TermiosSerialDevice&) = delete;
  TermiosSerialDevice& operator=(const TermiosSerialDevice&) = delete;

  PortError Open(const std::string& path, uint32_t baud) override;
  std::string OpenError() const override { return openError_; }
  bool IsOpen() const override { return fd_ >= 0; }
  void Close() override;
  bool Write(const uint8_t* data, size_t n, size_t* written) override;
  bool Drain() override;
  bool Read(uint8_t* data, size_t n, size_t* got) override;
  bool Purge(int mask) override;
  uint32_t LineErrors() override;
  PortError SetBaud(uint32_t baud) override;

  int fd() const { return fd_; }

  // The per-byte and interval time-out of reads and writes, in milliseconds.
  static constexpr int kTimeoutMs = 80;

 protected:
  // How many written bytes the driver still holds; false when the device has gone. Tests
  // stand in a port whose queue never empties here.
  virtual bool QueuedOutput(int* queued);

 private:
  bool ReadCounters(int counters[5]);
  void AskLowLatency();
  void RestoreLatency();
  void NoteWritten(size_t n);
  PortError Configure(uint32_t baud);
  int fd_ = -1;
  std::string openError_;
  uint32_t baud_ = 0;
  // Bytes written since the last drain, and when the last of them will have left the
  // UART at the line rate (monotonic microseconds). The driver's own queue does not show
  // the adapter's FIFO, nor anything at all on a pseudo-terminal; the rate does.
  size_t undrained_ = 0;
  int64_t lineFreeUs_ = 0;
  bool lowLatencySet_ = false;  // we set ASYNC_LOW_LATENCY and clear it again on close
  bool haveCounters_ = false;
  int counters_[5] = {};  // frame, parity, overrun, break, buffer overrun at the last look
};

}  // namespace vexlor
