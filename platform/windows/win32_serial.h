// The real serial device on Windows: the communications calls on a COM port opened
// exclusively, 8N1 with no flow control and DTR and RTS on, the link's 80 ms interval
// and per-byte time-outs set as the port's COMMTIMEOUTS, so the driver ends a read the
// moment its bytes are there or the line goes quiet.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_device.h"

namespace vexlor {

// "COM3" and "com3" as the Windows device "\\.\COM3" (COM10 and above can only be opened
// that way); any other path unchanged.
std::string Win32DevicePath(const std::string& path);

class Win32SerialDevice : public SerialDevice {
 public:
  Win32SerialDevice() = default;
  ~Win32SerialDevice() override;
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  PortError Open(const std::string& path, uint32_t baud) override;
  std::string OpenError() const override { return openError_; }
  bool IsOpen() const override { return handle_ != nullptr; }
  void Close() override;
  bool Write(const uint8_t* data, size_t n, size_t* written) override;
  bool Drain() override;
  bool Read(uint8_t* data, size_t n, size_t* got) override;
  bool Purge(int mask) override;
  uint32_t LineErrors() override;
  PortError SetBaud(uint32_t baud) override;

  static constexpr unsigned kTimeoutMs = 80;

 private:
  PortError Configure(uint32_t baud);
  PortError ApplyRate(uint32_t baud);
  void NoteWritten(size_t n);
  void* handle_ = nullptr;  // HANDLE
  std::string openError_;
  uint32_t baud_ = 0;
  // Bytes written since the last drain, and when the last of them will have left the
  // UART at the line rate: the driver's queue count does not show the adapter's FIFO.
  size_t undrained_ = 0;
  int64_t lineFreeUs_ = 0;
};

}  // namespace vexlor
