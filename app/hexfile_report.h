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

// Decoder errors, under the caption of the reader ("S format decoder", "Intel HEX
// decoder", "ELF decoder"). Interactive: a message box owned by the progress window with
// the error text, the reader's warnings and a line naming the file, OK only. Batch: the
// result file with id 0 and caption + " " + text (then the warnings); an open failure
// gives "file open error " + caption.
// Why the hex file at path cannot be read as one, naming the cause: none chosen, missing,
// a directory, a FIFO or device, or unreadable; "" when it is a readable regular file.
std::string HexFileOpenProblem(const std::string& path);

void ShowDecodeError(WriterDialog& dialog, const DecodeResult& result, const std::string& path);

// A file that was read with warnings (an end record missing, a name that says another
// format): a message box with them and the file, captioned as the reader's errors, with
// an exclamation icon (in batch mode a line on standard error). Returns, in batch mode,
// the one line the result file adds to an NG outcome ("" otherwise or with no warnings).
std::string ShowDecodeWarnings(WriterDialog& dialog, const DecodeResult& result,
                               const std::string& path);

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
