// A serial device for tests: no wire, a peer (the simulated board or a script) on the
// other side, and the test clock standing in for time. A read that waits moves the
// clock to the peer's next byte or to the read's time-out, whichever comes first.
#pragma once

#include <cstdint>
#include <deque>
#include <concepts>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace vexlor::testing {

class SerialPeer {
 public:
  virtual ~SerialPeer() = default;
  // Bytes the host wrote, at the host's current rate.
  virtual void HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) = 0;
  // Appends to out every byte the peer has sent by nowUs (at most once each).
  virtual void Transmit(int64_t nowUs, std::deque<uint8_t>& out) = 0;
  // When the peer will next have a byte to send (>= nowUs), or kNever.
  virtual int64_t NextByteUs(int64_t nowUs) = 0;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
};

// Any other peer with the same three calls (the simulator's board, which has an
// interface of its own) seen as a SerialPeer.
template <class Peer>
class PeerAdapter : public SerialPeer {
 public:
  explicit PeerAdapter(Peer& peer) : peer_(peer) {}
  void HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) override {
    peer_.HostWrote(data, n, baud, nowUs);
  }
  void Transmit(int64_t nowUs, std::deque<uint8_t>& out) override { peer_.Transmit(nowUs, out); }
  int64_t NextByteUs(int64_t nowUs) override {
    const int64_t next = peer_.NextByteUs(nowUs);
    return next == Peer::kNever ? kNever : next;
  }

 private:
  Peer& peer_;
};

// A peer that plays queued answers: each Push makes bytes available at once (or at a
// given delay from now) and records what the host wrote.
class QueuePeer : public SerialPeer {
 public:
  void Push(const std::vector<uint8_t>& bytes, int64_t delayUs = 0);
  void HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) override;
  void Transmit(int64_t nowUs, std::deque<uint8_t>& out) override;
  int64_t NextByteUs(int64_t nowUs) override;

  std::vector<uint8_t> written;  // everything the host wrote, in order
  uint32_t lastBaud = 0;
  int64_t lastNowUs = 0;

 private:
  struct Pending {
    int64_t atUs;
    uint8_t byte;
  };
  std::deque<Pending> pending_;
};

class FakeSerialDevice : public SerialDevice {
 public:
  FakeSerialDevice(TestClock& clock, SerialPeer& peer) : clock_(clock), peer_(peer) {}
  // A peer of another kind (the simulated board) through an adapter the device owns.
  template <class Peer>
    requires(!std::derived_from<Peer, SerialPeer>)
  FakeSerialDevice(TestClock& clock, Peer& peer)
      : clock_(clock), adapter_(std::make_unique<PeerAdapter<Peer>>(peer)), peer_(*adapter_) {}

  PortError Open(const std::string& path, uint32_t baud) override;
  std::string OpenError() const override {
    return openResult != PortError::None ? openError : "";
  }
  bool IsOpen() const override { return open_; }
  void Close() override { open_ = false; }
  bool Write(const uint8_t* data, size_t n, size_t* written) override;
  // Moves the clock on to when the last byte written has left at the current rate.
  bool Drain() override;
  bool Read(uint8_t* data, size_t n, size_t* got) override;
  bool Purge(int mask) override;
  uint32_t LineErrors() override;
  PortError SetBaud(uint32_t baud) override;

  // Faults and observations for tests.
  PortError openResult = PortError::None;     // what Open returns
  std::string openError;      // what OpenError says after a failed Open
  PortError setBaudResult = PortError::None;  // what SetBaud returns when not None
  long failWritesAfter = -1;  // write calls that succeed before every later one fails
  long failReadsAfter = -1;   // read calls that succeed before every later one fails
  bool neverDrains = false;   // written bytes never leave: Drain fails after its bound
  std::deque<uint32_t> lineErrorQueue;  // values LineErrors returns, one per call
  std::string openedPath;
  uint32_t baud = 0;
  int opens = 0, purges = 0, writeCalls = 0, readCalls = 0, drains = 0;
  std::vector<int> purgeMasks;

 private:
  void Pull();
  TestClock& clock_;
  std::unique_ptr<SerialPeer> adapter_;  // set when the peer is not a SerialPeer
  SerialPeer& peer_;
  std::deque<uint8_t> rx_;
  bool open_ = false;
  size_t undrained_ = 0;
  int64_t lineFreeUs_ = 0;
};

}  // namespace vexlor::testing
