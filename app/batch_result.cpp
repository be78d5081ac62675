#include "app/batch_result.h"

#include <fstream>
#include <sstream>

#include "feedback/messages.h"
#include "feedback/report.h"
#include "platform/file_system.h"

namespace vexlor {

bool MarkRunIncomplete(const std::string& programDir, const std::string& fileName) {
  // The old result goes first: removing or emptying a file needs no free space, so even
  // on a full disk no line tool reads the last run's OK for a board this run never
  // programmed.
  DiscardFileContents(programDir + fileName);
  return WriteRunNote(programDir, kRunIncompleteText, fileName);
}

bool WriteRunNote(const std::string& programDir, const std::string& text,
                  const std::string& fileName) {
  // Error reports end with a line end; a line tool reading the file line by line must
  // find our own texts ended the same way.
  const bool ended = !text.empty() && text.back() == '\n';
  return WriteResultFile(programDir, 0, ended ? text : text + "\n", fileName);
}

std::string ReadResultFile(const std::string& programDir, const std::string& fileName) {
  std::ifstream in(FsPath(programDir + fileName), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsOkResult(const std::string& content) { return content == "OK"; }

bool IsReportOf(const std::string& content, const std::string& text) {
  return content == "NG\r\n" + text;
}

// The writer says "OK" for the end of Full Operation only; a run of single commands that
// all ended normally has earned the same word.
bool MarkRunOk(const std::string& programDir, const std::string& fileName) {
  return WriteResultFile(programDir, kMsgEndedCompletely, "", fileName);
}

void AppendStopReason(const std::string& programDir, const std::string& reason,
                      const std::string& fileName) {
  std::string text = ReadResultFile(programDir, fileName);
  if (IsOkResult(text)) return;
  // The file holds "NG", a line end and the text; WriteResultFile adds the first two.
  const size_t body = text.find("\r\n");
  text = body == std::string::npos ? std::string() : text.substr(body + 2);
  // Back to plain line feeds: the writer turns each into CR LF again.
  std::string plain;
  for (char c : text)
    if (c != '\r') plain += c;
  if (!plain.empty() && plain.back() != '\n') plain += '\n';
  WriteRunNote(programDir, plain + reason, fileName);
}

std::string ResultFileNameOfPort(int port) { return "MESSFILE-COM" + std::to_string(port) + ".TXT"; }

}  // namespace vexlor
