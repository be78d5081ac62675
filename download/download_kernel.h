// The Download command: the kernel through the chip's boot loader into RAM, started,
// and the link switched to the kernel's rate.
#pragma once

#include "download/job.h"

namespace vexlor {

// The download itself, with the chip's sequence (download_sequence.h). False after a
// failure, which has been reported.
bool DownloadKernel(Job& job, JobObserver& observer, bool fullOperation);

// The command as its button and Full Operation run it: the caption, the download, its
// report when it stands alone, and the window told whether the kernel runs.
bool RunDownload(Job& job, JobObserver& observer, bool fullOperation);

}  // namespace vexlor
