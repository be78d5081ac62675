// The Download command: the kernel through the chip's boot loader into RAM, started,
// and the link switched to the kernel's rate; with the chip variants of the sequence.
#include <fstream>
#include <iterator>
#include <vector>

#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "download/kernel_image.h"
#include "feedback/messages.h"
#include "hexfile/hexfile_report.h"
#include "link/protocol.h"
#include "operations/operation_steps.h"
#include "platform/case_variant.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"
#include "platform/stored_path.h"

namespace vexlor {

namespace {

constexpr uint8_t kFail = 0;
constexpr uint8_t kSuccess = '1';
constexpr const char* kResetPrompt =
    "Please reset the microcontroller on userboard.\nThen push OK button.";
// The special sequence waits for someone to press the board's reset button; an
// unattended run cannot wait for that forever.
constexpr int kUnattendedResetWaitSeconds = 30;

enum class Attempt { Success, Retry, Fail };

class Downloader {
 public:
  Downloader(WriterDialog& d, bool fullOperation)
      : d_(d), t_(d.traits()), fullOperation_(fullOperation) {}

  uint8_t Run();

 private:
  bool ReadKernel();
  Attempt AttemptOnce();
  Attempt SpecialSequence();
  bool ExtensionStage();
  bool Quiet() const { return t_.download == DownloadVariant::TwoStage; }
  bool WriteCommand(uint8_t b) { return Quiet() ? d_.link.WriteByteQuiet(b) : d_.link.WriteByte(b); }
  void StepIfAt(int position) {
    if (d_.progress->GetPos() == position) d_.progress->Step();
  }

  WriterDialog& d_;
  const ChipTraits& t_;
  bool fullOperation_;
  bool firstAttempt_ = true;
  std::vector<uint8_t> kernel_;
};

bool Downloader::ReadKernel() {
  const std::string value =
      ini::GetString(d_.chipdefPath, d_.chipName(), "DownloadFile", "", kMaxStoredPath);
  const std::string label = d_.crystalIndex >= 0 &&
                                    d_.crystalIndex < static_cast<int>(d_.chip.clockLabels.size())
                                ? d_.chip.clockLabels[d_.crystalIndex]
                                : std::string();
  d_.kernelPath = ResolveKernelFile(d_.programDir, value, label);
  std::ifstream in(d_.kernelPath, std::ios::binary);
  if (value.empty() || !in) {
    // Say what was looked for where: on Linux a kernel copied in the wrong case is missing.
    d_.details.detailText =
        value.empty() ? "CHIPDEF.INI names no DownloadFile for " + d_.chipName()
        : FileExists(d_.kernelPath)
            ? d_.kernelPath + " cannot be read"
            : MissingFileText(DirectoryOf(d_.kernelPath), FileNameOf(d_.kernelPath));
    d_.ReportMessage(207, 2, kErrorSound);
    return false;
  }
  kernel_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    d_.ReportMessage(220, 2, kErrorSound);
    return false;
  }
  // A file too short for the parameter block, or too long for the special sequence's
  // 16-bit length, cannot be the kernel.
  if (kernel_.size() < kParameterBlockEnd ||
      (t_.download == DownloadVariant::Special && kernel_.size() > 0xFFFF)) {
    d_.details.detailText = "kernel file size " + std::to_string(kernel_.size());
    d_.ReportMessage(220, 2, kErrorSound);
    return false;
  }
  PatchParameterBlock(kernel_, d_.crystalIndex, d_.chip.chipSelectIndex, d_.deviceStart,
                      d_.deviceEnd);
  return true;
}

Attempt Downloader::SpecialSequence() {
  ProgressDialog& p = *d_.progress;
  SerialLink& link = d_.link;
  d_.clock.SleepMs(250);
  p.SetStyle(kStyleCancel | kStyleActive, false, "Special download sequence for RZ4F0C10 series");
  p.SetIcon(Icon::Information);
  p.SetText("Please push RESET BUTTON on user board.");
  const int64_t waitStart = link.Seconds();
  for (;;) {
    link.WriteByteQuiet('V');
    const uint8_t b = ReadAnswerByte(d_);
    if (b == 'F') break;
    if (b != 0 || !link.IsOpen()) {
      if (link.IsOpen()) d_.ReportMessage(201, 3, kErrorSound);
      return Attempt::Fail;
    }
    if (p.PollCancel()) {
      p.SetText("Download canceled");
      p.SetStyle(kStyleOk | kStyleActive, false, "");
      p.WaitForButton();
      return Attempt::Fail;
    }
    if (p.unattended() && link.ElapsedSeconds(waitStart) > kUnattendedResetWaitSeconds) {
      d_.details.detailText = "no answer to the special download sequence";
      d_.ReportMessage(203, 3, kErrorSound);
      return Attempt::Fail;
    }
  }
  p.SetStyle(kStyleBar, false, fullOperation_ ? "Full Operation" : "Download");
  p.SetIcon(Icon::None);
  p.SetText(ProgressCaption(516, fullOperation_));
  p.Step();
  d_.clock.SleepMs(10);

  uint8_t frame[8] = {0x01, 0x03};
  PutLittleEndian(frame + 2, static_cast<uint32_t>(d_.chip.loadAddress));
  frame[6] = static_cast<uint8_t>(kernel_.size());
  frame[7] = static_cast<uint8_t>(kernel_.size() >> 8);
  size_t written = 0;
  if (!link.WriteBlock(frame, sizeof frame, &written) || written != sizeof frame ||
      !link.WriteBlock(kernel_.data(), kernel_.size(), &written) || written != kernel_.size()) {
    d_.ReportMessage(216, 2, kErrorSound);
    return Attempt::Fail;
  }
  kernel_.clear();
  // The loader answers once the whole kernel is in: up to 64 KiB at the boot rate.
  if (!link.Drain()) return Attempt::Fail;
  d_.clock.SleepMs(250);

  uint8_t answer[4] = {};
  size_t got = 0;
  link.ReadBlock(answer, 4, &got);
  if (got != 4 || answer[0] != 0xF1 || answer[1] != 0x83) {
    d_.ReportMessage(201, 3, kErrorSound);
    return Attempt::Fail;
  }
  p.Step();
  uint8_t run[6] = {0x01, 0x04};
  PutLittleEndian(run + 2, static_cast<uint32_t>(d_.chip.loadAddress));
  if (!link.WriteBlock(run, sizeof run, &written) || written != sizeof run) {
    d_.ReportMessage(216, 2, kErrorSound);
    return Attempt::Fail;
  }
  if (!link.Drain()) return Attempt::Fail;
  got = 0;
  link.ReadBlock(answer, 2, &got);
  if (got != 2 || answer[0] != 0xF1 || answer[1] != 0x84) {
    d_.ReportMessage(201, 3, kErrorSound);
    return Attempt::Fail;
  }
  return Attempt::Success;
}

Attempt Downloader::AttemptOnce() {
  SerialLink& link = d_.link;
  ProgressDialog& p = *d_.progress;
  const bool retry = Quiet();  // the two-stage chip retries instead of failing
  const Attempt again = retry ? Attempt::Retry : Attempt::Fail;

  if (!ReadKernel()) return Attempt::Fail;
  StepIfAt(0);
  if (!link.IsOpen() && !d_.OpenLink()) return Attempt::Fail;
  StepIfAt(1);

  if (t_.download == DownloadVariant::Special) {
    if (SpecialSequence() != Attempt::Success) return Attempt::Fail;
  } else {
    if (t_.download != DownloadVariant::NoRunNoPrompt) {
      if (ResetPromptWanted(d_.args, firstAttempt_, ResetPromptFirstAttemptOnly(d_.chipName()))) {
        if (d_.ui.MessageBox(kResetPrompt, kAppCaption, Buttons::OkCancel, Icon::Information,
                             Owner::Progress) != Answer::Ok)
          return Attempt::Fail;
      }
      link.Purge(kPurgeTxClear | kPurgeRxClear);
    }
    firstAttempt_ = false;

    // Sync.
    if (retry) {
      if (!link.WriteByteQuiet(kCmdSync) || !d_.WaitStatusQuiet(1, kCmdSync)) return again;
    } else {
      if (!link.WriteByte(kCmdSync) || !d_.WaitStatus(1, kCmdSync, kCmdSync)) return Attempt::Fail;
    }
    StepIfAt(2);
    if (d_.LoadKernel(static_cast<uint32_t>(d_.chip.loadAddress),
                      static_cast<uint32_t>(kernel_.size()), kernel_.data()) != 0)
      return again;

    if (t_.download == DownloadVariant::NoRunNoPrompt || t_.download == DownloadVariant::NoRun) {
      p.Step();
    } else {
      // Second sync, then the run frame; no status follows the frame.
      if (!WriteCommand(kCmdSync)) return again;
      if (!d_.WaitStatus(3, kCmdSync, kCmdSync)) return again;
      StepIfAt(3);
      const uint8_t command = t_.download == DownloadVariant::RunC0 ? kCmdRunC0 : kCmdRun;
      for (uint8_t b : LoaderFrame(command, 0, 0))
        if (!WriteCommand(b)) return again;
    }
  }
  kernel_.clear();

  // The kernel announces itself.
  if (retry) return d_.WaitStatusQuiet(3, kCmdKernelStart) ? Attempt::Success : Attempt::Retry;
  return d_.WaitStatus(3, kCmdKernelStart, kCmdKernelStart) ? Attempt::Success : Attempt::Fail;
}

uint8_t Downloader::Run() {
  ProgressDialog& p = *d_.progress;
  SerialLink& link = d_.link;
  p.SetStyle(kStyleBar, false, "");
  p.SetRange(0, t_.downloadBarHigh, 1, 0);

  const uint32_t started = link.TickMs();
  for (;;) {
    if (Quiet()) {
      if (link.ElapsedMilliseconds(started) > 30000) {
        d_.ReportMessage(203, 1, kErrorSound);
        return kFail;
      }
      d_.clock.SleepMs(750);
    }
    const Attempt a = AttemptOnce();
    if (a == Attempt::Success) break;
    if (a == Attempt::Fail) return kFail;
  }

  p.Step();
  const RateChoice rate = KernelRate(d_.chipdefPath, d_.chipName(), d_.crystalIndex);
  d_.clock.SleepMs(250);
  if (!rate.ok) d_.details.detailText = RateProblem(d_.chipName(), rate, d_.crystalIndex);
  const PortError baud = rate.ok ? link.SetBaud(rate.rate) : PortError::CannotWriteSettings;
  if (baud != PortError::None) {
    d_.CloseLink();
    d_.ReportMessage(PortErrorMessage(baud), 2, kErrorSound);
    return kFail;
  }
  p.Step();
  d_.clock.SleepMs(250);
  if (!link.WriteByte(kCmdBaudConfirm)) return kFail;
  if (!d_.WaitStatus(3, kCmdKernelStart, kCmdKernelStart)) return kFail;
  p.Step();
  if (t_.download != DownloadVariant::TwoStage) return kSuccess;
  return ExtensionStage() ? kSuccess : kFail;
}

bool Downloader::ExtensionStage() {
  ProgressDialog& p = *d_.progress;
  SerialLink& link = d_.link;
  const std::string value =
      ini::GetString(d_.chipdefPath, d_.chipName(), "DownloadFile2", "", kMaxStoredPath);
  d_.secondStagePath =
      (!value.empty() && value[0] == '/') ? value : d_.programDir + value;
  ExtensionImage ext = DecodeExtensionFile(d_.secondStagePath);
  if (value.empty()) ext.result.error = DecodeError::OpenFailed;
  if (!ext.result.ok()) {
    ShowDecodeError(d_, ext.result, d_.secondStagePath);
    return false;
  }

  p.Step();
  bool stopped = false;
  uint8_t frame[kReadBlockSize + 2];
  for (uint32_t offset = 0; offset < kExtensionSize && !stopped; offset += kReadBlockSize) {
    const uint32_t address = kExtensionStart + offset;
    bool blank = true;
    for (size_t i = 0; i < kReadBlockSize; ++i) {
      frame[i] = ext.bytes[offset + i];
      blank = blank && frame[i] == 0xFF;
    }
    if (p.PollCancel()) {
      stopped = true;
      break;
    }
    if (blank) continue;
    const uint16_t crc = BlockCrc(frame, kReadBlockSize);
    frame[kReadBlockSize] = static_cast<uint8_t>(crc >> 8);
    frame[kReadBlockSize + 1] = static_cast<uint8_t>(crc);
    for (;;) {
      const uint8_t ready = d_.RequestBlock(address, false);
      if (ready == 3) {
        d_.ReportMessage(203, 3, kErrorSound);
        return false;
      }
      if (ready == 0) {
        stopped = true;
        break;
      }
      // 0xFF with the link closed: the write failure has been reported. A kernel that
      // answers 0xFF is a wrong answer like any other.
      if (ready == 0xFF && !link.IsOpen()) return false;
      // Anything but "ready" would send the block into a kernel that is not listening.
      if (ready != kDone) {
        d_.ReportMessage(214, 3, kErrorSound);
        return false;
      }
      size_t written = 0;
      if (!link.WriteBlock(frame, sizeof frame, &written) || written != sizeof frame) {
        d_.ReportMessage(216, 2, kErrorSound);
        return false;
      }
      if (!link.Drain()) return false;
      const int64_t start = link.Seconds();
      uint8_t answer = 0;
      while (answer == 0 || answer == kBusy) {
        if (link.ElapsedSeconds(start) > 5 || !link.IsOpen()) break;
        answer = ReadAnswerByte(d_);
        if (p.PollCancel()) {
          stopped = true;
          break;
        }
      }
      if (stopped) break;
      if (answer == 0 || answer == kBusy) {
        if (link.IsOpen()) d_.ReportMessage(203, 3, kErrorSound);
        return false;
      }
      if (answer == kCrcError) {
        const std::string prompt = Format("CRC error detected in 0x%X\nretry?", address);
        if (d_.ui.MessageBox(prompt, kCrcCaption, Buttons::YesNo, Icon::Question,
                             Owner::Progress) == Answer::Yes)
          continue;
        stopped = true;
        break;
      }
      if (answer == kDone) break;
      d_.ReadVerifyFailure(false);
      d_.ReportMessage(214, 3, kErrorSound);
      return false;
    }
  }
  p.Step();
  if (stopped) {
    StopWithCanceled(d_);
    return false;
  }
  uint8_t request[9] = {kCmdErase};
  PutLittleEndian(request + 1, d_.deviceStart);
  PutLittleEndian(request + 5, d_.deviceEnd);
  for (uint8_t b : request)
    if (!link.WriteByte(b)) return false;
  p.Step();
  return true;
}

}  // namespace

uint8_t WriterDialog::DownloadKernel(bool fullOperation) {
  return Downloader(*this, fullOperation).Run();
}

int WriterDialog::RunDownloadCommand(bool fullOperation) {
  progress->SetText(ProgressCaption(516, fullOperation));
  const bool ok = DownloadKernel(fullOperation) == kSuccess;
  if (ok) {
    if (!fullOperation) {
      LogOperationTime(LoggedOperation::Download);
      ReportMessage(307, 0, kEndSound);
    }
    ApplyDownloadedEnabling();
    kernelLoaded = true;
  } else {
    ui.FocusChipList();
    ui.RefreshMainWindow();
    CloseLink();
  }
  if (progress) progress->SetPos(0);
  return ok ? 0 : 1;
}

void WriterDialog::OnDownload() {
  startTime = clock.Now();
  CloseLink();
  UpdateChipDisplay();
  ProgressDialog* p = NewProgress(kStyleBar);
  if (!p) return;
  p->SetTitle("Download");
  RunDownloadCommand(false);
  DestroyProgress();
}

}  // namespace vexlor
