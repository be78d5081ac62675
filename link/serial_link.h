// The serial link under the protocol object: opens the COM port, moves bytes and
// blocks, and supplies the two clocks every protocol wait measures its limits with.
// It reports nothing: its callers say what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace vexlor {

class SerialLink {
 public:
  SerialLink(SerialDevice& device, Clock& clock, std::string programDir);

  // Opens COM<portNumber> (mapped to a device path) at baud.
  PortError OpenPort(int portNumber, uint32_t baud);
  // After a failed OpenPort: which device and why, "COM2 = /dev/ttyS1: No such file or
  // directory".
  const std::string& openFailure() const { return openFailure_; }
  // For a time-out before anything was heard on a port Customize.ini does not map: that
  // COMn is only the default device and how to map another; empty otherwise.
  std::string UnmappedPortHint() const;
  bool IsOpen() const { return device_.IsOpen(); }
  void CloseLink();

  // False when the byte did not go out.
  bool WriteByte(uint8_t byte);
  // Waits until what was written has left the port, before a wait for its answer
  // starts; false when a port does not get it out in the write time-out. A closed port
  // has nothing on its way out.
  bool Drain();
  uint8_t ReadByte();  // 0 = nothing, or a failed read (readFailed)
  // True when the latest ReadByte call failed: waits stop there instead of polling a
  // dead device until their time-out.
  bool readFailed() const { return readFailed_; }
  // One call each; the caller judges a short transfer.
  bool WriteBlock(const uint8_t* data, size_t n, size_t* written);
  bool ReadBlock(uint8_t* data, size_t n, size_t* got);
  bool Purge(int mask);
  uint32_t LineErrors();
  PortError SetBaud(uint32_t baud);

  uint32_t TickMs() { return clock_.TickMs(); }
  int64_t Seconds() { return clock_.CalendarSeconds(); }
  // now - start, or now itself after the counter wrapped.
  uint32_t ElapsedMilliseconds(uint32_t start);
  int64_t ElapsedSeconds(int64_t start);

  uint32_t baud() const { return baud_; }
  int portNumber() const { return portNumber_; }
  // The device COMn was opened as.
  const std::string& devicePath() const { return devicePath_; }

  // What arrived since the port was opened, purged or set to another rate, zeros
  // included: when a boot loader does not answer, these bytes tell a board at another
  // rate (garbage) from one that sent nothing. Counts every byte; keeps the first few.
  static constexpr size_t kHeardKept = 16;
  size_t heardCount() const { return heardCount_; }
  const std::vector<uint8_t>& heardBytes() const { return heardBytes_; }
  void ForgetHeard();
  Clock& clock() { return clock_; }
  SerialDevice& device() { return device_; }

 private:
  SerialDevice& device_;
  Clock& clock_;
  std::string programDir_;
  std::string openFailure_;
  uint32_t baud_ = 0;
  int portNumber_ = 0;
  bool readFailed_ = false;
  bool heard_ = false;  // a byte has arrived since the port was opened
  std::string devicePath_;
  size_t heardCount_ = 0;
  std::vector<uint8_t> heardBytes_;

  void Heard(const uint8_t* data, size_t n);
};

// Pure form of the wrap rule, for tests.
uint32_t ElapsedTicks(uint32_t start, uint32_t now);

}  // namespace vexlor
