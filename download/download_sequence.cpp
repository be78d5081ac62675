/*
 * Holds the chip-specific ways a kernel gets through the boot loader into RAM, as DownloadSequence
 * subclasses. The standard one runs a reset prompt, sync, load and run frame. Some variants skip
 * the run frame or the reset prompt, or send another run command. The special one uses a 'V'/'F'
 * handshake, and the two-stage one retries quietly and then writes an extension image and an erase
 * request. The sequence objects keep no state of their own; what a run needs lives in the
 * KernelLoad passed to each call. SequenceFor picks the object from the chip's traits, and
 * DownloadKernel calls Load once per attempt and Complete once the kernel runs at its own rate.
 */
#include "download/download_sequence.h"

#include <cstdio>

#include "download/board_steps.h"
#include "download/kernel_image.h"
#include "link/protocol.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/stored_path.h"

namespace vexlor {

namespace {

// The special sequence waits for someone to press the board's reset button; an
// unattended run cannot wait for that forever.
constexpr int kUnattendedResetWaitSeconds = 30;

uint32_t LoadAddress(const KernelLoad& load) {
  return static_cast<uint32_t>(load.job.chip.loadAddress);
}

// Reset prompt, sync, load with status, second sync, run frame 0x40.
class StandardSequence : public DownloadSequence {
 public:
  // On failure the result is Retry for retrying sequences and Fail otherwise, so the caller's loop
  // decides whether another attempt comes.
  Attempt Load(KernelLoad& load) const override {
    Job& job = load.job;
    JobObserver& observer = load.observer;
    const Attempt again = Retries() ? Attempt::Retry : Attempt::Fail;
    if (PromptsForReset()) {
      // A declined reset prompt ends the download outright, even for a retrying sequence.
      if (ResetPromptWanted(job.args, load.firstAttempt,
                            ResetPromptFirstAttemptOnly(job.chip.name)) &&
          !observer.ConfirmReset())
        return Attempt::Fail;
      // The purge drops bytes left from before the reset, so they cannot be taken for the sync's
      // answer.
      job.link().Purge(kPurgeTxClear | kPurgeRxClear);
    }
    // Cleared whether or not a prompt was shown, so a chip that prompts only on the first attempt
    // is not asked again on a retry.
    load.firstAttempt = false;

    if (Retries()) {
      // Retrying sequences send and wait without reporting; otherwise the first sync's time-out or
      // wrong answer is reported along with what the board was found doing.
      if (!job.board.Send(kCmdSync) || !AwaitStatusQuiet(job, observer, 1, kCmdSync)) return again;
    } else {
      if (!WriteByte(job, observer, kCmdSync) || !AwaitFirstSync(job, observer, 1))
        return Attempt::Fail;
    }
    load.StepIfAt(2);
    // Anything short of Loaded, including a refused load frame, counts as a failed attempt.
    if (LoadKernel(job, observer, LoadAddress(load), load.kernel, StatusAfterData()) !=
        LoadResult::Loaded)
      return again;
    return Run(load);
  }

 protected:
  virtual bool PromptsForReset() const { return true; }
  virtual uint8_t RunCommand() const { return kCmdRun; }
  // Second sync, then the run frame; no status follows the frame.
  virtual Attempt Run(KernelLoad& load) const {
    Job& job = load.job;
    JobObserver& observer = load.observer;
    const Attempt again = Retries() ? Attempt::Retry : Attempt::Fail;
    // Retrying sequences send without reporting a failed byte; the others report it through
    // WriteByte.
    const auto send = [&](uint8_t b) {
      return Retries() ? job.board.Send(b) : WriteByte(job, observer, b);
    };
    if (!send(kCmdSync)) return again;
    if (!AwaitStatus(job, observer, 3, kCmdSync, kCmdSync)) return again;
    load.StepIfAt(3);
    // The run frame carries zero for both arguments and is sent byte by byte; nothing is awaited
    // after it.
    for (uint8_t b : LoaderFrame(RunCommand(), 0, 0))
      if (!send(b)) return again;
    return Attempt::Success;
  }
};

// RZ4F0120: no status after the data; the kernel starts by itself.
class NoRunSequence : public StandardSequence {
 public:
  // LoadKernel then returns Loaded as soon as the image has gone out.
  bool StatusAfterData() const override { return false; }

 protected:
  Attempt Run(KernelLoad& load) const override {
    // Stands in for the second sync's step so the bar still reaches the same count.
    load.progress().Step();
    return Attempt::Success;
  }
};

// RZ4F0100/0110: as RZ4F0120, and neither reset prompt nor purge.
class NoRunNoPromptSequence : public NoRunSequence {
 protected:
  // Neither the reset prompt nor the purge happens, but firstAttempt is still cleared.
  bool PromptsForReset() const override { return false; }
};

// RZ4F0200: run frame 0xC0.
class RunC0Sequence : public StandardSequence {
 protected:
  uint8_t RunCommand() const override { return kCmdRunC0; }
};

// RZ60120: a quiet, retried handshake, then the extension image of DownloadFile2.
class TwoStageSequence : public StandardSequence {
 public:
  // DownloadKernel repeats failed attempts every 750 ms for up to 30 s, and the handshake's waits
  // report nothing.
  bool Retries() const override { return true; }
  bool Complete(KernelLoad& load) const override;
};

// RZ4F0C1x: 'V' until the loader answers 'F' (the operator presses reset), then the
// load and run requests.
class SpecialSequence : public DownloadSequence {
 public:
  Attempt Load(KernelLoad& load) const override;
  // The load request carries a 16-bit length.
  size_t MaxKernelSize() const override { return 0xFFFF; }
};

Attempt SpecialSequence::Load(KernelLoad& load) const {
  Job& job = load.job;
  JobObserver& observer = load.observer;
  ProgressDialog& p = load.progress();
  SerialLink& link = job.link();
  // The dialog becomes a cancellable notice asking for the reset button until the loader answers.
  job.board.clock().SleepMs(250);
  p.SetStyle(kStyleCancel | kStyleActive, false, "Special download sequence for RZ4F0C10 series");
  p.SetIcon(Icon::Information);
  p.SetText("Please push RESET BUTTON on user board.");
  const int64_t waitStart = link.Seconds();
  for (;;) {
    job.board.Send('V');
    // A 0 byte means no answer yet, so the loop keeps asking; 'F' means the loader is listening.
    const uint8_t b = ReadAnswerByte(job, observer);
    if (b == 'F') break;
    // Any other byte, or a closed link, fails the attempt. Only an open link is probed for what
    // answers, with the stray byte shown, e.g. "MCU : 3FH".
    if (b != 0 || !link.IsOpen()) {
      if (link.IsOpen()) {
        char mcu[16];
        std::snprintf(mcu, sizeof mcu, "MCU : %02XH", b);
        observer.ReportNoContact(Outcome::DownloadFailed, FindWhatAnswers(job), {mcu, "", "", ""});
      }
      return Attempt::Fail;
    }
    // Cancel is told on the dialog itself and waits for the OK button before failing.
    if (p.PollCancel()) {
      p.SetText("Download canceled");
      p.SetStyle(kStyleOk | kStyleActive, false, "");
      p.WaitForButton();
      return Attempt::Fail;
    }
    // Only unattended runs have a time limit; an attended run waits until reset or Cancel.
    if (p.unattended() && link.ElapsedSeconds(waitStart) > kUnattendedResetWaitSeconds) {
      observer.ReportNoContact(Outcome::KernelTimeout, FindWhatAnswers(job));
      return Attempt::Fail;
    }
  }
  // Back to the progress bar, with the caption of the running command.
  p.SetStyle(kStyleBar, false, load.fullOperation ? "Full Operation" : "Download");
  p.SetIcon(Icon::None);
  p.SetText(observer.PhaseText(Phase::Downloading, load.fullOperation));
  p.Step();
  job.board.clock().SleepMs(10);

  // A request that did not go out whole, one whose bytes did not leave, a wrong answer.
  const auto failed = [&observer](const Reply& r) {
    if (r.ok()) return false;
    if (r.fault == Fault::WrongAnswer)
      observer.Report(Outcome::DownloadFailed);
    else
      observer.Report(r.stage == BlockStage::Data ? Outcome::BlockWriteFailed
                                                  : Outcome::LinkWriteFailed);
    return true;
  };
  // The load request and the kernel bytes go out as one exchange, and the bytes are dropped as
  // soon as it succeeds.
  if (failed(job.board.SpecialLoad(LoadAddress(load), load.kernel))) return Attempt::Fail;
  load.kernel.clear();
  p.Step();
  if (failed(job.board.SpecialRun(LoadAddress(load)))) return Attempt::Fail;
  return Attempt::Success;
}

bool TwoStageSequence::Complete(KernelLoad& load) const {
  Job& job = load.job;
  JobObserver& observer = load.observer;
  ProgressDialog& p = load.progress();
  SerialLink& link = job.link();
  const std::string value =
      ini::GetString(job.chipdefPath, job.chip.name, "DownloadFile2", "", kMaxStoredPath);
  // A relative entry is joined to the program directory; an empty one is still decoded but then
  // forced to OpenFailed so it is reported like a missing file.
  const std::string path = IsAbsolutePath(value) ? value : job.programDir + value;
  ExtensionImage ext = DecodeExtensionFile(path);
  if (value.empty()) ext.result.error = DecodeError::OpenFailed;
  if (!ext.result.ok()) {
    observer.DecodeFailed(ext.result, path);
    return false;
  }

  p.Step();
  bool stopped = false;
  uint8_t frame[kReadBlockSize + 2];
  // The extension goes out in kReadBlockSize pieces from kExtensionStart. For example, the block
  // at offset 1024 is requested for address kExtensionStart + 1024.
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
    // A block of all 0xFF bytes is skipped entirely and never requested or sent.
    if (blank) continue;
    const uint16_t crc = BlockCrc(frame, kReadBlockSize);
    // The CRC follows the data high byte first: 0x1234 puts 0x12, then 0x34 after the block.
    frame[kReadBlockSize] = static_cast<uint8_t>(crc >> 8);
    frame[kReadBlockSize + 1] = static_cast<uint8_t>(crc);
    for (;;) {
      // A write request for the block; the kernel must answer ready before the frame may follow.
      const Reply ready = RequestBlock(job, observer, address, false);
      if (ready.fault == Fault::Timeout) {
        observer.Report(Outcome::KernelTimeout);
        return false;
      }
      if (ready.fault == Fault::Stopped) {
        stopped = true;
        break;
      }
      // A link that failed has been reported.
      if (ready.fault == Fault::WriteFailed || ready.fault == Fault::ReadFailed) return false;
      // Anything but "ready" would send the block into a kernel that is not listening.
      if (!ready.ok()) {
        observer.Report(Outcome::ProgramFailed);
        return false;
      }
      size_t written = 0;
      // A partial write is treated the same as a failed one, because the kernel would wait for the
      // missing bytes.
      if (!link.WriteBlock(frame, sizeof frame, &written) || written != sizeof frame) {
        observer.Report(Outcome::BlockWriteFailed);
        return false;
      }
      if (!Drain(job, observer)) return false;
      const int64_t start = link.Seconds();
      uint8_t answer = 0;
      // Busy or missing answers are polled for up to 5 s, with Cancel checked between reads.
      while (answer == 0 || answer == kBusy) {
        if (link.ElapsedSeconds(start) > 5 || !link.IsOpen()) break;
        answer = ReadAnswerByte(job, observer);
        if (p.PollCancel()) {
          stopped = true;
          break;
        }
      }
      if (stopped) break;
      if (answer == 0 || answer == kBusy) {
        // A time-out is reported only while the link is open.
        if (link.IsOpen()) observer.Report(Outcome::KernelTimeout);
        return false;
      }
      if (answer == kCrcError) {
        // A CRC error asks the user; yes goes round to request the same address and resend the
        // same frame.
        if (observer.RetryDamagedBlock(address)) continue;
        stopped = true;
        break;
      }
      if (answer == kDone) break;
      DetailTexts details;
      // The failure record is read for the report's details, and ProgramFailed is reported even
      // when that read failed.
      ReadVerifyFailure(job, observer, false, &details);
      observer.Report(Outcome::ProgramFailed, details);
      return false;
    }
  }
  p.Step();
  if (stopped) {
    // Cancel or a declined retry is told, and the port's buffers are purged.
    StopWithCanceled(job, observer);
    return false;
  }
  // Nine bytes: the erase command, then the window's start and end as 32-bit little-endian values.
  // A start of 0x00010000 goes out as 00 00 01 00. No answer is read here.
  uint8_t request[9] = {kCmdErase};
  PutLittleEndian(request + 1, job.window.deviceStart);
  PutLittleEndian(request + 5, job.window.deviceEnd);
  for (uint8_t b : request)
    if (!WriteByte(job, observer, b)) return false;
  p.Step();
  return true;
}

}  // namespace

// Moves the bar only when it sits exactly at position. A retry passes the same points again
// without moving it, and a sequence that already moved the bar past a point is not stepped twice.
void KernelLoad::StepIfAt(int position) {
  if (progress().GetPos() == position) progress().Step();
}

// The sequences are function-local statics, so all downloads share one instance per kind.
// Standard, and any value the switch does not name, gets the standard sequence.
const DownloadSequence& SequenceFor(const ChipTraits& traits) {
  static const StandardSequence standard;
  static const NoRunNoPromptSequence noRunNoPrompt;
  static const NoRunSequence noRun;
  static const RunC0Sequence runC0;
  static const SpecialSequence special;
  static const TwoStageSequence twoStage;
  switch (traits.download) {
    case DownloadVariant::NoRunNoPrompt:
      return noRunNoPrompt;
    case DownloadVariant::NoRun:
      return noRun;
    case DownloadVariant::RunC0:
      return runC0;
    case DownloadVariant::Special:
      return special;
    case DownloadVariant::TwoStage:
      return twoStage;
    case DownloadVariant::Standard:
      break;
  }
  return standard;
}

}  // namespace vexlor
