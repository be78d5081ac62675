/*
 * Wraps one SerialDevice and one Clock: it opens a numbered COM port through its mapped device
 * path, moves single bytes and blocks, and records what arrived, so that a silent board can be
 * told from a garbled one. Every read passes through Heard, and opening, an input purge and a rate
 * change each reset that record. readFailed_ reflects only the latest ReadByte call.
 */
#include "link/serial_link.h"

#include "platform/com_ports.h"

namespace vexlor {

SerialLink::SerialLink(SerialDevice& device, Clock& clock, std::string programDir)
    : device_(device), clock_(clock), programDir_(std::move(programDir)) {}

PortError SerialLink::OpenPort(int portNumber, uint32_t baud) {
  // Closed first, so a failed open leaves the link closed while portNumber_, devicePath_ and baud_
  // keep the earlier port's values.
  if (device_.IsOpen()) device_.Close();
  openFailure_.clear();
  const std::string path = ComDevicePath(programDir_, portNumber);
  const PortError result = device_.Open(path, baud);
  if (result != PortError::None) {
    const std::string why = device_.OpenError();
    openFailure_ = "COM" + std::to_string(portNumber) + " = " + path + (why.empty() ? "" : ": " + why);
    return result;
  }
  portNumber_ = portNumber;
  devicePath_ = path;
  baud_ = baud;
  heard_ = false;
  ForgetHeard();
  return PortError::None;
}

std::string SerialLink::UnmappedPortHint() const {
  // No hint once any byte has arrived, before any port was opened, or when the port has its own
  // mapping.
  if (heard_ || portNumber_ <= 0 || ComPortMapped(programDir_, portNumber_)) return "";
  const std::string note = DefaultComMappingNote(portNumber_);
  if (note.empty()) return "";
  return "COM" + std::to_string(portNumber_) + " = " + ComDevicePath(programDir_, portNumber_) +
         note;
}

void SerialLink::CloseLink() {
  if (device_.IsOpen()) device_.Close();
}

bool SerialLink::WriteByte(uint8_t byte) {
  size_t written = 0;
  // A byte that did not go out is as lost as one whose call failed.
  return device_.Write(&byte, 1, &written) && written == 1;
}

// A closed port has nothing on its way out; the read that follows tells the loss.
bool SerialLink::Drain() { return !device_.IsOpen() || device_.Drain(); }

uint8_t SerialLink::ReadByte() {
  uint8_t byte = 0;
  size_t got = 0;
  // Set on every call, so a later successful read clears it; a received zero byte still counts as
  // heard.
  readFailed_ = !device_.Read(&byte, 1, &got);
  if (readFailed_) return 0;
  if (got == 1) Heard(&byte, 1);
  return got == 1 ? byte : 0;
}

bool SerialLink::WriteBlock(const uint8_t* data, size_t n, size_t* written) {
  size_t count = 0;
  const bool ok = device_.Write(data, n, &count);
  if (written) *written = count;
  return ok;
}

bool SerialLink::ReadBlock(uint8_t* data, size_t n, size_t* got) {
  size_t count = 0;
  const bool ok = device_.Read(data, n, &count);
  // Records what arrived even when the call reports failure.
  Heard(data, count);
  if (got) *got = count;
  return ok;
}

bool SerialLink::Purge(int mask) {
  if (mask & kPurgeRxClear) ForgetHeard();
  return device_.Purge(mask);
}

void SerialLink::ForgetHeard() {
  heardCount_ = 0;
  heardBytes_.clear();
}

void SerialLink::Heard(const uint8_t* data, size_t n) {
  if (n == 0) return;
  heard_ = true;
  heardCount_ += n;
  for (size_t i = 0; i < n && heardBytes_.size() < kHeardKept; ++i) heardBytes_.push_back(data[i]);
}

uint32_t SerialLink::LineErrors() { return device_.LineErrors(); }

PortError SerialLink::SetBaud(uint32_t baud) {
  const PortError result = device_.SetBaud(baud);
  if (result == PortError::None) baud_ = baud;
  // Forgotten whether or not the new rate took, while baud_ changes only on success.
  ForgetHeard();
  return result;
}

// After a wrap, the ticks before it are dropped: start 4294967000 and now 200 give 200.
uint32_t ElapsedTicks(uint32_t start, uint32_t now) { return now >= start ? now - start : now; }

uint32_t SerialLink::ElapsedMilliseconds(uint32_t start) { return ElapsedTicks(start, TickMs()); }

int64_t SerialLink::ElapsedSeconds(int64_t start) { return Seconds() - start; }

}  // namespace vexlor
