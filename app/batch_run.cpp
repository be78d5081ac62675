// Start-up step 12: Full Operation at once, then the end of the program.
#include "app/batch_result.h"
#include "app/writer_dialog.h"

namespace vexlor {

int WriterDialog::RunBatch() {
  // A run that ends without a report (a silent failure, a stop) must not leave the
  // previous run's "OK" behind.
  if (!MarkRunIncomplete(programDir)) return 1;
  RunFullOperation();
  return IsOkResult(ReadResultFile(programDir)) ? 0 : 1;
}

}  // namespace vexlor
