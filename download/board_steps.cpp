#include "download/board_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chips/chip_definition.h"

namespace vexlor {

namespace {

// Line errors make a block read start over silently; a port that never stops flagging
// them would otherwise hold the program forever.
constexpr int kMaxLineErrorRepeats = 100;

// After a wait for the boot loader failed: how long the rest of a burst is listened
// for, and how long each probe at another rate waits for its answer (USB adapters hold
// answers up to 16 ms).
constexpr uint32_t kLingerMs = 50;
constexpr uint32_t kProbeMs = 60;
// Boot rates asked after the chip's own: a board of another chip may listen at one.
constexpr uint32_t kCommonBootRates[] = {9600, 19200, 38400, 57600, 115200};

// Faster than any serial adapter runs: a rate above it is a typing error in the list.
constexpr uint32_t kFastestPort = 12'000'000;

void AddRate(std::vector<uint32_t>& rates, const RateChoice& choice) {
  if (choice.ok && choice.rate <= kFastestPort &&
      std::find(rates.begin(), rates.end(), choice.rate) == rates.end())
    rates.push_back(choice.rate);
}

// The chip's rates from a list, the selected crystal's first.
std::vector<uint32_t> ChipRates(const Job& job,
                                RateChoice (*rateOf)(const std::string&, const std::string&, int)) {
  std::vector<uint32_t> rates;
  AddRate(rates, rateOf(job.chipdefPath, job.chip.name, job.crystalIndex));
  for (int i = 0; i < static_cast<int>(job.chip.clockLabels.size()); ++i)
    AddRate(rates, rateOf(job.chipdefPath, job.chip.name, i));
  return rates;
}

std::string CrystalLabel(const Job& job) {
  const std::vector<std::string>& labels = job.chip.clockLabels;
  if (job.crystalIndex < 0 || job.crystalIndex >= static_cast<int>(labels.size())) return "";
  return labels[static_cast<size_t>(job.crystalIndex)];
}

std::string Hex2(uint8_t value) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", value);
  return buf;
}

// A link that failed under a request or a wait: told once, here.
bool ReportedLinkFault(JobObserver& observer, const Reply& reply) {
  if (reply.fault == Fault::WriteFailed) {
    observer.Report(Outcome::LinkWriteFailed);
    return true;
  }
  if (reply.fault == Fault::ReadFailed) {
    observer.Report(Outcome::LinkReadFailed);
    return true;
  }
  return false;
}

}  // namespace

Outcome PortOutcome(PortError error) {
  switch (error) {
    case PortError::CannotReadSettings:
      return Outcome::PortSettingsUnread;
    case PortError::CannotWriteSettings:
      return Outcome::PortSettingsRefused;
    default:
      return Outcome::PortNotOpened;
  }
}

std::string RateFault(const Job& job, const RateChoice& rate) {
  const std::string label = CrystalLabel(job);
  const std::string named = label.empty() ? "" : " (" + label + ")";
  if (!rate.ok) return RateProblem(job.chip.name, rate, job.crystalIndex) + named;
  if (rate.rate <= kFastestPort) return "";
  return "CHIPDEF.INI [" + job.chip.name + "] " + rate.key + " entry for crystal " +
         std::to_string(job.crystalIndex + 1) + named + " is more than " +
         std::to_string(kFastestPort) + " baud, faster than a serial port runs";
}

bool OpenLink(Job& job, JobObserver& observer) {
  SerialLink& link = job.link();
  const RateChoice rate = BootLoaderRate(job.chipdefPath, job.chip.name, job.crystalIndex);
  if (const std::string fault = RateFault(job, rate); !fault.empty()) {
    // A Baud list shorter than the Clock list (or an entry that is not a rate) is a
    // configuration error: refuse rather than guess a rate the loader may not speak.
    link.CloseLink();
    observer.Report(Outcome::PortNotOpened, {fault, "", "", ""});
    return false;
  }
  const PortError result = link.OpenPort(job.comPort, rate.rate);
  if (result != PortError::None) {
    link.CloseLink();
    observer.Report(PortOutcome(result), {link.openFailure(), "", "", ""});
    return false;
  }
  return true;
}

CancelCheck CancelOf(JobObserver& observer) {
  return [&observer] {
    ProgressDialog* p = observer.progressDialog();
    return p && p->PollCancel();
  };
}

bool WriteByte(Job& job, JobObserver& observer, uint8_t byte) {
  if (job.board.Send(byte)) return true;
  observer.Report(Outcome::LinkWriteFailed);
  return false;
}

bool Drain(Job& job, JobObserver& observer) {
  if (job.link().Drain()) return true;
  observer.Report(Outcome::LinkWriteFailed);
  return false;
}

uint8_t ReadAnswerByte(Job& job, JobObserver& observer) {
  const uint8_t b = job.board.ReadAnswerByte();
  if (job.link().readFailed()) observer.Report(Outcome::LinkReadFailed);
  return b;
}

bool AwaitStatus(Job& job, JobObserver& observer, int seconds, uint8_t command, uint8_t type) {
  const Reply r = job.board.WaitStatus(seconds, command);
  switch (r.fault) {
    case Fault::None:
      return true;
    case Fault::Timeout:
      observer.Report(Outcome::LoaderTimeout);
      return false;
    case Fault::WrongAnswer:
      observer.Report(type == kCmdBurnInErase ? Outcome::BurnInWrongAnswer
                                              : Outcome::LoaderWrongAnswer,
                      {"MCU : " + Hex2(r.answer) + "H", "", "", ""});
      return false;
    default:
      ReportedLinkFault(observer, r);
      return false;
  }
}

NoContact FindWhatAnswers(Job& job) {
  SerialLink& link = job.link();
  NoContact seen;
  seen.chip = job.chip.name;
  seen.crystal = CrystalLabel(job);
  const std::vector<std::string>& labels = job.chip.clockLabels;
  seen.specialLoader = job.traits().download == DownloadVariant::Special;
  seen.device = link.devicePath();
  seen.comPort = link.portNumber();
  seen.rate = link.baud();
  if (!link.IsOpen()) return seen;
  // A wrong answer broke the wait: the rest of its burst tells garbage from a refusal.
  if (link.heardCount() > 0) job.board.Linger(kLingerMs);
  seen.count = link.heardCount();
  seen.bytes = link.heardBytes();

  // One question asks all three at each rate, each ignoring the others' bytes: a kernel
  // left running by the last run confirms E8 with '1', a boot loader of the usual kind
  // answers the sync with 11H, one of the 'V' kind answers 'F'.
  // The rate just tried is asked again only where the wait did not ask all three.
  std::vector<uint32_t> rates;
  if (seen.specialLoader) AddRate(rates, {true, seen.rate});
  for (uint32_t rate : ChipRates(job, KernelRate)) AddRate(rates, {true, rate});
  for (uint32_t rate : ChipRates(job, BootLoaderRate))
    if (rate != seen.rate || seen.specialLoader) AddRate(rates, {true, rate});
  for (uint32_t rate : kCommonBootRates)
    if (rate != seen.rate || seen.specialLoader) AddRate(rates, {true, rate});
  const uint8_t own = seen.specialLoader ? uint8_t{'F'} : StatusFor(kCmdSync);
  const uint8_t other = seen.specialLoader ? StatusFor(kCmdSync) : uint8_t{'F'};
  for (uint32_t rate : rates) {
    const std::vector<uint8_t> got =
        job.board.Probe(rate, {kCmdBaudConfirm, kCmdSync, 'V'}, kProbeMs);
    if (got.empty()) continue;
    if (got.front() == kDone)
      seen.seen = NoContact::Seen::RunningKernel;
    else if (got.front() == own)
      seen.seen = NoContact::Seen::LoaderAtRate;
    else if (got.front() == other)
      seen.seen = NoContact::Seen::OtherLoader;
    else
      continue;  // garbage of a rate that is not the board's
    seen.answeredRate = rate;
    for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
      const RateChoice at = BootLoaderRate(job.chipdefPath, job.chip.name, i);
      if (at.ok && at.rate == rate) {
        seen.answeredCrystal = labels[static_cast<size_t>(i)];
        break;
      }
    }
    break;
  }
  if (seen.seen == NoContact::Seen::Nothing && seen.count > 0) seen.seen = NoContact::Seen::Garbage;
  // Back as the download left it; the bytes of the probes are nobody's answer.
  link.SetBaud(seen.rate);
  link.Purge(kPurgeTxClear | kPurgeRxClear);
  return seen;
}

bool AwaitFirstSync(Job& job, JobObserver& observer, int seconds) {
  const Reply r = job.board.WaitStatus(seconds, kCmdSync);
  switch (r.fault) {
    case Fault::None:
      return true;
    case Fault::Timeout:
      observer.ReportNoContact(Outcome::LoaderTimeout, FindWhatAnswers(job));
      return false;
    case Fault::WrongAnswer:
      observer.ReportNoContact(Outcome::LoaderWrongAnswer, FindWhatAnswers(job),
                               {"MCU : " + Hex2(r.answer) + "H", "", "", ""});
      return false;
    default:
      ReportedLinkFault(observer, r);
      return false;
  }
}

bool AwaitStatusQuiet(Job& job, JobObserver& observer, int seconds, uint8_t command) {
  const Reply r = job.board.WaitStatus(seconds, command);
  // A dead port is told even here: nothing after it can work.
  if (r.fault == Fault::ReadFailed) observer.Report(Outcome::LinkReadFailed);
  return r.ok();
}

bool SendLoaderFrame(Job& job, JobObserver& observer, uint8_t command, uint32_t a, uint32_t b) {
  if (!job.board.SendLoaderFrame(command, a, b)) {
    observer.Report(Outcome::LinkWriteFailed);
    return false;
  }
  return job.traits().quietLoaderStatus ? AwaitStatusQuiet(job, observer, 3, command)
                                        : AwaitStatus(job, observer, 3, command, command);
}

LoadResult LoadKernel(Job& job, JobObserver& observer, uint32_t loadAddress,
                      const std::vector<uint8_t>& image, bool statusAfterData) {
  if (!SendLoaderFrame(job, observer, kCmdLoad, loadAddress,
                       static_cast<uint32_t>(image.size())))
    return LoadResult::FrameRefused;
  if (!job.board.SendImage(image)) {
    observer.Report(Outcome::LinkWriteFailed);
    return LoadResult::Failed;
  }
  if (!statusAfterData) return LoadResult::Loaded;
  const bool ok = job.traits().quietLoaderStatus
                      ? AwaitStatusQuiet(job, observer, 3, kCmdLoad)
                      : AwaitStatus(job, observer, 3, kCmdLoad, kCmdLoad);
  return ok ? LoadResult::Loaded : LoadResult::Failed;
}

Reply RequestBlock(Job& job, JobObserver& observer, uint32_t blockAddress, bool read) {
  const Reply r =
      job.board.RequestBlock(blockAddress, job.window.deviceStart, read, CancelOf(observer));
  ReportedLinkFault(observer, r);
  return r;
}

BlockSent ProgramBlock(Job& job, JobObserver& observer, const uint8_t* frame,
                       uint32_t blockAddress, size_t length, uint32_t promptAddress,
                       bool subtractOffset) {
  const Reply r = job.board.ProgramBlock(frame, length, blockAddress, job.window.deviceStart,
                                         CancelOf(observer));
  if (r.stage == BlockStage::Data) {
    observer.Report(Outcome::BlockWriteFailed);
    return BlockSent::Failed;
  }
  if (ReportedLinkFault(observer, r)) return BlockSent::Failed;
  switch (r.fault) {
    case Fault::Stopped:
      return BlockSent::Stopped;
    case Fault::Timeout:
      observer.Report(Outcome::KernelTimeout);
      return BlockSent::Failed;
    case Fault::WrongAnswer:
      observer.Report(Outcome::ProgramFailed);
      return BlockSent::Failed;
    default:
      break;
  }
  if (r.answer == kCrcError)
    return observer.RetryDamagedBlock(promptAddress) ? BlockSent::SendAgain : BlockSent::Stopped;
  if (r.answer == kDone) return BlockSent::Accepted;
  DetailTexts details;
  if (!ReadVerifyFailure(job, observer, subtractOffset, &details)) return BlockSent::Failed;
  observer.Report(Outcome::ProgramFailed, details);
  return BlockSent::Failed;
}

bool ReadVerifyFailure(Job& job, JobObserver& observer, bool subtractOffset,
                       DetailTexts* details) {
  const VerifyFailure f = job.board.ReadVerifyFailure();
  if (!f.complete) {
    observer.Report(Outcome::LinkReadFailed);
    return false;
  }
  uint32_t address = f.address;
  if (subtractOffset) address -= job.window.offset;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", address);
  details->errorAddressText = text;
  std::snprintf(text, sizeof text, "%04X", f.hexFile);
  details->hexFileText = text;
  std::snprintf(text, sizeof text, "%04X", f.flash);
  details->flashText = text;
  if (f.hexFile == 0xFFFF && f.flash == 0xFFFF) {
    details->hexFileText.clear();
    details->flashText.clear();
    details->detailText = "Timing Limit Over";
  }
  return true;
}

ReadOutcome ReadBlock(Job& job, JobObserver& observer, uint32_t blockAddress, uint8_t* data512) {
  ReadFrame frame;
  int lineErrorRepeats = 0;
  for (;;) {
    const Reply r =
        job.board.ReadBlock(blockAddress, job.window.deviceStart, frame, CancelOf(observer));
    if (r.stage == BlockStage::Data) {
      if (r.fault == Fault::ReadFailed) return ReadOutcome::ReadFailed;
      if (++lineErrorRepeats > kMaxLineErrorRepeats) return ReadOutcome::LineErrorLimit;
      continue;
    }
    if (ReportedLinkFault(observer, r)) return ReadOutcome::WriteFailed;
    switch (r.fault) {
      case Fault::Stopped:
        return ReadOutcome::Stopped;
      case Fault::Timeout:
        return ReadOutcome::Timeout;
      case Fault::WrongAnswer:
        return ReadOutcome::BadStatus;
      default:
        break;
    }
    if (observer.DamageReadBlock()) ++frame.bytes[kReadBlockSize];
    // A short block is damaged whatever its CRC says (514 zero bytes check out): it
    // goes to the question like any damaged frame, so the user can have it sent again.
    if (!BoardProtocol::FrameIntact(frame)) {
      if (observer.RetryDamagedBlock(blockAddress - job.window.offset)) continue;
      return ReadOutcome::Stopped;
    }
    std::memcpy(data512, frame.bytes.data(), kReadBlockSize);
    return ReadOutcome::Ok;
  }
}

void StopWithCanceled(Job& job, JobObserver& observer) {
  observer.ShowCanceled();
  job.link().Purge(kPurgeTxClear | kPurgeRxClear);
}

}  // namespace vexlor
