// Opening an input file for the hex-file readers: only a regular file is a hex file. A
// FIFO, a device such as /dev/zero or a directory would hang the reader or feed it
// without end, so they fail like a file that cannot be opened.
#pragma once

#include <string>

namespace vexlor {

// A descriptor open for reading (close it), or -1.
int OpenHexFileForReading(const std::string& path);

// Moves past a UTF-8 byte order mark at the start of the file (Windows editors write one
// before the first line); otherwise back to the start. False when the file cannot be read
// or repositioned.
bool SkipUtf8Bom(int fd);

}  // namespace vexlor
