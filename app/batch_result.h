// The result file as batch mode reads and guards it.
#pragma once

#include <string>

namespace vexlor {

constexpr const char* kResultFileName = "MESSFILE.TXT";
// What the result file says until the run has an outcome of its own.
constexpr const char* kRunIncompleteText = "The run did not complete";

// Each function takes the result file's name in the program directory: MESSFILE.TXT, or
// a board's own in a gang (ResultFileNameOfPort).

// Replaces the result file with "NG" and kRunIncompleteText; false, with errno set,
// when it cannot be written: the old result is then gone (or emptied) all the same.
bool MarkRunIncomplete(const std::string& programDir,
                       const std::string& fileName = kResultFileName);
// Replaces the result file with "NG" and a text of the run's own (not a report), its
// lines ended as the reporter ends them.
bool WriteRunNote(const std::string& programDir, const std::string& text,
                  const std::string& fileName = kResultFileName);
// The whole file ("" when missing).
std::string ReadResultFile(const std::string& programDir,
                           const std::string& fileName = kResultFileName);
// Exactly "OK".
bool IsOkResult(const std::string& content);
// True when the file holds exactly the plain report of `text` (no error prefix, no
// detail lines), as a command that ended normally leaves it.
bool IsReportOf(const std::string& content, const std::string& text);
// Replaces the result file with "OK": every step of a run ended normally.
bool MarkRunOk(const std::string& programDir, const std::string& fileName = kResultFileName);
// Adds a line saying why the run stopped to an NG result file (ended like the others).
void AppendStopReason(const std::string& programDir, const std::string& reason,
                      const std::string& fileName = kResultFileName);
// The result file of the board on COM port n in a gang: "MESSFILE-COM3.TXT".
std::string ResultFileNameOfPort(int port);

}  // namespace vexlor
