/*
 * RunRecorder writes one JSON object per line to a stream for one port's run. It sends a start
 * event, then a phase event when each command begins and whenever the progress window's text or
 * sector changes. Progress events in between are throttled, reports are tagged with the current
 * command, and a final result carries every command's OK/NG outcome and the seconds since
 * construction. The window drives TextShown and BarMoved as an observer; both do nothing unless
 * CommandStarted has set a current command that CommandEnded has not yet cleared.
 */
#include "cli/run_events.h"

#include "app/writer_dialog.h"
#include "cli/json_lines.h"
#include "cli/run_options.h"
#include "feedback/progress_dialog.h"
#include "feedback/transfer_rate.h"

namespace vexlor::cli {

RunRecorder::RunRecorder(std::ostream& out, int port)
    : out_(out), port_(port), started_(std::chrono::steady_clock::now()) {}

void RunRecorder::Emit(Json event) {
  // "event" first, "port" second, then the event's own fields.
  Json line = {{"event", event["event"]}, {"port", port_}};
  // The event's own "event" key is skipped, since it was already placed first.
  for (auto& [key, value] : event.items())
    if (key != "event") line[key] = value;
  WriteJsonLine(out_, line);
}

void RunRecorder::Start(const StartInfo& info) {
  Emit({{"event", "start"},
        {"program", info.program},
        {"version", WriterDialog::VersionText()},
        {"device", info.device},
        {"chip", info.chip},
        {"crystal", info.crystal},
        {"file", info.file},
        {"parameter_file", info.parameterFile},
        {"commands", info.commands}});
}

void RunRecorder::CommandStarted(const FlashCommand& command) {
  // Resetting the last position and sector means the next bar position is emitted whatever the
  // interval, and the first sector seen raises a sector phase.
  command_ = command.word;
  step_ = command.title;
  lastPosition_ = -1;
  sector_ = -1;
  Emit({{"event", "phase"}, {"command", command_}, {"phase", step_}});
}

void RunRecorder::CommandEnded(const FlashCommand& command, bool ok) {
  // Kept in call order for the result event's "commands" array; a command run twice appears twice.
  outcomes_.push_back({{"command", command.word}, {"result", ok ? "OK" : "NG"}});
  // With no current command, bar and text changes are ignored, and a report has an empty
  // "command".
  command_.clear();
}

void RunRecorder::Report(const ReportRecord& report) {
  Emit({{"event", "report"},
        {"command", command_},
        {"id", report.id},
        {"severity", report.severity},
        {"text", report.text},
        {"detail", report.detail}});
}

void RunRecorder::Result(bool ok, int exitStatus, const std::string& text) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  Emit({{"event", "result"},
        {"result", ok ? "OK" : "NG"},
        {"exit_status", exitStatus},
        {"elapsed_seconds", elapsed},
        {"text", text},
        {"commands", outcomes_}});
}

void RunRecorder::TextShown(const ProgressDialog& model) {
  // The window's first text is a placeholder, not a step.
  if (command_.empty() || !model.textSet()) return;
  const std::string text = OneLine(model.text());
  // Text equal to the current step, such as the title CommandStarted already sent, gives no second
  // phase event.
  if (text.empty() || text == step_) return;
  step_ = text;
  lastPosition_ = -1;
  sector_ = -1;
  Emit({{"event", "phase"}, {"command", command_}, {"phase", step_}});
}

void RunRecorder::BarMoved(const ProgressDialog& model) {
  if (command_.empty()) return;
  // Sector by sector the bar starts over for each sector: a reader must be told, or its
  // percent would reach 100 once per sector.
  if (model.sector() != sector_) {
    sector_ = model.sector();
    // Leaving sector mode (-1) is recorded without an event.
    if (sector_ >= 0) {
      lastPosition_ = -1;
      Emit({{"event", "phase"}, {"command", command_}, {"phase", step_}, {"sector", sector_}});
    }
  }
  const int position = model.position();
  if (position == lastPosition_) return;
  // With a 200 ms interval, a position reached 150 ms after the last progress event is dropped
  // unless it equals the bar's high end.
  const auto now = std::chrono::steady_clock::now();
  // Thousands of blocks need not each be an event; the first and the last of a bar are.
  if (lastPosition_ >= 0 && position != model.high() && now - lastProgress_ < kProgressInterval)
    return;
  lastPosition_ = position;
  lastProgress_ = now;
  // Counts are relative to the bar's low end: low 10, high 110 and position 60 give done 50 of
  // total 100. The byte fields start as null so every progress event has the same keys.
  Json event = {{"event", "progress"},
                {"command", command_},
                {"phase", step_},
                {"done", position - model.low()},
                {"total", model.high() - model.low()},
                {"done_bytes", nullptr},
                {"total_bytes", nullptr},
                {"bytes_per_second", nullptr},
                {"seconds_left", nullptr}};
  if (sector_ >= 0) event["sector"] = sector_;
  const TransferRate& rate = model.rate();
  // Byte counts appear only for a bar measured in bytes whose rate has started; speed and time
  // left appear only once the rate is ready.
  if (model.unitBytes() > 0 && rate.started()) {
    event["done_bytes"] = rate.doneBytes();
    event["total_bytes"] = rate.totalBytes();
    if (rate.Ready()) {
      event["bytes_per_second"] = rate.BytesPerSecond();
      event["seconds_left"] = rate.SecondsLeft();
    }
  }
  // A negative wait limit means no timed wait, so the wait fields are left out.
  if (model.waitLimit() >= 0) {
    event["wait_seconds"] = model.waitElapsed();
    event["wait_limit_seconds"] = model.waitLimit();
  }
  Emit(std::move(event));
}

}  // namespace vexlor::cli
