// Full Operation: Download, then Erase and Blank Check when the flash is not already
// blank, then Program & Verify, under one progress window.
#include "download/board_steps.h"
#include "operations/commands.h"

namespace vexlor {

namespace {

// Between two steps the board is in a known state (downloaded, checked, erased): a stop
// asked for during a step that could not be cut short is taken here, before the next.
bool StoppedBetweenSteps(Job& job, JobObserver& observer) {
  ProgressDialog* p = observer.progressDialog();
  if (!p || !p->PollCancel()) return false;
  StopWithCanceled(job, observer);
  return true;
}

}  // namespace

bool FullOperation(Job& job, JobObserver& observer) {
  // The file is decoded before anything touches the board, for every chip: a file that
  // cannot be programmed must never cost the board its contents.
  if (!DecodeHexFile(job, observer, true)) return false;
  if (!RunDownload(job, observer, true)) return false;
  if (StoppedBetweenSteps(job, observer)) return false;
  const QuickBlank quick = QuickBlankCheck(job, observer);
  if (quick == QuickBlank::Failed) return false;
  if (quick == QuickBlank::NotBlank) {
    if (StoppedBetweenSteps(job, observer)) return false;
    if (!Erase(job, observer, true)) return false;
    if (BlankCheck(job, observer, true) != BlankResult::Blank) return false;
  }
  if (StoppedBetweenSteps(job, observer)) return false;
  return ProgramAndVerify(job, observer, true);
}

}  // namespace vexlor
