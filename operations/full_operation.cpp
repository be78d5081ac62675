// Full Operation: Download, then Erase and Blank Check when the flash is not already
// blank, then Program & Verify, under one progress window.
#include "operations/commands.h"

namespace vexlor {

bool FullOperation(Job& job, JobObserver& observer) {
  const ChipTraits& t = job.traits();
  if (!t.decodeAfterErase && !DecodeHexFile(job, observer, true)) return false;
  if (!RunDownload(job, observer, true)) return false;
  const QuickBlank quick = QuickBlankCheck(job, observer);
  if (quick == QuickBlank::Failed) return false;
  if (quick == QuickBlank::NotBlank) {
    if (!Erase(job, observer, true)) return false;
    if (BlankCheck(job, observer, true) != BlankResult::Blank) return false;
  }
  if (t.decodeAfterErase && !DecodeHexFile(job, observer, true)) return false;
  return ProgramAndVerify(job, observer, true);
}

}  // namespace vexlor
