// The protocol object: the boot loader's frames and the kernel's exchanges over one
// serial link, a clock and the selected chip's traits. Every exchange returns what
// happened as a value (a fault kind, the board's answer, a verify failure's record);
// nothing here shows anything or decides what the user is told.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chips/chip_traits.h"
#include "link/protocol.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "sectors/sector_table.h"

namespace vexlor {

// What went wrong in an exchange.
enum class Fault {
  None,
  WriteFailed,  // bytes did not go out, or did not leave within the write time-out
  ReadFailed,   // the port's read call failed: the device has gone
  Timeout,      // no answer within the limit
  WrongAnswer,  // the board answered something else (Reply::answer)
  Stopped,      // the operator stopped it
};

// Where in a block exchange a fault came.
enum class BlockStage {
  Request,  // the 9-byte request and the kernel's "ready"
  Data,     // the block itself
  Verdict,  // the kernel's answer after the block
};

struct Reply {
  Fault fault = Fault::None;
  uint8_t answer = 0;  // the byte the board sent, where one came
  BlockStage stage = BlockStage::Request;
  bool ok() const { return fault == Fault::None; }
};

// The record a kernel sends after a failed verify: the address (big-endian on the
// wire), the image's and the flash's halfword. complete is false when the port failed
// while it was read.
struct VerifyFailure {
  uint32_t address = 0;
  uint16_t hexFile = 0;
  uint16_t flash = 0;
  bool complete = false;
};

// One read block as it arrived: the 512 data bytes and their two check bytes.
struct ReadFrame {
  std::array<uint8_t, kReadBlockSize + 2> bytes{};
  bool shortBlock = false;  // fewer than 514 bytes came: damaged whatever its CRC says
  bool lineErrors = false;  // the port flagged line errors while it came (purged)
};

// Polled while a kernel answer is awaited; true stops the exchange.
using CancelCheck = std::function<bool()>;

class BoardProtocol {
 public:
  BoardProtocol(SerialDevice& device, Clock& clock, std::string programDir);

  SerialLink& link() { return link_; }
  const SerialLink& link() const { return link_; }
  Clock& clock() { return clock_; }
  // The chip the exchanges are for.
  void SetTraits(const ChipTraits& traits) { traits_ = &traits; }
  const ChipTraits& traits() const { return *traits_; }

  // ---------------------------------------------------------------- boot loader
  // Waits up to `seconds` for the acknowledgement of `command` once the bytes written
  // have left: WriteFailed (they did not), ReadFailed, Timeout (an answer after the
  // limit is one too), WrongAnswer.
  Reply WaitStatus(int seconds, uint8_t command);
  // The 10-byte frame, no answer awaited; false when a byte did not go out.
  bool SendLoaderFrame(uint8_t command, uint32_t a, uint32_t b);
  // The image and the low byte of its sum, a byte at a time as the loader takes them.
  bool SendImage(const std::vector<uint8_t>& image);
  // The special sequence's load (01 03, address, 16-bit length, image) and run (01 04)
  // requests, each judged by the loader's answer (F1 83 .. / F1 84): WriteFailed when
  // the request did not go out whole, WrongAnswer, or ReadFailed when the link went
  // while it drained.
  Reply SpecialLoad(uint32_t loadAddress, const std::vector<uint8_t>& image);
  Reply SpecialRun(uint32_t loadAddress);
  // One byte written with no answer awaited.
  bool Send(uint8_t byte) { return link_.WriteByte(byte); }
  // Reads for `ms` more, so that the rest of a burst that broke a wait is heard too.
  void Linger(uint32_t ms);
  // After a boot loader did not answer: the port at `rate`, emptied, `bytes` sent, and
  // the first byte other than 0 that came back within `ms`. Empty when the rate could not
  // be set or nothing came.
  std::vector<uint8_t> Probe(uint32_t rate, const std::vector<uint8_t>& bytes, uint32_t ms);

  // ---------------------------------------------------------------- kernel
  // The block request (command, block address, device start) and the kernel's first
  // answer other than busy within 5 s; cancel is polled after every byte that came.
  // answer kDone is "ready".
  Reply RequestBlock(uint32_t blockAddress, uint32_t deviceStart, bool read,
                     const CancelCheck& cancel);
  // A data block (length bytes and their two check bytes): request, block, verdict.
  // No fault: answer kDone (accepted), kCrcError (damaged on the way) or kFailed (the
  // verify failed: ReadVerifyFailure follows); another byte is a WrongAnswer.
  Reply ProgramBlock(const uint8_t* frame, size_t length, uint32_t blockAddress,
                     uint32_t deviceStart, const CancelCheck& cancel);
  // The kernel's verdict on a block just written (5 s; cancel polled after each read).
  Reply WaitVerdict(const CancelCheck& cancel);
  // The 9 bytes after a kFailed verdict.
  VerifyFailure ReadVerifyFailure();
  // A read block: request, 514 bytes, verdict. A frame that came with line errors is
  // purged and returned (lineErrors) before any verdict is awaited. No fault: the
  // kernel said done; check the frame with FrameIntact.
  Reply ReadBlock(uint32_t blockAddress, uint32_t deviceStart, ReadFrame& frame,
                  const CancelCheck& cancel);
  static bool FrameIntact(const ReadFrame& frame);
  // The erase and blank-check requests: command, start and end (little-endian), the
  // sector table, all drained. False when a byte did not go out or did not leave.
  bool SendRangeRequest(uint8_t command, uint32_t start, uint32_t end, const SectorTable& table,
                        int count, bool sectorMode, uint32_t offset);
  // The sector flag, the first `count` enabled flags and those sectors' start and end
  // with offset added.
  bool SendSectorTable(const SectorTable& table, int count, bool sectorMode, uint32_t offset);
  // A kernel answer byte (0 when none came; link().readFailed() tells a failed read);
  // never spins when reads return at once.
  uint8_t ReadAnswerByte();
  // Waits for an answer other than nothing and `busy`: Timeout after `limit` seconds
  // (an answer after the limit too), ReadFailed when the link went. tick is told each
  // time the whole seconds waited change.
  Reply WaitAnswer(uint8_t busy, int limit, const std::function<void(int seconds)>& tick = {});
  // Reads n bytes in one call, zero-filling what did not come.
  void ReadBytes(uint8_t* out, size_t n);

 private:
  SerialLink link_;
  Clock& clock_;
  const ChipTraits* traits_;
};

}  // namespace vexlor
