/*
 * A simulated serial device for tests. A QueuePeer records what the host writes and hands back
 * bytes scheduled with Push. All waiting advances a simulated clock instead of sleeping: Write
 * works out when the line will be free at the current baud, and Drain moves the clock there. Read
 * pulls due bytes into a receive queue, using the real device's 80 ms interval and total
 * time-outs.
 */
#include "platform/testing/fake_serial.h"

#include <algorithm>

namespace vexlor::testing {

void QueuePeer::Push(const std::vector<uint8_t>& bytes, int64_t delayUs) {
  // Delays count from the last time the peer saw, set by a host write or a transmit, so an answer
  // is timed relative to its request; bytes keep the order they were pushed in.
  for (uint8_t b : bytes) pending_.push_back({lastNowUs + delayUs, b});
}

void QueuePeer::HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) {
  written.insert(written.end(), data, data + n);
  lastBaud = baud;
  lastNowUs = nowUs;
}

void QueuePeer::Transmit(int64_t nowUs, std::deque<uint8_t>& out) {
  lastNowUs = std::max(lastNowUs, nowUs);
  // Stops at the first byte not yet due, even when a later one is scheduled earlier.
  while (!pending_.empty() && pending_.front().atUs <= nowUs) {
    out.push_back(pending_.front().byte);
    pending_.pop_front();
  }
}

int64_t QueuePeer::NextByteUs(int64_t nowUs) {
  if (pending_.empty()) return kNever;
  // A byte already due reports nowUs, never a past time.
  return std::max(nowUs, pending_.front().atUs);
}

PortError FakeSerialDevice::Open(const std::string& path, uint32_t b) {
  ++opens;
  openedPath = path;
  // Only CannotOpen leaves the device closed; other results open it anyway, as a real device stays
  // open after a settings failure.
  if (openResult == PortError::CannotOpen) return openResult;
  open_ = true;
  baud = b;
  rx_.clear();
  undrained_ = 0;
  return openResult;
}

bool FakeSerialDevice::Write(const uint8_t* data, size_t n, size_t* written) {
  ++writeCalls;
  if (written) *written = 0;
  if (!open_) return false;
  // Counts calls, not bytes: with 2, the third and later writes fail.
  if (failWritesAfter >= 0 && writeCalls > failWritesAfter) return false;
  const int64_t now = clock_.ElapsedUs();
  peer_.HostWrote(data, n, baud, now);
  // Same wire time as the real device: 3 bytes at 9600 baud add 30,000,000/9600 = 3125 us.
  if (baud > 0)
    lineFreeUs_ = std::max(lineFreeUs_, now) +
                  (static_cast<int64_t>(n) * 10 * 1000000 + baud - 1) / baud;
  undrained_ += n;
  if (written) *written = n;
  return true;
}

bool FakeSerialDevice::Drain() {
  ++drains;
  if (!open_) return false;
  if (neverDrains && undrained_ > 0) {
    // Spends the time-out a real drain would wait before giving up.
    clock_.AdvanceUs((80 * static_cast<int64_t>(undrained_) + 80) * 1000);
    return false;
  }
  clock_.AdvanceUs(std::max<int64_t>(lineFreeUs_ - clock_.ElapsedUs(), 0));
  undrained_ = 0;
  return true;
}

void FakeSerialDevice::Pull() { peer_.Transmit(clock_.ElapsedUs(), rx_); }

bool FakeSerialDevice::Read(uint8_t* data, size_t n, size_t* got) {
  ++readCalls;
  *got = 0;
  if (!open_) return false;
  if (failReadsAfter >= 0 && readCalls > failReadsAfter) return false;
  const int64_t start = clock_.ElapsedUs();
  // For n = 4 this is 400 ms in all.
  const int64_t total = start + (80 * static_cast<int64_t>(n) + 80) * 1000;
  int64_t lastByte = -1;
  for (;;) {
    Pull();
    while (*got < n && !rx_.empty()) {
      data[(*got)++] = rx_.front();
      rx_.pop_front();
      lastByte = clock_.ElapsedUs();
    }
    if (*got == n) return true;
    const int64_t now = clock_.ElapsedUs();
    int64_t deadline = total;
    if (lastByte >= 0) deadline = std::min(deadline, lastByte + 80 * 1000);
    int64_t next = peer_.NextByteUs(now);
    if (next <= deadline) {
      // Without a step the loop would spin on a peer that says "now" but sends nothing.
      clock_.AdvanceUs(std::max<int64_t>(next - now, 1));
      continue;
    }
    // No byte comes before the deadline, so time runs to it and the read succeeds with what
    // arrived.
    clock_.AdvanceUs(std::max<int64_t>(deadline - now, 0));
    return true;
  }
}

bool FakeSerialDevice::Purge(int mask) {
  ++purges;
  purgeMasks.push_back(mask);
  if (!open_) return false;
  if (mask & kPurgeRxClear) {
    // Bytes already due are discarded too, while later scheduled ones still arrive; a transmit
    // purge changes nothing.
    Pull();
    rx_.clear();
  }
  return true;
}

uint32_t FakeSerialDevice::LineErrors() {
  // Each call returns the next queued value, then 0 once the queue is empty.
  if (lineErrorQueue.empty()) return 0;
  uint32_t v = lineErrorQueue.front();
  lineErrorQueue.pop_front();
  return v;
}

PortError FakeSerialDevice::SetBaud(uint32_t b) {
  // A failing result leaves the rate unchanged.
  if (setBaudResult != PortError::None) return setBaudResult;
  baud = b;
  return PortError::None;
}

}  // namespace vexlor::testing
