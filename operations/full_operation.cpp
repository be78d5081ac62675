// Full Operation: Download, then Erase and Blank Check when the flash is not already
// blank, then Program & Verify, under one progress window.
#include "operations/commands.h"

namespace vexlor {

bool FullOperation(Job& job, JobObserver& observer) {
  // The file is decoded before anything touches the board, for every chip: a file that
  // cannot be programmed must never cost the board its contents.
  if (!DecodeHexFile(job, observer, true)) return false;
  if (!RunDownload(job, observer, true)) return false;
  const QuickBlank quick = QuickBlankCheck(job, observer);
  if (quick == QuickBlank::Failed) return false;
  if (quick == QuickBlank::NotBlank) {
    if (!Erase(job, observer, true)) return false;
    if (BlankCheck(job, observer, true) != BlankResult::Blank) return false;
  }
  return ProgramAndVerify(job, observer, true);
}

}  // namespace vexlor
