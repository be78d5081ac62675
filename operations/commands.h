// The flash commands as functions over a job and its observer. Each reports its own
// outcome through the observer (a success only when it stands alone, not inside Full
// Operation) and returns how it ended.
#pragma once

#include <string>

#include "download/download_kernel.h"
#include "download/job.h"

namespace vexlor {

// The hex file (or the first-stage chip's fixed file) decoded into a fresh job.image
// for the flash window; false after a failure the observer was told.
bool DecodeHexFile(Job& job, JobObserver& observer, bool fullOperation);

// Erase through the kernel, or through the boot loader's burn-in erase on chips that
// offer it before a download.
bool Erase(Job& job, JobObserver& observer, bool fullOperation);

enum class BlankResult { Blank, Failed, TimedOut };
BlankResult BlankCheck(Job& job, JobObserver& observer, bool fullOperation);

// The short blank check of Full Operation, which decides whether to erase.
enum class QuickBlank { Blank, NotBlank, Failed };
QuickBlank QuickBlankCheck(Job& job, JobObserver& observer);

bool ProgramAndVerify(Job& job, JobObserver& observer, bool fullOperation);

bool ReadAndCompare(Job& job, JobObserver& observer);

// The flash read out into path (S-format or binary by its name).
bool CopyFlashToFile(Job& job, JobObserver& observer, const std::string& path);

// Download, then Erase and Blank Check when the flash is not already blank, then
// Program & Verify.
bool FullOperation(Job& job, JobObserver& observer);

}  // namespace vexlor
