// The simulated target board: the chip's serial boot loader, the RAM kernel it starts,
// and the flash, as one byte-level state machine. It is fed the bytes the host writes
// (at the host's rate, at a time in microseconds) and hands out the bytes it sends when
// their time has come, so in-process tests drive it with the test clock and the pty
// program drives it with the real one.
//
// Everything a byte causes is worked out when the byte arrives; answers, busy bytes and
// the end of long operations are queued with the time at which they leave the board.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chips/chip_traits.h"
#include "sim/flash_model.h"
#include "sim/line_peer.h"

namespace vexlor::sim {

struct BoardConfig {
  std::string chip;                  // upper-case chip name, as the host lists it
  uint32_t bootRate = 0;             // the boot loader's rate with the board's crystal
  std::vector<uint32_t> kernelRates; // the kernel's rate for each crystal index
  uint8_t fill = 0xFF;               // initial flash contents
  int64_t eraseUs = 2'000'000;       // a kernel erase or a burn-in erase takes this long
  bool pace = true;                  // each byte takes its 10 bit times on the wire
  bool bootLoaderSilent = false;     // board not in boot mode: the boot loader never answers
  long corruptReadEvery = 0;         // damage the CRC of every Nth read block (first sending)
  long crcErrorEvery = 0;            // answer '5' to every Nth write block
  std::optional<uint32_t> verifyFailAddress;  // this flash byte comes out one bit wrong
  std::optional<uint32_t> stuckAddress;       // this flash byte stays 0x00, erased or not
  long silentAfterBlocks = -1;       // the kernel stops answering after N data blocks
  long hangupAfterBlocks = -1;       // the line goes dead after N data blocks
};

struct BoardStats {
  uint64_t bytesReceived = 0;   // bytes the host put on the line
  uint64_t bytesSent = 0;       // bytes the board put on the line
  double receivedWireUs = 0;    // their time on the wire at the rates used
  double sentWireUs = 0;
};

// Boot-loader status bytes for refused frames: the command's high nibble with these low
// nibbles (the acknowledgement itself has 0x1).
constexpr uint8_t kLoaderBadArgument = 0x0D;  // zero or oversized length, run before load
constexpr uint8_t kLoaderBadSum = 0x0E;       // frame or data checksum wrong
constexpr uint8_t kLoaderUnknown = 0x0F;      // command this boot loader does not have
// Kernel answer to an erase or blank check whose end lies below its start.
constexpr uint8_t kKernelBadRange = '2';
// Timing of the kernel (microseconds).
constexpr int64_t kBusyByteIntervalUs = 250'000;  // '0' (or ' ') while busy
constexpr int64_t kPartialTimeoutUs = 1'000'000;  // a half-received frame is forgotten
constexpr uint32_t kMaxKernelBytes = 256 * 1024;  // boot-loader RAM

class SimulatedBoard : public LinePeer {
 public:
  explicit SimulatedBoard(BoardConfig config);

  // LinePeer: the host's side of the line.
  void HostWrote(const uint8_t* data, size_t n, uint32_t baud, int64_t nowUs) override;
  void Transmit(int64_t nowUs, std::deque<uint8_t>& out) override;
  int64_t NextByteUs(int64_t nowUs) override;
  // When the last byte queued so far will leave (>= nowUs), or kNever when none is.
  int64_t LastByteUs(int64_t nowUs) const;

  // The rate the host's port is set to, when it is known without a write (pty).
  void SetHostRate(uint32_t baud);
  // The reset button: back to the boot loader, RAM and pending output lost, flash kept.
  void Reset(int64_t nowUs);

  enum class Stage { BootLoader, Kernel, Crashed };
  Stage stage() const { return stage_; }
  bool KernelRunning() const { return stage_ == Stage::Kernel; }
  // Values of the last kernel that started (its parameter block).
  struct KernelWindow {
    bool valid = false;
    int crystal = 0;
    int chipSelect = 0;
    uint32_t deviceStart = 0;
    uint32_t deviceEnd = 0;
  };
  const KernelWindow& window() const { return window_; }
  uint32_t KernelRate() const { return kernelRate_; }

  FlashModel& flash() { return flash_; }
  const FlashModel& flash() const { return flash_; }
  // The two-stage chip's extension image, kept in RAM apart from the flash.
  const std::vector<uint8_t>& extensionRam() const { return extensionRam_; }
  const BoardStats& stats() const { return stats_; }
  long DataBlocks() const { return dataBlocks_; }
  bool HangupDue() const { return hangupDue_; }
  bool Silent() const { return silent_; }
  const BoardConfig& config() const { return config_; }

 private:
  enum class Rx { Idle, Frame, LoadData, SpecialFrame, SpecialData, Command, BlockData };
  struct Outgoing {
    int64_t atUs;
    uint8_t byte;
    uint32_t rate;
  };
  using Bytes = std::vector<uint8_t>;

  uint32_t RxRateAt(int64_t t) const;
  uint32_t TxRateAt(int64_t t) const;
  void Emit(const Bytes& bytes, int64_t readyUs);
  void Byte(uint8_t b, int64_t t);
  void BootByte(uint8_t b, int64_t t);
  void SpecialByte(uint8_t b, int64_t t);
  void LoaderFrameDone(int64_t t);
  void LoadDataDone(uint8_t sum, int64_t t);
  void StartKernel(int64_t t);
  void KernelByte(uint8_t b, int64_t t);
  void CommandDone(int64_t t);
  void WriteBlockDone(int64_t t);
  void ReadBlock(uint32_t address, int64_t t);
  void EraseCommand(int64_t t);
  void BlankCheckCommand(int64_t t);
  // The ranges an erase or blank check covers: the sector table's selected sectors when
  // its flag is 1, else start..end. False when a range ends below its start.
  bool Ranges(std::vector<std::pair<uint32_t, uint32_t>>* ranges) const;
  // Busy bytes every kBusyByteIntervalUs, then the final answer after durationUs.
  void Busy(int64_t t, int64_t durationUs, uint8_t busyByte, const Bytes& answer);
  // Counts a finished data block; true when the kernel must now stop answering.
  bool BlockLimitReached();
  size_t TableBytes() const;

  // How this chip's boot loader takes a kernel, read once from its download variant.
  struct Loader {
    bool special = false;      // 'V'/'F' and the 01 03 / 01 04 frames, not sync and frames
    uint8_t runCommand = 0;    // the run frame it takes; 0: none, it starts the kernel itself
    bool startsOnLoad = false; // jumps into the kernel once it is in, with no status
    bool twoStage = false;     // the kernel takes its extension blocks before it runs
  };
  static Loader LoaderOf(DownloadVariant variant);

  BoardConfig config_;
  const ChipTraits& traits_;
  const Loader loader_;
  FlashModel flash_;
  std::vector<uint8_t> extensionRam_;
  BoardStats stats_;

  std::deque<Outgoing> out_;
  uint32_t hostRate_ = 0;
  bool hostRateKnown_ = false;
  int64_t rxFreeUs_ = 0;    // the host's line is busy until then
  int64_t txFreeUs_ = 0;    // the board's line is busy until then
  int64_t busyUntilUs_ = 0; // bytes arriving before then are lost
  int64_t lastRxUs_ = 0;

  Stage stage_ = Stage::BootLoader;
  Rx rx_ = Rx::Idle;
  bool synced_ = false;
  Bytes frame_;
  // Kernel image in boot-loader RAM.
  Bytes image_;
  uint32_t loadAddress_ = 0;
  uint32_t loadLength_ = 0;
  bool loaded_ = false;
  // Running kernel.
  KernelWindow window_;
  uint32_t kernelRate_ = 0;
  int64_t rateSwitchUs_ = 0;  // the kernel's own rate applies from here
  bool confirmed_ = false;    // 0xE8 seen at the kernel rate
  bool extensionPending_ = false;
  uint8_t command_ = 0;
  size_t need_ = 0;
  Bytes args_;
  uint32_t blockAddress_ = 0;
  Bytes block_;
  // Faults.
  long dataBlocks_ = 0;
  long writeBlocks_ = 0;
  long readBlocks_ = 0;
  std::set<uint32_t> corruptedOnce_;
  bool silent_ = false;
  bool hangupDue_ = false;
};

}  // namespace vexlor::sim
