/*
 * Turns the JSON events of one board's run into a PortStatus and renders it as one status line.
 * ApplyEvent keeps only events whose "port" matches the status, and reads each field through
 * Field, so a missing, null or mistyped value falls back instead of throwing. PortLine shows
 * progress while the run goes, and the outcome once a result event has set ended.
 */
#include "cli/gang_view.h"

#include <cstdio>

#include "feedback/transfer_rate.h"


namespace vexlor::cli {

namespace {

// The fallback covers three cases: the key is absent, it is JSON null, or get<T> throws because
// the stored value does not convert (a string where an int is expected).
template <typename T>
T Field(const Json& event, const char* name, T fallback) {
  const auto it = event.find(name);
  if (it == event.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    return fallback;
  }
}

std::string Bar(int64_t done, int64_t total) {
  constexpr int kWidth = 12;
  // Example: done 45 of total 100 gives 45*12/100 = 5 '#' and 7 '.'. The clamp keeps a done beyond
  // total, or a negative one, within 0..12.
  int64_t filled = total > 0 ? done * kWidth / total : 0;
  filled = filled < 0 ? 0 : (filled > kWidth ? kWidth : filled);
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(kWidth - filled), '.') + "]";
}

}  // namespace

void ApplyEvent(PortStatus& s, const Json& event) {
  if (!event.is_object() || Field<int>(event, "port", -1) != s.port) return;
  const std::string kind = Field<std::string>(event, "event", "");
  if (kind == "phase") {
    s.command = Field<std::string>(event, "command", s.command);
    s.step = Field<std::string>(event, "phase", s.step);
    s.sector = Field<int>(event, "sector", -1);
    // A new phase starts its own bar: counts, rate and time left go back to unknown until its
    // first progress event.
    s.done = s.total = 0;
    s.bytesPerSecond = -1;
    s.secondsLeft = -1;
  } else if (kind == "progress") {
    s.step = Field<std::string>(event, "phase", s.step);
    s.done = Field<int64_t>(event, "done", 0);
    s.total = Field<int64_t>(event, "total", 0);
    s.bytesPerSecond = Field<double>(event, "bytes_per_second", -1);
    s.secondsLeft = Field<int64_t>(event, "seconds_left", -1);
  } else if (kind == "result") {
    s.ended = true;
    s.ok = Field<std::string>(event, "result", "NG") == "OK";
    s.outcome = Field<std::string>(event, "text", "");
    s.elapsedSeconds = Field<double>(event, "elapsed_seconds", 0);
  }
}

std::string PortLine(const PortStatus& s, size_t width) {
  std::string line = "COM" + std::to_string(s.port) + "  ";
  if (s.ended) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "(%.1f s)", s.elapsedSeconds);
    line += std::string(s.ok ? "OK" : "NG") + "  " + s.outcome + "  " + elapsed;
  } else {
    line += s.step.empty() ? std::string("starting") : s.step;
    if (s.sector >= 0) line += " (Sector Select=" + std::to_string(s.sector) + ")";
    if (s.total > 0) {
      const int64_t percent = s.done * 100 / s.total;
      line += "  " + Bar(s.done, s.total) + " " + std::to_string(percent) + "%";
    }
    if (s.bytesPerSecond >= 0) line += "  " + FormatRate(s.bytesPerSecond);
    if (s.secondsLeft >= 0) line += "  " + FormatDuration(s.secondsLeft) + " left";
  }
  if (width > 0 && line.size() > width) line.resize(width);
  return line;
}

}  // namespace vexlor::cli
