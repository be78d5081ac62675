// The events of one board's run for `--json` (docs/json-events.md): what started, each
// command and step, the progress bar with speed and time left, every report, and the
// outcome.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>


#include "app/batch_ui.h"
#include "cli/json_lines.h"
#include "feedback/report.h"

namespace vexlor::cli {

struct FlashCommand;

class RunRecorder : public ProgressObserver {
 public:
  RunRecorder(std::ostream& out, int port);

  struct StartInfo {
    std::string program, chip, crystal, device, file, parameterFile;
    std::vector<std::string> commands;
  };
  void Start(const StartInfo& info);
  void CommandStarted(const FlashCommand& command);
  void CommandEnded(const FlashCommand& command, bool ok);
  void Report(const ReportRecord& report);
  // exitStatus as the process ends; text: the result file's words in one line.
  void Result(bool ok, int exitStatus, const std::string& text);

  void TextShown(const ProgressDialog& model) override;
  void BarMoved(const ProgressDialog& model) override;

  // Progress events come at most this often, besides the first and last of a bar.
  static constexpr std::chrono::milliseconds kProgressInterval{200};

 private:
  void Emit(Json event);

  std::ostream& out_;
  int port_;
  std::chrono::steady_clock::time_point started_;
  std::string command_, step_;
  Json outcomes_ = Json::array();
  std::chrono::steady_clock::time_point lastProgress_{};
  int lastPosition_ = -1;
  int sector_ = -1;  // the enabled sector the bar shows, -1 outside sector mode
};

}  // namespace vexlor::cli
