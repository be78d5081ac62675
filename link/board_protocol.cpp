/*
 * Drives a serial conversation with a board's loader through link_. Commands go out byte by byte
 * or as blocks, and Drain is called before any wait so that the wait starts once the command has
 * left. Answers are then polled one byte at a time, with a zero byte taken as no answer yet, until
 * a status byte arrives, a time limit passes, link_.readFailed() turns true or the cancel check
 * asks to stop. Short waits count milliseconds from TickMs, while block waits count whole seconds
 * from Seconds against kBlockWaitSeconds. Programming a block runs RequestBlock, then the data
 * frame, then WaitVerdict.
 */
#include "link/board_protocol.h"

#include <cstring>

namespace vexlor {

namespace {
// Kernel block waits give up when more than this many calendar seconds have passed.
constexpr int64_t kBlockWaitSeconds = 5;
}  // namespace

BoardProtocol::BoardProtocol(SerialDevice& device, Clock& clock, std::string programDir)
    : link_(device, clock, std::move(programDir)), clock_(clock), traits_(&TraitsOf("")) {}

Reply BoardProtocol::WaitStatus(int seconds, uint8_t command) {
  if (!link_.Drain()) return {Fault::WriteFailed};
  const uint32_t start = link_.TickMs();
  // The limit is in milliseconds: 5 seconds gives 5000.
  const uint32_t limit = static_cast<uint32_t>(seconds) * 1000u;
  uint8_t answer = 0;
  while (answer == 0) {
    answer = link_.ReadByte();
    if (link_.readFailed()) return {Fault::ReadFailed};
    // Tested after the read: a byte that comes after the limit is still a time-out.
    if (link_.ElapsedMilliseconds(start) > limit) return {Fault::Timeout};
  }
  // Any other non-zero byte comes back with WrongAnswer and carries the byte, so the caller can
  // report what the board said.
  if (answer == StatusFor(command)) return {Fault::None, answer};
  return {Fault::WrongAnswer, answer};
}

bool BoardProtocol::SendLoaderFrame(uint8_t command, uint32_t a, uint32_t b) {
  for (uint8_t byte : LoaderFrame(command, a, b))
    if (!link_.WriteByte(byte)) return false;
  return true;
}

// Appends the low 8 bits of the byte sum as a check byte: for the bytes 0x80 and 0x90 the sum is
// 0x110, so 0x10 is sent.
bool BoardProtocol::SendImage(const std::vector<uint8_t>& image) {
  unsigned sum = 0;
  for (uint8_t byte : image) {
    if (!link_.WriteByte(byte)) return false;
    sum += byte;
  }
  return link_.WriteByte(static_cast<uint8_t>(sum));
}

// Reads and throws away whatever the board sends for ms milliseconds, and stops early if the port
// closes or a read fails.
void BoardProtocol::Linger(uint32_t ms) {
  const uint32_t start = link_.TickMs();
  while (link_.IsOpen() && link_.ElapsedMilliseconds(start) < ms) {
    ReadAnswerByte();
    if (link_.readFailed()) return;
  }
}

std::vector<uint8_t> BoardProtocol::Probe(uint32_t rate, const std::vector<uint8_t>& bytes,
                                          uint32_t ms) {
  std::vector<uint8_t> got;
  // Purging both directions keeps bytes left over from an earlier rate from being taken as the
  // answer.
  if (!link_.IsOpen() || link_.SetBaud(rate) != PortError::None) return got;
  link_.Purge(kPurgeTxClear | kPurgeRxClear);
  size_t written = 0;
  if (!link_.WriteBlock(bytes.data(), bytes.size(), &written) || written != bytes.size() ||
      !link_.Drain())
    return got;
  const uint32_t start = link_.TickMs();
  while (link_.ElapsedMilliseconds(start) < ms) {
    const uint8_t b = ReadAnswerByte();
    if (link_.readFailed()) break;
    if (b != 0) {
      got.push_back(b);
      break;  // the first byte says who answered
    }
  }
  return got;
}

// Sends the 8-byte frame 0x01 0x03, the load address little-endian and the image size as its low
// 16 bits, then the image itself, then expects the 4-byte answer F1 83.
Reply BoardProtocol::SpecialLoad(uint32_t loadAddress, const std::vector<uint8_t>& image) {
  uint8_t frame[8] = {0x01, 0x03};
  PutLittleEndian(frame + 2, loadAddress);
  frame[6] = static_cast<uint8_t>(image.size());
  frame[7] = static_cast<uint8_t>(image.size() >> 8);
  size_t written = 0;
  if (!link_.WriteBlock(frame, sizeof frame, &written) || written != sizeof frame ||
      !link_.WriteBlock(image.data(), image.size(), &written) || written != image.size())
    return {Fault::WriteFailed, 0, BlockStage::Data};
  // The loader answers once the whole kernel is in: up to 64 KiB at the boot rate.
  if (!link_.Drain()) return {Fault::WriteFailed, 0, BlockStage::Verdict};
  // Gives the loader time to answer before ReadBlock takes what has arrived.
  clock_.SleepMs(250);
  uint8_t answer[4] = {};
  size_t got = 0;
  link_.ReadBlock(answer, 4, &got);
  if (got != 4 || answer[0] != 0xF1 || answer[1] != 0x83)
    return {Fault::WrongAnswer, answer[0], BlockStage::Verdict};
  return {Fault::None, answer[1], BlockStage::Verdict};
}

// Sends the run command 0x01 0x04 with the load address and accepts only the 2-byte answer F1 84.
Reply BoardProtocol::SpecialRun(uint32_t loadAddress) {
  uint8_t run[6] = {0x01, 0x04};
  PutLittleEndian(run + 2, loadAddress);
  size_t written = 0;
  if (!link_.WriteBlock(run, sizeof run, &written) || written != sizeof run)
    return {Fault::WriteFailed, 0, BlockStage::Data};
  if (!link_.Drain()) return {Fault::WriteFailed, 0, BlockStage::Verdict};
  uint8_t answer[2] = {};
  size_t got = 0;
  link_.ReadBlock(answer, 2, &got);
  if (got != 2 || answer[0] != 0xF1 || answer[1] != 0x84)
    return {Fault::WrongAnswer, answer[0], BlockStage::Verdict};
  return {Fault::None, answer[1], BlockStage::Verdict};
}

Reply BoardProtocol::RequestBlock(uint32_t blockAddress, uint32_t deviceStart, bool read,
                                  const CancelCheck& cancel) {
  // The request is the command byte followed by the block address and the device start, both
  // little-endian, for 9 bytes in all.
  uint8_t request[9];
  request[0] = read ? kCmdReadBlock : kCmdWriteBlock;
  PutLittleEndian(request + 1, blockAddress);
  PutLittleEndian(request + 5, deviceStart);
  for (uint8_t byte : request)
    if (!link_.WriteByte(byte)) return {Fault::WriteFailed};
  if (!link_.Drain()) return {Fault::WriteFailed};

  const int64_t start = link_.Seconds();
  uint8_t answer = 0;
  for (;;) {
    // Checked at the top of the loop, so the first pass always reads. kDone maps to None, any
    // other non-zero byte that is not kBusy maps to WrongAnswer, and 0 or kBusy keep the wait
    // going.
    if (answer != 0 && answer != kBusy)
      return {answer == kDone ? Fault::None : Fault::WrongAnswer, answer};
    if (link_.ElapsedSeconds(start) > kBlockWaitSeconds) return {Fault::Timeout};
    answer = link_.ReadByte();
    if (link_.readFailed()) return {Fault::ReadFailed};
    // Cancel is asked only after a byte has come, so a silent board is ended only by the time-out.
    // A cancel also wins over an answer that has just arrived.
    if (answer != 0 && cancel && cancel()) return {Fault::Stopped};
  }
}

Reply BoardProtocol::WaitVerdict(const CancelCheck& cancel) {
  if (!link_.Drain()) return {Fault::WriteFailed, 0, BlockStage::Verdict};
  const int64_t start = link_.Seconds();
  uint8_t answer = 0;
  // Unlike RequestBlock, the time is tested before each read and cancel is asked after every read,
  // including empty ones.
  while ((answer == 0 || answer == kBusy) && link_.ElapsedSeconds(start) <= kBlockWaitSeconds) {
    answer = link_.ReadByte();
    if (link_.readFailed()) return {Fault::ReadFailed, 0, BlockStage::Verdict};
    if (cancel && cancel()) return {Fault::Stopped, 0, BlockStage::Verdict};
  }
  if (answer == 0 || answer == kBusy) return {Fault::Timeout, 0, BlockStage::Verdict};
  // Any byte other than 0 or kBusy is returned as None, and callers judge which verdicts they
  // accept.
  return {Fault::None, answer, BlockStage::Verdict};
}

Reply BoardProtocol::ProgramBlock(const uint8_t* frame, size_t length, uint32_t blockAddress,
                                  uint32_t deviceStart, const CancelCheck& cancel) {
  const Reply ready = RequestBlock(blockAddress, deviceStart, false, cancel);
  if (!ready.ok()) return ready;
  size_t written = 0;
  // The frame must hold length + 2 bytes, and all of them are sent.
  if (!link_.WriteBlock(frame, length + 2, &written) || written != length + 2)
    return {Fault::WriteFailed, 0, BlockStage::Data};
  Reply verdict = WaitVerdict(cancel);
  // kCrcError and kFailed stay fault-free replies so that the caller can tell them apart by their
  // answer byte.
  if (verdict.ok() && verdict.answer != kDone && verdict.answer != kCrcError &&
      verdict.answer != kFailed)
    verdict.fault = Fault::WrongAnswer;
  return verdict;
}

VerifyFailure BoardProtocol::ReadVerifyFailure() {
  uint8_t bytes[9];
  VerifyFailure f;
  for (uint8_t& byte : bytes) {
    byte = link_.ReadByte();
    // A half-read record would only mislead.
    if (link_.readFailed()) return f;
  }
  // The address is big-endian, so the bytes 00 01 02 03 give 0x00010203. hexFile and flash are
  // big-endian too.
  f.address = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
              (uint32_t{bytes[2]} << 8) | bytes[3];
  f.hexFile = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  f.flash = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  f.complete = true;
  return f;
}

Reply BoardProtocol::ReadBlock(uint32_t blockAddress, uint32_t deviceStart, ReadFrame& frame,
                               const CancelCheck& cancel) {
  const Reply ready = RequestBlock(blockAddress, deviceStart, true, cancel);
  if (!ready.ok()) return ready;
  // Zero-filling first means a short read leaves zeros after the bytes that did arrive.
  frame.bytes.fill(0);
  frame.lineErrors = false;
  size_t got = 0;
  if (!link_.ReadBlock(frame.bytes.data(), frame.bytes.size(), &got))
    return {Fault::ReadFailed, 0, BlockStage::Data};
  frame.shortBlock = got != frame.bytes.size();
  // On line errors the rest of the input is purged and no verdict is waited for. The reply is
  // fault-free, so callers must check frame.lineErrors.
  if (link_.LineErrors() != 0) {
    link_.Purge(kPurgeRxClear);
    frame.lineErrors = true;
    return {Fault::None, 0, BlockStage::Data};
  }
  Reply verdict = WaitVerdict(cancel);
  if (verdict.ok() && verdict.answer != kDone) verdict.fault = Fault::WrongAnswer;
  return verdict;
}

bool BoardProtocol::FrameIntact(const ReadFrame& frame) {
  // A frame counts as intact only if every byte came and BlockCrc over all of them, check bytes
  // included, is zero.
  return !frame.shortBlock && BlockCrc(frame.bytes.data(), frame.bytes.size()) == 0;
}

bool BoardProtocol::SendRangeRequest(uint8_t command, uint32_t start, uint32_t end,
                                     const SectorTable& table, int count, bool sectorMode,
                                     uint32_t offset) {
  uint8_t bytes[9];
  bytes[0] = command;
  PutLittleEndian(bytes + 1, start);
  PutLittleEndian(bytes + 5, end);
  for (uint8_t b : bytes)
    if (!link_.WriteByte(b)) return false;
  // The answer's wait starts once the table (up to 3,601 bytes) is on the wire.
  return SendSectorTable(table, count, sectorMode, offset) && link_.Drain();
}

// The table goes out as a mode byte, count enable bytes (1 only where enabled == 1), then count
// start/end pairs shifted by offset, little-endian. That is 1 + 9·count bytes, so 400 sectors give
// 3,601.
bool BoardProtocol::SendSectorTable(const SectorTable& table, int count, bool sectorMode,
                                    uint32_t offset) {
  if (!link_.WriteByte(sectorMode ? 1 : 0)) return false;
  for (int i = 0; i < count; ++i)
    if (!link_.WriteByte(table.sectors[i].enabled == 1 ? 1 : 0)) return false;
  for (int i = 0; i < count; ++i) {
    uint8_t pair[8];
    PutLittleEndian(pair, table.sectors[i].startAddress + offset);
    PutLittleEndian(pair + 4, table.sectors[i].endAddress + offset);
    for (uint8_t b : pair)
      if (!link_.WriteByte(b)) return false;
  }
  return true;
}

uint8_t BoardProtocol::ReadAnswerByte() {
  const uint32_t t0 = link_.TickMs();
  const uint8_t b = link_.ReadByte();
  // A read that comes back empty at once (a device that has gone) must not turn the
  // wait into a busy loop.
  if (b == 0 && link_.ElapsedMilliseconds(t0) < 10) clock_.SleepMs(20);
  return b;
}

// tick is called once each time the whole elapsed seconds change. The first byte that is neither 0
// nor busy is the answer, and a closed port ends the wait as a read failure.
Reply BoardProtocol::WaitAnswer(uint8_t busy, int limit,
                                const std::function<void(int seconds)>& tick) {
  const int64_t start = link_.Seconds();
  int64_t shown = 0;
  for (;;) {
    const uint8_t b = ReadAnswerByte();
    if (link_.readFailed() || !link_.IsOpen()) return {Fault::ReadFailed};
    const int64_t elapsed = link_.ElapsedSeconds(start);
    if (elapsed != shown) {
      shown = elapsed;
      if (tick) tick(static_cast<int>(elapsed));
    }
    // An answer that comes after the limit is still a time-out.
    if (elapsed > limit) return {Fault::Timeout};
    if (b != 0 && b != busy) return {Fault::None, b};
  }
}

// Whatever was not read is zeroed, and no failure is reported, so callers cannot tell a short read
// from zero bytes.
void BoardProtocol::ReadBytes(uint8_t* out, size_t n) {
  size_t got = 0;
  link_.ReadBlock(out, n, &got);
  for (size_t i = got; i < n; ++i) out[i] = 0;
}

}  // namespace vexlor
