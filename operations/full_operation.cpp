// Full Operation: Download, then Erase and Blank Check when the flash is not already
// blank, then Program & Verify, under one progress window.
#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "operations/operation_steps.h"
#include "platform/program_dir.h"

namespace vexlor {

void WriterDialog::RunFullOperation() {
  const ChipTraits& t = traits();
  startTime = clock.Now();
  if (!t.fixedWindow && !FileExists(hexFilePath)) {
    ReportMessage(401, 1, kErrorSound);
    return;
  }
  // Every Full Operation starts with a fresh download.
  CloseLink();
  UpdateChipDisplay();

  ProgressDialog* p = NewProgress();
  if (!p) return;
  p->SetStyle(kStyleOk | kStyleActive | kStyleBar, true, "Full Operation");

  [&] {
    if (!t.decodeAfterErase && !DecodeHexFile(true)) return;
    if (RunDownloadCommand(true) != 0) return;
    const int quick = QuickBlankCheck();
    if (quick == 2) return;
    if (quick == 1) {
      if (EraseFlash(true) != 0) return;
      if (BlankCheck(true) != 0) return;
    }
    if (t.decodeAfterErase && !DecodeHexFile(true)) return;
    ProgramAndVerify(true);
  }();
  DestroyProgress();
}

}  // namespace vexlor
