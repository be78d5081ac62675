// The exchanges with the boot loader and the kernel, as operations of WriterDialog.
#include <cstdio>
#include <cstring>

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "link/protocol.h"

namespace vexlor {
namespace {

// Kernel block waits give up when more than this many calendar seconds have passed.
constexpr int64_t kBlockWaitSeconds = 5;
// Line errors make a block read start over silently; a port that never stops flagging
// them would otherwise hold the program forever.
constexpr int kMaxLineErrorRepeats = 100;

std::string Hex2(uint8_t value) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", value);
  return buf;
}

std::string CrcPrompt(uint32_t address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "CRC error detected in 0x%X\nretry?", address);
  return buf;
}

}  // namespace

bool WriterDialog::OpenLink() {
  const RateChoice rate = BootLoaderRate(chipdefPath, chipName(), crystalIndex);
  if (!rate.ok) {
    // A Baud list shorter than the Clock list (or an entry that is not a number) is a
    // configuration error: refuse rather than guess a rate the loader may not speak.
    link.CloseLink();
    details.detailText = RateProblem(chipName(), rate, crystalIndex);
    ReportMessage(206, 2, kErrorSound);
    return false;
  }
  const PortError result = link.OpenPort(settings.comIndex + 1, rate.rate);
  if (result != PortError::None) {
    link.CloseLink();
    details.detailText = link.openFailure();
    ReportMessage(PortErrorMessage(result), 2, kErrorSound);
    return false;
  }
  return true;
}

bool WriterDialog::WaitStatus(int seconds, uint8_t command, uint8_t type) {
  if (!link.Drain()) return false;
  const uint32_t start = link.TickMs();
  const uint32_t limit = static_cast<uint32_t>(seconds) * 1000u;
  uint8_t answer = 0;
  while (answer == 0) {
    answer = link.ReadByte();
    if (link.readFailed()) return false;  // 218 reported by ReadByte
    // Tested after the read: a byte that comes after the limit is still a time-out.
    if (link.ElapsedMilliseconds(start) > limit) {
      ReportMessage(203, 1, kErrorSound);
      return false;
    }
  }
  if (answer == StatusFor(command)) return true;
  details.detailText = "MCU : " + Hex2(answer) + "H";
  ReportMessage(type == kCmdBurnInErase ? 219 : 201, 1, kErrorSound);
  return false;
}

bool WriterDialog::WaitStatusQuiet(int seconds, uint8_t command) {
  if (!link.DrainQuiet()) return false;
  const uint32_t start = link.TickMs();
  const uint32_t limit = static_cast<uint32_t>(seconds) * 1000u;
  uint8_t answer = 0;
  while (answer == 0) {
    answer = link.ReadByte();
    if (link.readFailed()) return false;
    if (link.ElapsedMilliseconds(start) > limit) return false;
  }
  return answer == StatusFor(command);
}

int WriterDialog::SendLoaderFrame(uint8_t command, uint32_t a, uint32_t b) {
  for (uint8_t byte : LoaderFrame(command, a, b))
    if (!link.WriteByte(byte)) return 1;
  const bool ok =
      traits().quietLoaderStatus ? WaitStatusQuiet(3, command) : WaitStatus(3, command, command);
  return ok ? 0 : 1;
}

int WriterDialog::LoadKernel(uint32_t loadAddress, uint32_t length, const uint8_t* image) {
  if (SendLoaderFrame(kCmdLoad, loadAddress, length) != 0) return 0xFF;
  unsigned sum = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (!link.WriteByte(image[i])) return 1;
    sum += image[i];
  }
  if (!link.WriteByte(static_cast<uint8_t>(sum))) return 1;
  const DownloadVariant variant = traits().download;
  if (variant == DownloadVariant::NoRunNoPrompt || variant == DownloadVariant::NoRun) return 0;
  const bool ok =
      traits().quietLoaderStatus ? WaitStatusQuiet(3, kCmdLoad) : WaitStatus(3, kCmdLoad, kCmdLoad);
  return ok ? 0 : 1;
}

uint8_t WriterDialog::RequestBlock(uint32_t blockAddress, bool read) {
  uint8_t request[9];
  request[0] = read ? kCmdReadBlock : kCmdWriteBlock;
  PutLittleEndian(request + 1, blockAddress);
  PutLittleEndian(request + 5, deviceStart);
  for (uint8_t byte : request)
    if (!link.WriteByte(byte)) return 0xFF;
  if (!link.Drain()) return 0xFF;

  const int64_t start = link.Seconds();
  uint8_t answer = 0;
  for (;;) {
    if (answer != 0 && answer != kBusy) return answer;
    if (link.ElapsedSeconds(start) > kBlockWaitSeconds) return 3;
    answer = link.ReadByte();
    // The link is gone and 218 has been reported; like a failed write, nothing more
    // is to be said about it.
    if (link.readFailed()) return 0xFF;
    if (answer != 0 && progress && progress->PollCancel()) return 0;
  }
}

namespace {
enum class BlockWait { Answer, Timeout, Stopped, LinkFailed };
}  // namespace

// The wait for the kernel's verdict after a data block: 5 s, Cancel polled after each read.
static BlockWait WaitBlockAnswer(WriterDialog& w, uint8_t* answer) {
  *answer = 0;
  if (!w.link.Drain()) return BlockWait::LinkFailed;
  const int64_t start = w.link.Seconds();
  *answer = 0;
  while ((*answer == 0 || *answer == kBusy) && w.link.ElapsedSeconds(start) <= kBlockWaitSeconds) {
    *answer = w.link.ReadByte();
    if (w.link.readFailed()) return BlockWait::LinkFailed;
    if (w.progress && w.progress->PollCancel()) return BlockWait::Stopped;
  }
  if (*answer == 0 || *answer == kBusy) return BlockWait::Timeout;
  return BlockWait::Answer;
}

int WriterDialog::ProgramBlock(const uint8_t* data, uint32_t blockAddress, size_t length,
                               uint32_t crcPromptAddress, bool subtractOffset) {
  const uint8_t request = RequestBlock(blockAddress, false);
  // 0xFF with the link closed is a link failure, reported already; a kernel that answers
  // 0xFF is a wrong answer like any other.
  if (request == 0xFF && !link.IsOpen()) return 1;
  if (request == 3) {
    ReportMessage(203, 3, kErrorSound);
    return 1;
  }
  if (request == 0) return 2;
  if (request != kDone) {
    ReportMessage(214, 3, kErrorSound);
    return 1;
  }

  size_t written = 0;
  if (!link.WriteBlock(data, length + 2, &written) || written != length + 2) {
    ReportMessage(216, 2, kErrorSound);
    return 1;
  }

  uint8_t answer = 0;
  switch (WaitBlockAnswer(*this, &answer)) {
    case BlockWait::LinkFailed:
      return 1;
    case BlockWait::Stopped:
      return 2;
    case BlockWait::Timeout:
      ReportMessage(203, 3, kErrorSound);
      return 1;
    case BlockWait::Answer:
      break;
  }
  if (answer == kCrcError) {
    const Answer retry = ui.MessageBox(CrcPrompt(crcPromptAddress), kCrcCaption, Buttons::YesNo,
                                       Icon::Question, Owner::Progress);
    return retry == Answer::Yes ? 4 : 2;
  }
  if (answer == kDone) return 0;
  if (answer == kFailed) {
    ReadVerifyFailure(subtractOffset);
    if (link.readFailed()) return 1;
  }
  ReportMessage(214, 3, kErrorSound);
  return 1;
}

void WriterDialog::ReadVerifyFailure(bool subtractOffset) {
  uint8_t bytes[9];
  for (uint8_t& byte : bytes) {
    byte = link.ReadByte();
    // The read failure was reported (and consumed the detail texts); a half-read
    // failure record would only mislead the next report.
    if (link.readFailed()) return;
  }
  uint32_t address = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                     (uint32_t{bytes[2]} << 8) | bytes[3];
  if (subtractOffset) address -= offset;
  details.errorAddressText =
      "0x" + Hex2(static_cast<uint8_t>(address >> 24)) + Hex2(static_cast<uint8_t>(address >> 16)) +
      Hex2(static_cast<uint8_t>(address >> 8)) + Hex2(static_cast<uint8_t>(address));
  details.hexFileText = Hex2(bytes[4]) + Hex2(bytes[5]);
  details.flashText = Hex2(bytes[6]) + Hex2(bytes[7]);
  if (details.hexFileText == "FFFF" && details.flashText == "FFFF") {
    details.hexFileText.clear();
    details.flashText.clear();
    details.detailText = "Timing Limit Over";
  }
}

ReadOutcome WriterDialog::ReadBlock(uint32_t blockAddress, uint8_t* data512) {
  uint8_t block[kReadBlockSize + 2];
  int lineErrorRepeats = 0;
  for (;;) {
    const uint8_t request = RequestBlock(blockAddress, true);
    if (request == 0xFF && !link.IsOpen()) return ReadOutcome::WriteFailed;
    if (request == 3) return ReadOutcome::Timeout;
    if (request == 0) return ReadOutcome::Stopped;
    if (request != kDone) return ReadOutcome::BadStatus;

    std::memset(block, 0, sizeof block);
    size_t got = 0;
    if (!link.ReadBlock(block, sizeof block, &got)) return ReadOutcome::ReadFailed;
    // A short block is damaged whatever its CRC says (514 zero bytes check out): it goes
    // to the CRC question like any damaged frame, so the user can have it sent again.
    const bool shortBlock = got != sizeof block;

    if (link.LineErrors() != 0) {
      link.Purge(kPurgeRxClear);
      if (++lineErrorRepeats > kMaxLineErrorRepeats) return ReadOutcome::LineErrorLimit;
      continue;
    }

    uint8_t answer = 0;
    switch (WaitBlockAnswer(*this, &answer)) {
      case BlockWait::LinkFailed:
        return ReadOutcome::WriteFailed;
      case BlockWait::Stopped:
        return ReadOutcome::Stopped;
      case BlockWait::Timeout:
        return ReadOutcome::Timeout;
      case BlockWait::Answer:
        break;
    }
    if (answer != kDone) return ReadOutcome::BadStatus;

    block[kReadBlockSize] =
        static_cast<uint8_t>(block[kReadBlockSize] + (CrcFaultInjection() ? 1 : 0));
    if (shortBlock || BlockCrc(block, sizeof block) != 0) {
      const Answer retry = ui.MessageBox(CrcPrompt(blockAddress - offset), kCrcCaption,
                                         Buttons::YesNo, Icon::Question, Owner::Progress);
      if (retry == Answer::Yes) continue;
      return ReadOutcome::Stopped;
    }
    std::memcpy(data512, block, kReadBlockSize);
    return ReadOutcome::Ok;
  }
}

}  // namespace vexlor
