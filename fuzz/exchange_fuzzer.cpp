// libFuzzer target for the host side of the kernel protocol: the input plays the target
// board (its answers, their timing, line errors and device failures) against the status
// waits and the block exchanges, with the test clock standing in for time. Besides the
// sanitizers it checks that every exchange ends within its time limits, returns one of
// its documented results and never leaves a wait spinning on a dead link.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/writer_dialog.h"
#include "link/protocol.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"

namespace {

using namespace vexlor;
using vexlor::testing::FakeSerialDevice;
using vexlor::testing::QueuePeer;
using vexlor::testing::ScriptedUi;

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

// One program directory for the whole run: the reporter writes MESSFILE.TXT there.
const std::string& ProgramDir() {
  static const std::string dir = [] {
    // tmpfs when there is one: the result file is written (and synced) at every report.
    std::string t = std::filesystem::is_directory("/dev/shm")
                        ? "/dev/shm/vexlor-exchange-fuzz-XXXXXX"
                        : "/tmp/vexlor-exchange-fuzz-XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    static std::string made = t;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return t + "/";
  }();
  return dir;
}

const char* const kChips[] = {"RZ60650", "RZ60120", "RZ4F0100", "RZ4F0120", "RZ60320", "RZ4F0C1A"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  TestClock clock(1260230400, in.Word());  // any tick, so the wrap rule gets exercised
  QueuePeer peer;
  FakeSerialDevice device(clock, peer);
  ScriptedUi ui;
  const bool batch = in.Byte() & 1;
  std::vector<std::string> args;
  if (batch) args.push_back("board.mhx");
  WriterDialog dialog(ProgramDir(), args, ui, device, clock);
  dialog.chip.name = kChips[in.Byte() % (sizeof kChips / sizeof kChips[0])];
  dialog.deviceStart = in.Word();
  dialog.offset = in.Word();
  const uint8_t uiBits = in.Byte();
  // The user: answers CRC prompts from the input, presses Cancel now and then, and
  // acknowledges every report so interactive waits end.
  int presses = 0;
  ui.onPump = [&] {
    if (!dialog.progress) return;
    if (dialog.progress->style() == 13 || ((uiBits & 0x80) && (++presses % 37) == 0))
      dialog.progress->Press();
  };
  if (uiBits & 1) dialog.NewProgress(14);

  for (int step = 0; step < 16 && !in.empty(); ++step) {
    if (!dialog.link.IsOpen()) dialog.link.OpenPort(1, 115200);
    const uint8_t op = in.Byte();
    const uint8_t faults = in.Byte();
    device.failReadsAfter = (faults & 0x10) ? device.readCalls + (faults & 0x0F) : -1;
    device.failWritesAfter = (faults & 0x20) ? device.writeCalls + (faults & 0x0F) : -1;
    device.lineErrorQueue.clear();
    if (faults & 0x40)
      for (int i = 0; i < (faults & 0x0F) * 9; ++i) device.lineErrorQueue.push_back(1);
    ui.answers.clear();
    ui.defaultAnswer = (faults & 0x80) ? Answer::No : Answer::Yes;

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
    const size_t shownBefore = ui.messages.size();
    switch (op % 6) {
      case 0: {
        const int seconds = 1 + op / 6 % 3;
        dialog.WaitStatus(seconds, in.Byte(), in.Byte());
        // The limit plus the read that crossed it; a tick wrap inside the wait restarts
        // the count once, so at most twice the limit.
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= (2 * seconds * 1000 + 400) * 1000LL);
        break;
      }
      case 1: {
        const bool ok = dialog.WaitStatusQuiet(1 + op / 6 % 3, in.Byte());
        (void)ok;
        FUZZ_CHECK(ui.messages.size() - shownBefore <= 2);  // only a 218 and its redo box
        break;
      }
      case 2: {
        const uint8_t r = dialog.RequestBlock(in.Word(), op & 0x40);
        FUZZ_CHECK(r != kBusy);
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= 7000000);
        break;
      }
      case 3: {
        const size_t length = (op & 0x40) ? 1024 : 512;
        std::vector<uint8_t> block(length + 2, 0xA5);
        const uint16_t crc = BlockCrc(block.data(), length);
        block[length] = static_cast<uint8_t>(crc >> 8);
        block[length + 1] = static_cast<uint8_t>(crc);
        const uint32_t address = in.Word();
        const int r =
            dialog.ProgramBlock(block.data(), address, length, address - dialog.offset, op & 0x80);
        FUZZ_CHECK(r == 0 || r == 1 || r == 2 || r == 4);
        FUZZ_CHECK(clock.ElapsedUs() - t0 <= 14000000);
        break;
      }
      case 4: {
        uint8_t out[512];
        const ReadOutcome r = dialog.ReadBlock(in.Word(), out);
        FUZZ_CHECK(r >= ReadOutcome::Ok && r <= ReadOutcome::LineErrorLimit);
        // Repeats are bounded: by the line-error limit, and by the input's CRC prompts.
        break;
      }
      case 5: {
        dialog.ReadVerifyFailure(op & 0x40);
        const auto& d = dialog.details;
        FUZZ_CHECK(d.errorAddressText.empty() || d.errorAddressText.size() == 10);
        FUZZ_CHECK((d.hexFileText.empty() && d.flashText.empty()) ||
                   (d.hexFileText.size() == 4 && d.flashText.size() == 4));
        break;
      }
    }
    // Whatever the board did, nothing that was shown is a half-composed report.
    for (size_t i = shownBefore; i < ui.messages.size(); ++i)
      FUZZ_CHECK(!ui.messages[i].text.empty());
    device.Purge(kPurgeRxClear);
  }
  dialog.DestroyProgress();
  FUZZ_CHECK(ui.mainEnabled);
  return 0;
}
