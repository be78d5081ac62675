/*
 * Runs the Download command. It reads the chip's kernel file and patches its parameter block for
 * the crystal, chip select and device window. It then hands the bytes to the chip's
 * DownloadSequence, which pushes them through the boot loader. An attempt can be retried, and each
 * one rereads the file and opens the port only if it is closed. Once the kernel announces itself,
 * the link moves to the kernel's rate, the kernel confirms at that rate, and the sequence's
 * Complete finishes the command.
 */
#include "download/download_kernel.h"

#include <vector>

#include "chips/chip_definition.h"
#include "download/board_steps.h"
#include "download/download_sequence.h"
#include "download/kernel_image.h"
#include "link/protocol.h"
#include "platform/case_variant.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"
#include "platform/stored_path.h"

namespace vexlor {

namespace {

// The kernel file of the chip and crystal, its parameter block patched; false after a
// report.
bool ReadKernel(KernelLoad& load, const DownloadSequence& sequence) {
  Job& job = load.job;
  // The file is named under the chip's section and resolved with the selected crystal's label,
  // which is empty when crystalIndex lies outside the Clock list.
  const std::string value =
      ini::GetString(job.chipdefPath, job.chip.name, "DownloadFile", "", kMaxStoredPath);
  const std::vector<std::string>& labels = job.chip.clockLabels;
  const std::string label = job.crystalIndex >= 0 &&
                                    job.crystalIndex < static_cast<int>(labels.size())
                                ? labels[static_cast<size_t>(job.crystalIndex)]
                                : std::string();
  const std::string path = ResolveKernelFile(job.programDir, value, label);
  // An empty entry is reported before any read; the resolved path goes unused then.
  if (value.empty()) {
    load.observer.Report(Outcome::KernelFileMissing,
                         {"CHIPDEF.INI names no DownloadFile for " + job.chip.name, "", "", ""});
    return false;
  }
  // The size limit is the sequence's, for example 0xFFFF for the special sequence whose load
  // request carries a 16-bit length.
  KernelFileRead file = ReadKernelFile(path, sequence.MaxKernelSize());
  switch (file.error) {
    case KernelFileError::None:
      break;
    case KernelFileError::OpenFailed:
    case KernelFileError::NotAFile:
      // Say what was looked for where: on Linux a kernel copied in the wrong case is missing.
      load.observer.Report(Outcome::KernelFileMissing, {file.reason, "", "", ""});
      return false;
    case KernelFileError::ReadFailed:
    case KernelFileError::TooLarge:
      load.observer.Report(Outcome::FileAccessFailed, {file.reason, "", "", ""});
      return false;
  }
  load.kernel = std::move(file.bytes);
  // A file too short for the parameter block cannot be the kernel.
  if (load.kernel.size() < kParameterBlockEnd) {
    load.observer.Report(Outcome::FileAccessFailed,
                         {"kernel file size " + std::to_string(load.kernel.size()), "", "", ""});
    return false;
  }
  // The patch takes the crystal index, chip select index and the window's start and end.
  PatchParameterBlock(load.kernel, job.crystalIndex, job.chip.chipSelectIndex,
                      job.window.deviceStart, job.window.deviceEnd);
  return true;
}

Attempt AttemptOnce(KernelLoad& load, const DownloadSequence& sequence) {
  Job& job = load.job;
  // Read again on every attempt: the bytes are cleared after each Load, so a retry needs them
  // back.
  if (!ReadKernel(load, sequence)) return Attempt::Fail;
  // StepIfAt moves the bar only at the expected position, so a retried attempt does not push it
  // past the first pass.
  load.StepIfAt(0);
  // A port left open by an earlier attempt is reused at its current rate; only a closed one is
  // opened at the boot loader's rate.
  if (!job.link().IsOpen() && !OpenLink(job, load.observer)) return Attempt::Fail;
  load.StepIfAt(1);
  const Attempt loaded = sequence.Load(load);
  load.kernel.clear();
  if (loaded != Attempt::Success) return loaded;

  // The kernel announces itself.
  if (sequence.Retries())
    return AwaitStatusQuiet(job, load.observer, 3, kCmdKernelStart) ? Attempt::Success
                                                                     : Attempt::Retry;
  // Without retries the wait reports its failure and the command ends; with them a silent miss
  // becomes another attempt.
  return AwaitStatus(job, load.observer, 3, kCmdKernelStart, kCmdKernelStart) ? Attempt::Success
                                                                                : Attempt::Fail;
}

}  // namespace

bool DownloadKernel(Job& job, JobObserver& observer, bool fullOperation) {
  const DownloadSequence& sequence = SequenceFor(job.traits());
  KernelLoad load{job, observer, fullOperation, {}, true};
  ProgressDialog& p = load.progress();
  SerialLink& link = job.link();
  Clock& clock = job.board.clock();
  p.SetStyle(kStyleBar, false, "");
  // The bar's top comes from the chip's traits, since sequences take different numbers of steps.
  p.SetRange(0, job.traits().downloadBarHigh, 1, 0);

  const uint32_t started = link.TickMs();
  for (;;) {
    if (sequence.Retries()) {
      // Only retrying sequences come here. Attempts are 750 ms apart, the first included, and
      // after 30 s from the start the board is probed for what answers, and the time-out is
      // reported with that.
      if (link.ElapsedMilliseconds(started) > 30000) {
        observer.ReportNoContact(Outcome::LoaderTimeout, FindWhatAnswers(job));
        return false;
      }
      clock.SleepMs(750);
    }
    const Attempt a = AttemptOnce(load, sequence);
    if (a == Attempt::Success) break;
    // Retry goes round the loop again.
    if (a == Attempt::Fail) return false;
  }

  p.Step();
  const RateChoice rate = KernelRate(job.chipdefPath, job.chip.name, job.crystalIndex);
  clock.SleepMs(250);
  DetailTexts details;
  details.detailText = RateFault(job, rate);
  // A kernel rate that RateFault refuses counts as refused port settings: reported with its
  // reason, and the port's rate is left alone.
  const PortError baud =
      details.detailText.empty() ? link.SetBaud(rate.rate) : PortError::CannotWriteSettings;
  if (baud != PortError::None) {
    // A link whose rate could not be set is closed before the report.
    link.CloseLink();
    observer.Report(PortOutcome(baud), details);
    return false;
  }
  p.Step();
  clock.SleepMs(250);
  // The confirm byte goes out at the new rate and is answered with the same kernel-start status as
  // the announcement.
  if (!WriteByte(job, observer, kCmdBaudConfirm)) return false;
  if (!AwaitStatus(job, observer, 3, kCmdKernelStart, kCmdKernelStart)) return false;
  p.Step();
  // Complete finishes the command, and for the two-stage sequence that includes writing the
  // extension image and the erase request.
  return sequence.Complete(load);
}

bool RunDownload(Job& job, JobObserver& observer, bool fullOperation) {
  observer.progressDialog()->SetText(observer.PhaseText(Phase::Downloading, fullOperation));
  const bool ok = DownloadKernel(job, observer, fullOperation);
  if (ok) job.kernelLoaded = true;
  // With fullOperation the success is neither logged nor reported here.
  if (ok && !fullOperation) {
    observer.Finished(LoggedOperation::Download);
    observer.Report(Outcome::Downloaded);
  }
  observer.DownloadEnded(ok);
  // The bar is reset whether the download worked or not.
  if (ProgressDialog* p = observer.progressDialog()) p->SetPos(0);
  return ok;
}

}  // namespace vexlor
