// How a chip's boot loader takes the kernel. One type per way, chosen from the chip's
// traits (SequenceFor); the download drives whichever it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "download/job.h"
#include "download/kernel_image.h"

namespace vexlor {

// One attempt at bringing the kernel up: it runs, it may be tried again, or the
// download has failed (reported).
enum class Attempt { Success, Retry, Fail };

// What a sequence works with during one download.
struct KernelLoad {
  Job& job;
  JobObserver& observer;
  bool fullOperation = false;
  std::vector<uint8_t> kernel;  // the kernel file with its parameter block patched
  bool firstAttempt = true;

  ProgressDialog& progress() { return *observer.progressDialog(); }
  // Steps the bar when it stands at position (an attempt that is repeated does not
  // step it twice).
  void StepIfAt(int position);
};

class DownloadSequence {
 public:
  virtual ~DownloadSequence() = default;
  // Speaks to the boot loader until the kernel is loaded and started; the kernel's
  // announcement is awaited by the caller.
  virtual Attempt Load(KernelLoad& load) const = 0;
  // After the kernel runs at its own rate: what more it takes.
  virtual bool Complete(KernelLoad&) const { return true; }
  // Kernel files longer than this cannot be sent.
  virtual size_t MaxKernelSize() const { return kLoaderMaxKernelSize; }
  // Failed attempts are tried again for up to 30 s, their waits not reported.
  virtual bool Retries() const { return false; }
  // The loader acknowledges the image after its sum.
  virtual bool StatusAfterData() const { return true; }
};

// The sequence of a chip, from its traits.
const DownloadSequence& SequenceFor(const ChipTraits& traits);

}  // namespace vexlor
