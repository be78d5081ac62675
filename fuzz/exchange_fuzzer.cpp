// libFuzzer target for the host side of the protocol: the input plays the target board
// (its answers, their timing, line errors and device failures) against the protocol
// object's status waits and block exchanges, with the test clock standing in for time.
// Besides the sanitizers it checks that every exchange ends within its time limits,
// returns a result that fits its contract and never leaves a wait spinning on a dead
// link.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chips/chip_traits.h"
#include "link/board_protocol.h"
#include "link/protocol.h"
#include "platform/testing/fake_serial.h"

namespace {

using namespace vexlor;
using vexlor::testing::FakeSerialDevice;
using vexlor::testing::QueuePeer;

#define FUZZ_CHECK(cond)       \
  do {                         \
    if (!(cond)) std::abort(); \
  } while (0)

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool empty() const { return n_ == 0; }
  uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *d_++;
  }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  std::vector<uint8_t> Bytes(size_t n) {
    if (n > n_) n = n_;
    std::vector<uint8_t> out(d_, d_ + n);
    d_ += n;
    n_ -= n;
    return out;
  }

 private:
  const uint8_t* d_;
  size_t n_;
};

const char* const kChips[] = {"RZ60650", "RZ60120", "RZ4F0100", "RZ4F0120", "RZ60320", "RZ4F0C1A"};

bool Known(Fault f) { return f >= Fault::None && f <= Fault::Stopped; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  TestClock clock(1260230400, in.Word());  // any tick, so the wrap rule gets exercised
  QueuePeer peer;
  FakeSerialDevice device(clock, peer);
  BoardProtocol board(device, clock, "/nonexistent/");
  board.SetTraits(TraitsOf(kChips[in.Byte() % (sizeof kChips / sizeof kChips[0])]));
  const uint32_t deviceStart = in.Word();
  const uint8_t cancelBits = in.Byte();
  // The operator presses Cancel now and then.
  int polls = 0;
  const CancelCheck cancel = [&] { return (cancelBits & 0x80) && (++polls % 37) == 0; };

  for (int step = 0; step < 16 && !in.empty(); ++step) {
    if (!board.link().IsOpen()) board.link().OpenPort(1, 115200);
    const uint8_t op = in.Byte();
    const uint8_t faults = in.Byte();
    device.failReadsAfter = (faults & 0x10) ? device.readCalls + (faults & 0x0F) : -1;
    device.failWritesAfter = (faults & 0x20) ? device.writeCalls + (faults & 0x0F) : -1;
    device.lineErrorQueue.clear();
    if (faults & 0x40)
      for (int i = 0; i < (faults & 0x0F) * 9; ++i) device.lineErrorQueue.push_back(1);

    // The board's bytes for this step, in up to three bursts with gaps between them.
    const uint8_t shape = in.Byte();
    const int bursts = 1 + shape % 3;
    for (int b = 0; b < bursts; ++b) {
      const size_t len = in.Byte() * 3u;
      const int64_t delayUs = static_cast<int64_t>(in.Byte()) * 25000;
      std::vector<uint8_t> burst = in.Bytes(len);
      if (shape & (0x10 << b)) {
        // A well-formed read answer around the input's bytes, so the fuzzer reaches the
        // block paths without having to guess a CRC: '1', 512 bytes, CRC, trailer.
        burst.resize(512, 0xFF);
        const uint16_t crc = BlockCrc(burst.data(), 512);
        burst.insert(burst.begin(), kDone);
        burst.push_back(static_cast<uint8_t>(crc >> 8));
        burst.push_back(static_cast<uint8_t>(crc ^ ((shape & 0x80) ? 1 : 0)));
        burst.push_back(in.Byte());
      }
      peer.Push(burst, delayUs);
    }

    const int64_t t0 = clock.ElapsedUs();
    switch (op % 6) {
      case 0: {
        const int seconds = 1 + op / 6 % 3;
        const uint8_t command = in.Byte();
        const Reply r = board.WaitStatus(seconds, command);
        FUZZ_CHECK(Known(r.fault) && r.fault != Fault::Stopped);
        FUZZ_CHECK(!r.ok() || r.answer == StatusFor(command));
        FUZZ_CHECK(r.fault != Fault::WrongAnswer || r.answer != StatusFor(command));
        // The limit plus the read that crossed it; a tick wrap inside the wait restarts
        // the count once, so at most twice the limit.
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= (2 * seconds * 1000 + 400) * 1000LL);
        break;
      }
      case 1: {
        const int limit = 1 + op / 6 % 3;
        const Reply r = board.WaitAnswer(kBusy, limit);
        FUZZ_CHECK(!r.ok() || (r.answer != 0 && r.answer != kBusy));
        // A dead device is given up at once, not polled until the limit.
        if (r.fault == Fault::ReadFailed) FUZZ_CHECK(!board.link().IsOpen() || board.link().readFailed());
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= (limit + 2) * 1000000LL);
        break;
      }
      case 2: {
        const Reply r = board.RequestBlock(in.Word(), deviceStart, op & 0x40, cancel);
        FUZZ_CHECK(Known(r.fault));
        FUZZ_CHECK(r.answer != kBusy);
        FUZZ_CHECK(r.ok() == (r.answer == kDone && r.fault == Fault::None));
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= 7000000);
        break;
      }
      case 3: {
        const size_t length = (op & 0x40) ? 1024 : 512;
        std::vector<uint8_t> block(length + 2, 0xA5);
        const uint16_t crc = BlockCrc(block.data(), length);
        block[length] = static_cast<uint8_t>(crc >> 8);
        block[length + 1] = static_cast<uint8_t>(crc);
        const Reply r = board.ProgramBlock(block.data(), length, in.Word(), deviceStart, cancel);
        FUZZ_CHECK(Known(r.fault));
        // An accepted verdict is one of the three the kernel may give.
        if (r.ok())
          FUZZ_CHECK(r.answer == kDone || r.answer == kCrcError || r.answer == kFailed);
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= 14000000);
        break;
      }
      case 4: {
        ReadFrame frame;
        const Reply r = board.ReadBlock(in.Word(), deviceStart, frame, cancel);
        FUZZ_CHECK(Known(r.fault));
        if (r.ok() && r.stage == BlockStage::Verdict) FUZZ_CHECK(r.answer == kDone);
        // A frame that came short is never taken as intact, whatever its bytes.
        if (frame.shortBlock) FUZZ_CHECK(!BoardProtocol::FrameIntact(frame));
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= 14000000);
        break;
      }
      case 5: {
        const VerifyFailure f = board.ReadVerifyFailure();
        // A record cut by a failed read is never passed on as complete.
        if (board.link().readFailed()) FUZZ_CHECK(!f.complete);
        break;
      }
    }
    device.Purge(kPurgeRxClear);
  }
  return 0;
}
