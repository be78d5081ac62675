#include "feedback/report.h"

#include <cstdio>
#include <string>

#include "feedback/messages.h"
#include "platform/file_system.h"

namespace vexlor {

std::string ComposeReport(int id, int severity, bool batchMode, DetailTexts& details) {
  std::string text = MessageText(id);
  if (severity >= 1 && severity <= 3) {
    if (batchMode)
      text = details.detailText + text + "\n";
    else
      text = "ERROR !!    " + details.detailText + "\r\n" + text;
  }
  details.detailText.clear();
  auto appendLine = [&text](const char* label, std::string& value) {
    if (value.empty()) return;
    text += label;
    text += value;
    value.clear();
  };
  appendLine("\r\n ErrorAddress : ", details.errorAddressText);
  appendLine("\r\n Flash      : ", details.flashText);
  appendLine("\r\n HexFile   : ", details.hexFileText);
  return text;
}

namespace {

// Every line end becomes CR LF. A CR LF already in the text stays one line end; doubling
// its CR would leave readers of the file with blank-looking lines.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> DetailLines(const DetailTexts& details) {
  std::vector<std::string> lines;
  if (!details.detailText.empty()) lines.push_back(details.detailText);
  if (!details.errorAddressText.empty()) lines.push_back("ErrorAddress : " + details.errorAddressText);
  if (!details.flashText.empty()) lines.push_back("Flash : " + details.flashText);
  if (!details.hexFileText.empty()) lines.push_back("HexFile : " + details.hexFileText);
  return lines;
}

bool WriteResultFile(const std::string& programDir, int id, const std::string& text,
                     const std::string& fileName) {
  const std::string content = id == kMsgEndedCompletely ? std::string("OK") : "NG\r\n" + WithCrLf(text);
  const std::string path = programDir + fileName;
  // A line tool may read the file the moment we finish: it must see the old result or
  // the new one, never half of one.
  return WriteFileAtomically(path, content);
}

Icon ProgressIconFor(int severity) {
  if (severity == 0) return Icon::Information;
  if (severity == 1) return Icon::Exclamation;
  return Icon::Error;
}

Icon MessageBoxIconFor(int severity) {
  return severity == 0 ? Icon::Information : Icon::Exclamation;
}

}  // namespace vexlor
