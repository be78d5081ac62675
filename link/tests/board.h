// A scripted board for the exchange tests: every completed kernel request (9 single
// bytes starting with 0x08 or 0x28) and every multi-byte write is answered with the
// next scripted reply; loader traffic gets nothing unless pushed by the test.
#pragma once

#include <deque>
#include <vector>

#include "platform/testing/fake_serial.h"

namespace vexlor::testing {

class ScriptedBoard : public QueuePeer {
 public:
  std::deque<std::vector<uint8_t>> replies;
  // Sent after the next reply with a pause longer than the read's byte interval, so a
  // block read ends short before them.
  std::deque<std::vector<uint8_t>> lateTails;
  int64_t lateTailDelayUs = 300 * 1000;
  int requests = 0;
  // Answers only once the bytes that asked for the reply have had their time on the wire
  // at the host's rate, as a board that sees them arrive does.
  bool paced = false;

  void HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) override {
    QueuePeer::HostWrote(data, n, baud, nowUs);
    const int64_t wireUs =
        paced && baud > 0 ? (static_cast<int64_t>(n) * 10 * 1000000 + baud - 1) / baud : 0;
    if (n > 1) {
      Reply(wireUs);
      return;
    }
    if (requestBytes_ == 0 && (data[0] == 0x08 || data[0] == 0x28)) {
      requestBytes_ = 1;
    } else if (requestBytes_ > 0 && ++requestBytes_ == 9) {
      requestBytes_ = 0;
      ++requests;
      Reply(wireUs);
    }
  }

 private:
  void Reply(int64_t delayUs) {
    if (replies.empty()) return;
    Push(replies.front(), delayUs);
    replies.pop_front();
    if (!lateTails.empty()) {
      Push(lateTails.front(), delayUs + lateTailDelayUs);
      lateTails.pop_front();
    }
  }
  int requestBytes_ = 0;
};

// A target that answers '0' (busy) once a millisecond, forever.
class BusyBoard : public SerialPeer {
 public:
  void HostWrote(const uint8_t*, size_t, uint32_t, int64_t) override {}
  void Transmit(int64_t nowUs, std::deque<uint8_t>& out) override {
    if (nowUs >= next_) {
      out.push_back('0');
      next_ = nowUs + 1000;
    }
  }
  int64_t NextByteUs(int64_t nowUs) override { return next_ > nowUs ? next_ : nowUs; }

 private:
  int64_t next_ = 0;
};

}  // namespace vexlor::testing
