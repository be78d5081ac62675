// The board's side of a serial line: what the simulator's lines (the pseudo-terminal of
// vexlor-sim, a test's fake device) drive. Times are microseconds on the line's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>

namespace vexlor::sim {

class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // Bytes the host wrote, at the host's current rate.
  virtual void HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) = 0;
  // Appends to out every byte the peer has sent by nowUs (at most once each).
  virtual void Transmit(int64_t nowUs, std::deque<uint8_t>& out) = 0;
  // When the peer will next have a byte to send (>= nowUs), or kNever.
  virtual int64_t NextByteUs(int64_t nowUs) = 0;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
};

}  // namespace vexlor::sim
