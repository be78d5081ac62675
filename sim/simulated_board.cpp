/*
 * Simulates a target board on a serial line, driven by timestamps in microseconds. HostWrote
 * passes the host's bytes through the board's UART at its current rate and hands each one, with
 * its arrival time, to Byte. Byte sends it to the boot loader machine (BootByte, or SpecialByte
 * for the special loader) or to the kernel machine (KernelByte), depending on stage_. Answers are
 * queued with their send times by Emit, and Transmit releases those that are due, re-sampled at
 * the host's rate when it differs. The configured faults (silence or hang-up after a block count,
 * forced CRC errors, corrupted reads, a verify failure, a stuck cell) are applied along the way,
 * and Reset returns the protocol to the boot loader but leaves the block counters alone.
 */
#include "sim/simulated_board.h"

#include <algorithm>
#include <cmath>

#include "link/protocol.h"
#include "sim/uart_line.h"

namespace vexlor::sim {
namespace {

constexpr int64_t kReactUs = 50;            // firmware turn-around before an answer
constexpr int64_t kKernelStartUs = 2'000;   // jump into RAM and set up the kernel
constexpr int64_t kProgramBlockUs = 1'500;  // program and verify one block
constexpr int64_t kReadBlockUs = 500;       // fetch one read block
constexpr uint8_t kBurnInBusy = 0x20;       // ' '
constexpr uint8_t kBurnInDone = 0x21;       // '!'
// The burn-in erase accepts only ranges that lie wholly below this address.
constexpr uint32_t kBurnInFlashEnd = 0x100000;

// The first byte is the most significant: bytes 00 01 02 03 give 0x00010203.
uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// The first byte is the least significant: bytes 00 01 02 03 give 0x03020100.
uint32_t LittleEndian(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The kernel closes its failure details with the low byte of their sum.
void AppendDetailSum(std::vector<uint8_t>& out, size_t from) {
  unsigned sum = 0;
  for (size_t i = from; i < out.size(); ++i) sum += out[i];
  // Only the low byte is kept: details summing to 0x1A5 are closed with 0xA5.
  out.push_back(static_cast<uint8_t>(sum));
}

}  // namespace

// Maps each download variant to the loader traits the state machines below consult: special,
// runCommand, startsOnLoad and twoStage.
SimulatedBoard::Loader SimulatedBoard::LoaderOf(DownloadVariant variant) {
  switch (variant) {
    case DownloadVariant::Standard:
      return {false, kCmdRun, false, false};
    case DownloadVariant::TwoStage:
      return {false, kCmdRun, false, true};
    case DownloadVariant::RunC0:
      return {false, kCmdRunC0, false, false};
    case DownloadVariant::NoRun:
    case DownloadVariant::NoRunNoPrompt:
      return {false, 0, true, false};
    case DownloadVariant::Special:
      return {true, 0, false, false};
  }
  // Reached only for a value outside the listed enumerators; it yields a value-initialized Loader.
  return {};
}

SimulatedBoard::SimulatedBoard(BoardConfig config)
    : config_(std::move(config)),
      traits_(TraitsOf(config_.chip)),
      loader_(LoaderOf(traits_.download)),
      flash_(config_.fill) {
  // Applied once here; Reset does not touch flash_, so the stuck cell survives resets.
  if (config_.stuckAddress) flash_.StickAtZero(*config_.stuckAddress);
}

// The kernel rate applies only from rateSwitchUs_ on, so the kernel's announcement still goes at
// the boot rate. Every other stage uses the boot rate.
uint32_t SimulatedBoard::RxRateAt(int64_t t) const {
  if (stage_ == Stage::Kernel && t >= rateSwitchUs_) return kernelRate_;
  return config_.bootRate;
}

// The board's UART uses one rate in both directions.
uint32_t SimulatedBoard::TxRateAt(int64_t t) const { return RxRateAt(t); }

void SimulatedBoard::SetHostRate(uint32_t baud) {
  hostRate_ = baud;
  hostRateKnown_ = true;
}

void SimulatedBoard::Reset(int64_t nowUs) {
  out_.clear();
  stage_ = Stage::BootLoader;
  rx_ = Rx::Idle;
  synced_ = false;
  frame_.clear();
  image_.clear();
  loaded_ = false;
  confirmed_ = false;
  extensionPending_ = false;
  extensionRam_.clear();
  busyUntilUs_ = 0;
  // The transmit clock is never rewound, so bytes queued after the reset cannot be timed before
  // bytes that already went out.
  txFreeUs_ = std::max(txFreeUs_, nowUs);
  // A hung kernel is revived by the reset; the block count (and so the fault) carries on.
  silent_ = false;
}

// Each byte starts at the later of its ready time and the end of the previous byte, sampling the
// rate at that start. With pace, its timestamp is the end of its wire time: at about 86.8 µs a
// byte, bytes queued at ready time go out at +87 and +174. Without pace, a burst shares one
// timestamp. A silent board queues nothing.
void SimulatedBoard::Emit(const Bytes& bytes, int64_t readyUs) {
  if (silent_) return;
  for (uint8_t b : bytes) {
    int64_t start = std::max(readyUs, txFreeUs_);
    uint32_t rate = TxRateAt(start);
    double wire = ByteTimeUs(rate);
    int64_t at = config_.pace ? start + static_cast<int64_t>(std::ceil(wire)) : start;
    txFreeUs_ = at;
    out_.push_back({at, b, rate});
  }
}

void SimulatedBoard::HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) {
  hostRate_ = baud;
  hostRateKnown_ = true;
  // The host's rate is recorded even for an empty write.
  if (n == 0) return;
  const double wire = ByteTimeUs(baud);
  stats_.bytesReceived += n;
  stats_.receivedWireUs += wire * static_cast<double>(n);
  // With pace, rxFreeUs_ makes a burst that arrives before the previous one has finished wait
  // until after it.
  int64_t start = config_.pace ? std::max(nowUs, rxFreeUs_) : nowUs;
  if (config_.pace) rxFreeUs_ = start + static_cast<int64_t>(std::ceil(wire * n));
  // The board's UART makes of the burst what its own rate lets it.
  Bytes got = ReceiveAtRate(data, n, baud, RxRateAt(start));
  for (size_t i = 0; i < got.size(); ++i) {
    // Byte i is delivered when input byte i+1 has finished, e.g. at 100 µs a byte: +100, +200,
    // +300. The cap at n covers ReceiveAtRate returning more bytes than were sent.
    size_t k = std::min(n, i + 1);
    int64_t at = config_.pace ? start + static_cast<int64_t>(std::ceil(wire * k)) : start;
    Byte(got[i], at);
  }
}

void SimulatedBoard::Transmit(int64_t nowUs, std::deque<uint8_t>& out) {
  while (!out_.empty() && out_.front().atUs <= nowUs) {
    const Outgoing& o = out_.front();
    // Counted when it leaves: bytes a reset threw away never reached the wire.
    ++stats_.bytesSent;
    stats_.sentWireUs += ByteTimeUs(o.rate);
    // Until the host's rate is known, bytes pass unchanged. Otherwise each byte goes through
    // ReceiveAtRate, so the host sees what its rate makes of the board's.
    if (!hostRateKnown_ || hostRate_ == o.rate) {
      out.push_back(o.byte);
    } else {
      for (uint8_t b : ReceiveAtRate(&o.byte, 1, o.rate, hostRate_)) out.push_back(b);
    }
    out_.pop_front();
  }
}

// The time by which every queued byte has left, never earlier than now; kNever when nothing is
// queued.
int64_t SimulatedBoard::LastByteUs(int64_t nowUs) const {
  if (out_.empty()) return kNever;
  return std::max(nowUs, out_.back().atUs);
}

// The time of the earliest queued byte, never earlier than now; kNever when nothing is queued.
int64_t SimulatedBoard::NextByteUs(int64_t nowUs) {
  if (out_.empty()) return kNever;
  return std::max(nowUs, out_.front().atUs);
}

void SimulatedBoard::Byte(uint8_t b, int64_t t) {
  if (silent_ || stage_ == Stage::Crashed) return;
  // The firmware does not look at its UART while it erases or programs; bytes that
  // arrive then are lost in the receiver's overrun.
  if (t < busyUntilUs_) return;
  // A partial frame, command or block is abandoned after a gap longer than kPartialTimeoutUs. The
  // synced special loader has no idle state, so it goes back to waiting for a frame.
  if (rx_ != Rx::Idle && t - lastRxUs_ > kPartialTimeoutUs) {
    rx_ = Rx::Idle;
    frame_.clear();
    args_.clear();
    if (stage_ == Stage::BootLoader && loader_.special && synced_)
      rx_ = Rx::SpecialFrame;
  }
  lastRxUs_ = t;
  if (stage_ == Stage::BootLoader) {
    if (config_.bootLoaderSilent) return;
    if (loader_.special)
      SpecialByte(b, t);
    else
      BootByte(b, t);
  } else {
    KernelByte(b, t);
  }
}

// ---- boot loader ---------------------------------------------------------------------

void SimulatedBoard::BootByte(uint8_t b, int64_t t) {
  // Frames are 10 bytes: a command, two big-endian 32-bit arguments and a sum. Load data is
  // loadLength_ bytes followed by one sum byte.
  switch (rx_) {
    case Rx::Idle:
      if (b == kCmdSync) {
        synced_ = true;
        Emit({StatusFor(kCmdSync)}, t + kReactUs);
        return;
      }
      if (!synced_) return;  // the boot loader listens for frames only after a sync
      // The first byte after a sync that is not itself a sync opens a frame. Inside a frame, a
      // sync byte counts as data.
      frame_.assign(1, b);
      rx_ = Rx::Frame;
      return;
    case Rx::Frame:
      frame_.push_back(b);
      if (frame_.size() == 10) {
        rx_ = Rx::Idle;
        LoaderFrameDone(t);
      }
      return;
    case Rx::LoadData:
      if (image_.size() < loadLength_) {
        image_.push_back(b);
        return;
      }
      rx_ = Rx::Idle;
      LoadDataDone(b, t);
      return;
    // Any other receive state drops the byte and returns to Idle.
    default:
      rx_ = Rx::Idle;
      return;
  }
}

void SimulatedBoard::LoaderFrameDone(int64_t t) {
  const uint8_t cmd = frame_[0];
  // Refusals carry the command's high nibble, so the host can tell which command was refused.
  const uint8_t high = cmd & 0xF0;
  unsigned sum = 0;
  for (int i = 0; i < 9; ++i) sum += frame_[i];
  // Only the low byte of the first nine bytes counts: if they sum to 0x1A5, the sum byte must be
  // 0xA5.
  if (static_cast<uint8_t>(sum) != frame_[9]) {
    Emit({static_cast<uint8_t>(high | kLoaderBadSum)}, t + kReactUs);
    return;
  }
  const uint32_t a = BigEndian(&frame_[1]);
  const uint32_t b = BigEndian(&frame_[5]);
  if (cmd == kCmdLoad) {
    // The length must be 1 to kMaxKernelBytes. Clearing loaded_ makes a run refused until the new
    // image arrives with a good sum.
    if (b == 0 || b > kMaxKernelBytes) {
      Emit({static_cast<uint8_t>(high | kLoaderBadArgument)}, t + kReactUs);
      return;
    }
    loadAddress_ = a;
    loadLength_ = b;
    loaded_ = false;
    image_.clear();
    image_.reserve(b);
    rx_ = Rx::LoadData;
    Emit({StatusFor(cmd)}, t + kReactUs);
    return;
  }
  if (cmd == kCmdRun || cmd == kCmdRunC0) {
    // Only the run command of this loader is known. It is refused until an image has loaded.
    if (cmd != loader_.runCommand) {
      Emit({static_cast<uint8_t>(high | kLoaderUnknown)}, t + kReactUs);
    } else if (!loaded_) {
      Emit({static_cast<uint8_t>(high | kLoaderBadArgument)}, t + kReactUs);
    } else {
      StartKernel(t + kReactUs);
    }
    return;
  }
  if (cmd == kCmdBurnInErase && traits_.eraseWithoutKernel) {
    // This is written as b > end - a so that a + b cannot overflow: a=0xFF000 allows b up to
    // 0x1000, which erases through 0xFFFFF, and b=0x1001 is refused.
    if (b == 0 || a >= kBurnInFlashEnd || b > kBurnInFlashEnd - a) {
      Emit({static_cast<uint8_t>(high | kLoaderBadArgument)}, t + kReactUs);
      return;
    }
    // The acceptance is queued first, then ' ' busy bytes, then '!'. The flash itself is erased at
    // once.
    Emit({StatusFor(cmd)}, t + kReactUs);
    flash_.Erase(a, a + b - 1);
    Busy(t + kReactUs, config_.eraseUs, kBurnInBusy, {kBurnInDone});
    return;
  }
  // This also answers burn-in erase on chips without eraseWithoutKernel.
  Emit({static_cast<uint8_t>(high | kLoaderUnknown)}, t + kReactUs);
}

void SimulatedBoard::LoadDataDone(uint8_t sum, int64_t t) {
  unsigned total = 0;
  for (uint8_t b : image_) total += b;
  if (static_cast<uint8_t>(total) != sum) {
    // The image is cleared and loaded_ stays false, so a run command is refused until a new load
    // arrives with a good sum.
    image_.clear();
    Emit({static_cast<uint8_t>(kCmdLoad | kLoaderBadSum)}, t + kReactUs);
    return;
  }
  loaded_ = true;
  // This applies to the NoRun variants, which have no run command.
  if (loader_.startsOnLoad) {
    // These boot loaders jump into the kernel as soon as it is in without a word.
    StartKernel(t + kReactUs);
  } else {
    Emit({StatusFor(kCmdLoad)}, t + kReactUs);
  }
}

// The RZ4F0C1x boot loader: 'V' is answered with 'F', then frames 01 03 (load) and 01 04
// (start). Its answers begin with F1 when accepted and F0 when refused.
void SimulatedBoard::SpecialByte(uint8_t b, int64_t t) {
  // Before the sync, only 'V' is heard.
  if (!synced_) {
    if (b == 'V') {
      synced_ = true;
      rx_ = Rx::SpecialFrame;
      frame_.clear();
      Emit({'F'}, t + kReactUs);
    }
    return;
  }
  if (rx_ == Rx::SpecialData) {
    image_.push_back(b);
    if (image_.size() < loadLength_) return;
    unsigned sum = 0;
    for (uint8_t x : image_) sum += x;
    loaded_ = true;
    rx_ = Rx::SpecialFrame;
    frame_.clear();
    // The sum goes out as a little-endian 16-bit value: 0x1234 gives F1 83 34 12. A load frame
    // gets no answer of its own; this is its answer.
    Emit({0xF1, 0x83, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)}, t + kReactUs);
    return;
  }
  rx_ = Rx::SpecialFrame;
  if (frame_.empty() && b != 0x01) return;  // stray 'V's still on their way
  frame_.push_back(b);
  if (frame_.size() < 2) return;
  const uint8_t cmd = frame_[1];
  // A load frame is 01 03, a little-endian address and a little-endian 16-bit size (8 bytes). A
  // start frame is 01 04 and an address (6 bytes). Any other command is refused after two bytes.
  const size_t need = cmd == 0x03 ? 8 : cmd == 0x04 ? 6 : 2;
  if (frame_.size() < need) return;
  Bytes f = frame_;
  frame_.clear();
  if (cmd == 0x03) {
    uint32_t size = uint32_t{f[6]} | (uint32_t{f[7]} << 8);
    if (size == 0) {
      Emit({0xF0, 0x83, 0x00, 0x00}, t + kReactUs);
      return;
    }
    loadAddress_ = LittleEndian(&f[2]);
    loadLength_ = size;
    loaded_ = false;
    image_.clear();
    rx_ = Rx::SpecialData;
  } else if (cmd == 0x04) {
    // Start needs a loaded image and the same address it was loaded at.
    if (!loaded_ || LittleEndian(&f[2]) != loadAddress_) {
      Emit({0xF0, 0x84}, t + kReactUs);
      return;
    }
    Emit({0xF1, 0x84}, t + kReactUs);
    StartKernel(t + kReactUs);
  } else {
    Emit({0xF0, static_cast<uint8_t>(0x80 | cmd)}, t + kReactUs);
  }
}

void SimulatedBoard::StartKernel(int64_t t) {
  // The parameter block is image bytes 2 to 11: crystal, chip select, then the big-endian device
  // start and end. Bytes 0 and 1 are not read.
  if (image_.size() < 12) {
    // No parameter block: the jump runs into garbage and the board hangs until reset.
    stage_ = Stage::Crashed;
    return;
  }
  window_.valid = true;
  window_.crystal = image_[2];
  window_.chipSelect = image_[3];
  window_.deviceStart = BigEndian(&image_[4]);
  window_.deviceEnd = BigEndian(&image_[8]);
  // The crystal byte indexes the board's kernel rates, e.g. crystal 1 selects kernelRates[1].
  kernelRate_ = static_cast<size_t>(window_.crystal) < config_.kernelRates.size()
                    ? config_.kernelRates[static_cast<size_t>(window_.crystal)]
                    : 0;  // a crystal the board has no rate for: nothing gets through
  // The kernel announces itself with the boot loader's setting, then switches its UART.
  Emit({StatusFor(kCmdKernelStart)}, t + kKernelStartUs);
  stage_ = Stage::Kernel;
  // After Emit, txFreeUs_ is the time of the announcement, so it alone uses the boot rate and
  // every later byte uses the kernel rate.
  rateSwitchUs_ = txFreeUs_;
  rx_ = Rx::Idle;
  // The kernel ignores commands until the host sends kCmdBaudConfirm at the new rate.
  confirmed_ = false;
  extensionPending_ = loader_.twoStage;
  // The first stage loads the extension into RAM that starts out all 0xFF.
  if (extensionPending_) extensionRam_.assign(kExtensionSize, 0xFF);
}

// ---- kernel --------------------------------------------------------------------------

size_t SimulatedBoard::TableBytes() const {
  // One flag byte, then one selection byte and one 8-byte start/end pair per sector: 4 sectors
  // give 1 + 4 + 32 = 37 bytes.
  return 1 + 9 * static_cast<size_t>(traits_.sectorTableCount);
}

void SimulatedBoard::KernelByte(uint8_t b, int64_t t) {
  switch (rx_) {
    case Rx::Command:
      args_.push_back(b);
      if (args_.size() == need_) {
        rx_ = Rx::Idle;
        CommandDone(t);
      }
      return;
    case Rx::BlockData:
      block_.push_back(b);
      // A write block is blockSize data bytes plus two CRC bytes.
      if (block_.size() == static_cast<size_t>(traits_.blockSize) + 2) {
        rx_ = Rx::Idle;
        WriteBlockDone(t);
      }
      return;
    default:
      break;
  }
  rx_ = Rx::Idle;
  // The baud confirmation is answered whenever no command or block is being received, even after
  // confirmation.
  if (b == kCmdBaudConfirm) {
    confirmed_ = true;
    Emit({kDone}, t + kReactUs);
    return;
  }
  if (!confirmed_) return;  // the kernel waits for the host to come up to its rate
  // Unknown commands are ignored: the kernel waits for the next command byte.
  switch (b) {
    case kCmdErase:
      // While the extension loads, erase takes only its 8 address bytes and no sector table. Blank
      // check and read are ignored.
      need_ = extensionPending_ ? 8 : 8 + TableBytes();
      break;
    case kCmdBlankCheck:
      if (extensionPending_) return;
      need_ = 8 + TableBytes();
      break;
    case kCmdWriteBlock:
      need_ = 8;
      break;
    case kCmdReadBlock:
      if (extensionPending_) return;
      need_ = 8;
      break;
    default:
      return;
  }
  command_ = b;
  args_.clear();
  rx_ = Rx::Command;
}

void SimulatedBoard::CommandDone(int64_t t) {
  switch (command_) {
    case kCmdErase:
      if (extensionPending_) {
        // The end of the extension load: the first stage hands over to the extension,
        // which takes the device window from here. Nothing is answered.
        extensionPending_ = false;
        return;
      }
      EraseCommand(t);
      return;
    case kCmdBlankCheck:
      BlankCheckCommand(t);
      return;
    case kCmdWriteBlock: {
      // When the block limit is reached, the command gets no answer.
      if (BlockLimitReached()) return;
      // Only the first four argument bytes, the little-endian block address, are used here.
      blockAddress_ = LittleEndian(&args_[0]);
      if (extensionPending_) {
        uint64_t end = uint64_t{blockAddress_} + static_cast<uint64_t>(traits_.blockSize);
        // The sum is done in 64 bits so that it cannot wrap. The whole block must fit inside the
        // extension RAM.
        if (blockAddress_ < kExtensionStart || end > kExtensionStart + kExtensionSize) {
          Emit({kFailed}, t + kReactUs);
          return;
        }
      }
      block_.clear();
      rx_ = Rx::BlockData;
      Emit({kDone}, t + kReactUs);
      return;
    }
    case kCmdReadBlock:
      if (BlockLimitReached()) return;
      ReadBlock(LittleEndian(&args_[0]), t);
      return;
    default:
      return;
  }
}

bool SimulatedBoard::BlockLimitReached() {
  // dataBlocks_ counts completed write and read blocks. With a limit of 3, the third block's
  // answer is already queued before this check silences the board, so it still goes out. A limit
  // of -1 disables the check.
  if (config_.hangupAfterBlocks >= 0 && dataBlocks_ >= config_.hangupAfterBlocks) {
    hangupDue_ = true;
    silent_ = true;
  }
  if (config_.silentAfterBlocks >= 0 && dataBlocks_ >= config_.silentAfterBlocks)
    silent_ = true;
  // The result is also true if the board was already silent for another reason.
  return silent_;
}

bool SimulatedBoard::Ranges(std::vector<std::pair<uint32_t, uint32_t>>* ranges) const {
  ranges->clear();
  const uint32_t start = LittleEndian(&args_[0]);
  const uint32_t end = LittleEndian(&args_[4]);
  // Arguments are a little-endian start and end, then the sector table.
  const uint8_t* table = &args_[8];
  const size_t n = static_cast<size_t>(traits_.sectorTableCount);
  // With table flag 1, the selected sectors' pairs replace the command's own range. Pairs follow
  // the n selection bytes: with n=2, they are table[3..10] and table[11..18]. If no sector is
  // selected, the list is empty and the result is true.
  if (table[0] == 1) {
    for (size_t i = 0; i < n; ++i) {
      if (table[1 + i] != 1) continue;
      const uint8_t* pair = table + 1 + n + 8 * i;
      uint32_t s = LittleEndian(pair), e = LittleEndian(pair + 4);
      if (e < s) return false;
      ranges->push_back({s, e});
    }
    return true;
  }
  if (end < start) return false;
  ranges->push_back({start, end});
  return true;
}

void SimulatedBoard::Busy(int64_t t, int64_t durationUs, uint8_t busyByte, const Bytes& answer) {
  // Busy bytes go out strictly before the end, then the answer. With an interval of 100 µs and 350
  // µs of work: busy at +100, +200 and +300, answer at +350. Byte drops input until busyUntilUs_.
  for (int64_t k = kBusyByteIntervalUs; k < durationUs; k += kBusyByteIntervalUs)
    Emit({busyByte}, t + k);
  Emit(answer, t + durationUs);
  busyUntilUs_ = std::max(busyUntilUs_, t + durationUs);
}

void SimulatedBoard::EraseCommand(int64_t t) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (!Ranges(&ranges)) {
    Emit({kKernelBadRange}, t + kReactUs);
    return;
  }
  // The flash changes at once; only the answers are timed.
  for (auto [s, e] : ranges) flash_.Erase(s, e);
  Busy(t + kReactUs, config_.eraseUs, kBusy, {kDone});
}

void SimulatedBoard::BlankCheckCommand(int64_t t) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (!Ranges(&ranges)) {
    Emit({kKernelBadRange}, t + kReactUs);
    return;
  }
  uint64_t bytes = 0;
  std::optional<uint32_t> hit;
  for (auto [s, e] : ranges) {
    hit = flash_.FirstNotBlank(s, e);
    if (hit) {
      // Only the bytes scanned up to the first non-blank byte count toward the time.
      bytes += *hit - s;
      break;
    }
    bytes += uint64_t{e} - s + 1;
  }
  // Reading flash back costs about 10 ms a MiB.
  int64_t duration = 20'000 + static_cast<int64_t>(bytes / 1024 * 10'000 / 1024);
  Bytes answer;
  if (!hit) {
    answer.push_back(kDone);
  } else {
    // The kernel checks words: it names the aligned word and its four bytes.
    uint32_t word = *hit & ~3u;
    answer.push_back(kFailed);
    PutBigEndian(answer, word);
    for (uint8_t b : flash_.Read(word, 4)) answer.push_back(b);
    AppendDetailSum(answer, 1);
  }
  Busy(t + kReactUs, duration, kBusy, answer);
}

void SimulatedBoard::WriteBlockDone(int64_t t) {
  ++dataBlocks_;
  ++writeBlocks_;
  const size_t size = static_cast<size_t>(traits_.blockSize);
  Bytes answer;
  // Every Nth write block is reported as a CRC error whatever its content: with N=3, blocks 3, 6
  // and 9. The count grows even on real CRC errors.
  bool crcFault = config_.crcErrorEvery > 0 && writeBlocks_ % config_.crcErrorEvery == 0;
  // A block passes when BlockCrc over the data and its two trailing bytes comes to zero.
  if (BlockCrc(block_.data(), size + 2) != 0 || crcFault) {
    answer.push_back(kCrcError);
  } else if (extensionPending_) {
    std::copy(block_.begin(), block_.begin() + static_cast<long>(size),
              extensionRam_.begin() + (blockAddress_ - kExtensionStart));
    answer.push_back(kDone);
  } else {
    flash_.Program(blockAddress_, block_.data(), size);
    if (config_.verifyFailAddress) {
      uint32_t v = *config_.verifyFailAddress;
      // The unsigned difference is below size only inside the block: for a block at 0x1000 of
      // 0x100 bytes, 0x10FF gives 0xFF and 0xFFF wraps to a huge value.
      if (v - blockAddress_ < size) {
        // A weak cell: its lowest bit comes out wrong.
        uint8_t bad = static_cast<uint8_t>(flash_.Get(v) ^ 0x01);
        flash_.Preset(v, &bad, 1);
      }
    }
    Bytes readBack = flash_.Read(blockAddress_, size);
    answer.push_back(kDone);
    // Verification goes two bytes at a time. The first mismatch is reported as its big-endian
    // address, the two written bytes, the two read bytes and a sum.
    for (size_t i = 0; i + 1 < size; i += 2) {
      if (readBack[i] == block_[i] && readBack[i + 1] == block_[i + 1]) continue;
      answer.assign(1, kFailed);
      PutBigEndian(answer, blockAddress_ + static_cast<uint32_t>(i));
      answer.insert(answer.end(), {block_[i], block_[i + 1], readBack[i], readBack[i + 1]});
      AppendDetailSum(answer, 1);
      break;
    }
  }
  Busy(t + kReactUs, kProgramBlockUs, kBusy, answer);
  // This runs after the answer is queued, so a limit reached here silences only later answers.
  BlockLimitReached();
}

void SimulatedBoard::ReadBlock(uint32_t address, int64_t t) {
  ++dataBlocks_;
  ++readBlocks_;
  // The answer is kDone, kReadBlockSize data bytes, a big-endian CRC, then kDone. A read is not a
  // Busy span, so input is still heard.
  Bytes frame;
  frame.reserve(kReadBlockSize + 4);
  frame.push_back(kDone);
  Bytes data = flash_.Read(address, kReadBlockSize);
  frame.insert(frame.end(), data.begin(), data.end());
  uint16_t crc = BlockCrc(data.data(), data.size());
  if (config_.corruptReadEvery > 0 && readBlocks_ % config_.corruptReadEvery == 0 &&
      corruptedOnce_.insert(address).second) {
    crc ^= 0x0101;
  }
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(kDone);
  Emit(frame, t + kReactUs + kReadBlockUs);
  BlockLimitReached();
}

}  // namespace vexlor::sim
