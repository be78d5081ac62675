// Pieces of the reporter that need no window: the detail texts, the composed text and
// the result file.
#pragma once

#include <string>
#include <vector>

#include "platform/ui_port.h"

namespace vexlor {

// Filled by protocol steps, consumed (and emptied) by the next report.
struct DetailTexts {
  std::string detailText, errorAddressText, flashText, hexFileText;
};

// The text of a report: severity 1..3 adds "ERROR !!    " + detail + "\r\n" before the
// message (batch: detail + text + "\n"); then the ErrorAddress, Flash and HexFile lines.
// Empties every detail text.
std::string ComposeReport(int id, int severity, bool batchMode, DetailTexts& details);

// A report as it is made, for a machine-readable record of a run.
struct ReportRecord {
  int id = 0;        // the message; 0 for a text of the run's own (a hex file error, ...)
  int severity = 0;  // 0 notice .. 3 protocol error
  std::string text;  // the message's text as the table holds it
  std::vector<std::string> detail;  // the detail text and the ErrorAddress, Flash and
                                    // HexFile lines, as far as they are set
};

// The detail texts as the lines of a ReportRecord ("ErrorAddress : 0x00000010", ...).
std::vector<std::string> DetailLines(const DetailTexts& details);

// MESSFILE.TXT (or another result file: one per board of a gang) in the program
// directory, replaced whole: "OK" after 306, else "NG", a line end and the text; every
// line feed written as CR LF. False when it could not be written.
bool WriteResultFile(const std::string& programDir, int id, const std::string& text,
                     const std::string& fileName = "MESSFILE.TXT");

// Progress-window and message-box icons by severity.
Icon ProgressIconFor(int severity);
Icon MessageBoxIconFor(int severity);

}  // namespace vexlor
