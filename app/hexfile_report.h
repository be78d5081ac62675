// How hex-file and output-file failures reach the user, by mode: what the dialog does
// when a command tells it that its hex file, the second-stage file of the download or
// Copy's output file failed it.
#pragma once

#include <string>

#include "hexfile/binary_image_reader.h"
#include "hexfile/output_file.h"
#include "hexfile/srecord_decoder.h"

namespace vexlor {

class WriterDialog;

// S-format decoder errors. Interactive: a message box owned by the progress window with
// the error text and a second line naming the file, caption "S format decoder", OK only.
// Batch: the result file with id 0 and "S format decoder " + text; an open failure gives
// "file open error S format decoder".
void ShowDecodeError(WriterDialog& dialog, const DecodeResult& result, const std::string& path);

// Binary input failures: open -> "file open error bin data" to the result file only;
// size or read -> message 220, no buffer -> message 227 (severity 2, error sound);
// too large or past the window -> its own text and the file's name, in a box captioned
// "vexlor" owned by the progress window, or in batch mode the result file.
void ShowBinaryReadError(WriterDialog& dialog, const BinaryReadResult& result,
                         const std::string& path);

// Output file failures as Copy reports them. S-format: a message box with caption
// "Zuvor Oziruz Ozozar" and an exclamation icon ("ERROR : OPEN FILE ERROR" owned by the
// main window; "ERROR : DISK FULL ERROR" / "ERROR : WRITE FILE ERROR" owned by the
// progress window). Binary: "file open error bin data" to the result file, or message
// 220 with severity 2 and the error sound.
void ReportOutputFailure(WriterDialog& dialog, const OutputFile& file);

}  // namespace vexlor
