// vexlor-cli gang: the same flash commands on several boards at once, each on its own
// port. Every board is one `vexlor-cli run --json` in a process of its own, so a board
// that hangs, hangs up or fails cannot stall or stop the others; this process reads their
// events, shows one line per board and sums up their outcomes.
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/batch_result.h"
#include "app/batch_ui.h"
#include "app/writer_dialog.h"
#include "cli/commands.h"
#include "cli/gang_view.h"
#include "cli/json_lines.h"
#include "cli/run_options.h"
#include "feedback/messages.h"
#include "feedback/report.h"
#include "platform/child_process.h"
#include "platform/com_ports.h"
#include "platform/stop_request.h"

namespace vexlor::cli {

namespace {


constexpr const char* kTool = "vexlor-cli gang";
constexpr int kMaxPort = 8;

struct GangOptions {
  std::vector<int> ports;
  bool json = false;
  bool noReset = false;
  std::optional<std::string> programDir;
  std::vector<std::string> runArgs;  // what every board's run is given besides its port
  RunOptions run;                    // the same, checked
};

bool ParsePorts(const std::string& text, std::vector<int>& ports, std::ostream& err) {
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    std::string item = text.substr(begin, comma == std::string::npos ? std::string::npos
                                                                      : comma - begin);
    if (item.size() > 3 && strncasecmp(item.c_str(), "com", 3) == 0) item.erase(0, 3);
    if (item.size() != 1 || item[0] < '1' || item[0] - '0' > kMaxPort) {
      err << kTool << ": --com takes port numbers 1 to 8 separated by commas (1,2,3,4), not '"
          << text << "'\n";
      return false;
    }
    const int port = item[0] - '0';
    for (int p : ports)
      if (p == port) {
        err << kTool << ": --com names COM" << port << " twice\n";
        return false;
      }
    ports.push_back(port);
    if (comma == std::string::npos) return true;
    begin = comma + 1;
  }
}

bool ParseGangOptions(const std::vector<std::string>& args, GangOptions& g, std::ostream& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> inlineValue;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      inlineValue = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 >= args.size()) {
        err << kTool << ": " << a << " needs a value\n";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--com") {
      const std::optional<std::string> v = value();
      if (!v || !ParsePorts(*v, g.ports, err)) return false;
    } else if (a == "--program-dir") {
      g.programDir = value();
      if (!g.programDir) return false;
    } else if (a == "--json" && !inlineValue) {
      g.json = true;
    } else if (a == "--no-reset" && !inlineValue) {
      g.noReset = true;
    } else if (a == "--result-file") {
      err << kTool << ": each board's result file is MESSFILE-COMn.TXT; --result-file is not "
                      "for gang\n";
      return false;
    } else if (!inlineValue && (a == "--hex" || a == "--param" || a == "--chip" ||
                                a == "--crystal")) {
      // An option and its value stay together, whatever the value looks like.
      g.runArgs.push_back(a);
      if (i + 1 < args.size()) g.runArgs.push_back(args[++i]);
    } else {
      g.runArgs.push_back(args[i]);
    }
  }
  if (!ParseRunOptions(g.runArgs, g.run, err, kTool)) return false;
  if (g.ports.empty()) {
    err << kTool << ": name the boards' ports with --com (for example --com 1,2,3,4)\n";
    return false;
  }
  // A relative file name must mean the same to every board.
  for (size_t i = 0; i + 1 < g.runArgs.size(); ++i)
    if (g.runArgs[i] == "--hex" || g.runArgs[i] == "--param")
      g.runArgs[i + 1] = AbsolutePath(g.runArgs[i + 1]);
  for (std::string& a : g.runArgs)
    if (a.rfind("--hex=", 0) == 0 || a.rfind("--param=", 0) == 0) {
      const size_t eq = a.find('=');
      a = a.substr(0, eq + 1) + AbsolutePath(a.substr(eq + 1));
    }
  return true;
}

// One board: its run, the output read so far and what it has told.
struct Board {
  int port = 0;
  std::string device;
  ChildProcess child;
  std::string outLine, errLine;  // an unfinished line of each pipe
  std::vector<std::string> errLines;
  PortStatus status;
  bool running = false;
};

// The line per board drawn in place on a terminal.
class LiveView {
 public:
  explicit LiveView(std::FILE* stream) : stream_(stream) {}
  void Draw(const std::vector<std::unique_ptr<Board>>& boards, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && !shown_.empty() && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    winsize ws{};
    size_t width = 80;
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) width = ws.ws_col;
    std::vector<std::string> lines;
    // A line one short of the width never wraps, so the block keeps its height.
    for (const auto& b : boards) lines.push_back(PortLine(b->status, width - 1));
    if (lines == shown_) return;
    // Back to the first line of the block.
    if (!shown_.empty()) std::fprintf(stream_, "\033[%zuA", shown_.size());
    for (const std::string& line : lines) std::fprintf(stream_, "\r\033[K%s\n", line.c_str());
    std::fflush(stream_);
    shown_ = std::move(lines);
  }
  // A line of its own below the block; the block is drawn anew under it.
  void Note(const std::string& text) {
    std::fprintf(stream_, "%s\n", text.c_str());
    std::fflush(stream_);
    shown_.clear();
  }

 private:
  std::FILE* stream_;
  std::vector<std::string> shown_;
  std::chrono::steady_clock::time_point last_{};
};

// The reset prompt once for every board, before any starts. False when cancelled.
bool AskReset(const std::vector<int>& ports, std::ostream& err) {
  std::string names;
  for (int p : ports) names += (names.empty() ? "COM" : " COM") + std::to_string(p);
  const std::string prompt =
      "Please reset the microcontroller on every userboard (" + names + ").\nThen push Enter.";
  if (::isatty(STDIN_FILENO) != 1) {
    err << kTool << ": " << OneLine(prompt)
        << " -> no terminal to ask on; going on as if OK was pressed\n";
    return true;
  }
  err << prompt << "\n[Enter = OK, anything else = Cancel] " << std::flush;
  char buffer[256];
  const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
  return got && (buffer[0] == '\n' || buffer[0] == '\r');
}

}  // namespace

void GangHelp(std::ostream& out) {
  out << "usage: vexlor-cli gang --com 1,2,3,4 COMMAND... [--hex FILE] [--param FILE.prm]\n"
         "                      [--chip NAME] [--crystal N] [--no-reset] [--json]\n"
         "                      [--program-dir DIR]\n"
         "\n"
         "Runs the same flash commands (as `vexlor-cli run` takes them: download, erase,\n"
         "blank, program, read, full) on several boards at once, each on its own COM port.\n"
         "Each board runs in a process of its own, with the rules of an unattended run\n"
         "(block CRC retries, time-outs): a board that hangs, hangs up or fails never\n"
         "stalls or stops the others.\n"
         "\n"
         "  --com LIST      the boards' ports, 1 to 8, separated by commas (required);\n"
         "                  Customize.ini [Ports] maps each to its device\n"
         "  --no-reset      no reset prompt; without it the prompt is asked once for all\n"
         "                  boards before they start (answered OK without a terminal)\n"
         "  --json          write JSON Lines on standard output: every board's events (each\n"
         "                  with its port) and the gang's own start and result; see\n"
         "                  json-events.md, installed in /usr/share/doc/vexlor/ (docs/\n"
         "                  of the sources)\n"
         "  the others      as for `vexlor-cli run` (vexlor-cli run --help)\n"
         "\n"
         "On a terminal one line per board shows its step, percent, speed and time left,\n"
         "then its outcome; on a pipe each board's line is printed when it ends. Messages\n"
         "of the boards follow on standard error, each with its port.\n"
         "\n"
         "Results: each board's result file MESSFILE-COMn.TXT in the program directory\n"
         "(\"OK\", or \"NG\" and the reason, as MESSFILE.TXT of a single run), and\n"
         "MESSFILE.TXT itself: OK only when every board is OK, else NG and a line per\n"
         "failing port. Ctrl-C (or SIGTERM) stops every board cleanly (each ends NG \"It\n"
         "was canceled\"; a board in an erase finishes it first); a second Ctrl-C ends\n"
         "them at once. A closed output (a reader such as head that went away) or a closed\n"
         "terminal stops the output only: every board ends its commands and writes its\n"
         "result file.\n"
         "\n"
         "Exit status: 0 every board OK, 1 one or more not, 2 bad command line; 4 more\n"
         "(4 or 5) when the output was lost before the end: standard output closed, or the\n"
         "terminal it went to hung up. The result files hold every board's outcome.\n"
         "\n"
         "example: vexlor-cli gang --com 1,2,3,4 full --hex app.elf --no-reset\n";
}

int RunGang(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  GangOptions g;
  if (!ParseGangOptions(args, g, err)) return kExitUsage;
  const std::optional<std::string> dir = OpenProgramDir(g.programDir, kTool, err);
  if (!dir) return g.programDir ? kExitUsage : kExitFailed;
  const std::string exe = SelfExecutable();
  if (exe.empty()) {
    err << kTool << ": cannot find its own program to start the boards' runs\n";
    return kExitFailed;
  }

  std::vector<std::unique_ptr<Board>> boards;
  std::map<std::string, int> devices;
  for (int port : g.ports) {
    auto b = std::make_unique<Board>();
    b->port = b->status.port = port;
    b->device = ComDevicePath(*dir, port);
    // Two boards cannot share one device: the second could not even open it.
    const auto [it, added] = devices.emplace(b->device, port);
    if (!added) {
      err << kTool << ": COM" << it->second << " and COM" << port << " are both "
          << b->device << " (Customize.ini [Ports])\n";
      return kExitUsage;
    }
    boards.push_back(std::move(b));
  }

  const auto started = std::chrono::steady_clock::now();
  // Until the gang has an outcome, no result file may show an old one: the boards' own
  // neither, even when the gang's cannot be written.
  const bool marked = MarkRunIncomplete(*dir);
  for (const auto& b : boards) MarkRunIncomplete(*dir, ResultFileNameOfPort(b->port));
  if (!marked) {
    err << kTool << ": cannot write " << *dir << kResultFileName << "\n";
    return kExitFailed;
  }
  // Ctrl-C and SIGTERM stop the boards; a closed output or terminal (SIGPIPE, SIGHUP)
  // only stops the output: every board ends its step and writes its result file.
  InstallStopRequest(SecondStop::Counted, Hangup::Counted);
  IgnoreBrokenPipe();
  const bool outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  bool hungUp = false;

  if (g.json) {
    Json ports = Json::array(), names = Json::array(), commands = Json::array();
    for (const auto& b : boards) {
      ports.push_back(b->port);
      names.push_back(b->device);
    }
    for (const FlashCommand* c : g.run.commands) commands.push_back(c->word);
    WriteJsonLine(out, {{"event", "start"},
                        {"program", kTool},
                        {"version", WriterDialog::VersionText()},
                        {"ports", ports},
                        {"devices", names},
                        {"file", g.run.hex ? Json(AbsolutePath(*g.run.hex)) : Json(nullptr)},
                        {"commands", commands}});
  }

  bool cancelled = !g.noReset && !AskReset(g.ports, err);
  std::optional<LiveView> live;
  if (!g.json && ::isatty(STDOUT_FILENO) == 1)
    live.emplace(stdout);
  else if (g.json && ::isatty(STDOUT_FILENO) != 1 && ::isatty(STDERR_FILENO) == 1)
    live.emplace(stderr);

  for (const auto& b : boards) {
    if (cancelled) break;
    std::vector<std::string> childArgs = {"run"};
    childArgs.insert(childArgs.end(), g.runArgs.begin(), g.runArgs.end());
    for (const std::string& a :
         {std::string("--com"), std::to_string(b->port), std::string("--no-reset"),
          std::string("--json"), std::string("--result-file"), ResultFileNameOfPort(b->port),
          std::string("--program-dir"), *dir})
      childArgs.push_back(a);
    std::string error;
    if (b->child.Start(exe, childArgs, &error)) {
      b->running = true;
    } else {
      WriteRunNote(*dir, "The board's run could not be started: " + error,
                   ResultFileNameOfPort(b->port));
    }
  }

  // Each board's end, told once: on a pipe its line, with --json nothing more (its own
  // result event has been passed on).
  const bool resetCancelled = cancelled;
  auto boardEnded = [&](Board& b) {
    b.running = false;
    const std::string file = ResultFileNameOfPort(b.port);
    if (resetCancelled) {
      WriteRunNote(*dir, "The reset prompt was cancelled", file);
    } else if (b.child.killedBySignal()) {
      // A run that was ended could not write its own outcome.
      WriteRunNote(*dir,
                   cancelled ? MessageText(kMsgCanceled)
                             : "The board's run ended without an outcome (signal " +
                                   std::to_string(b.child.status() - 128) + ")",
                   file);
    }
    const std::string content = ReadResultFile(*dir, file);
    b.status.ended = true;
    b.status.ok = b.child.status() == 0 && IsOkResult(content);
    b.status.outcome = ResultText(content);
    if (!live && !g.json) out << PortLine(b.status, 0) << std::endl;
  };
  for (const auto& b : boards)
    if (!b->running) boardEnded(*b);

  auto takeLines = [&](Board& b, int fd, std::string& partial, bool isOut) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;  // nothing more for now
      if (n == 0) {
        if (!partial.empty()) partial += '\n';
        b.child.CloseOutput(fd);
      } else {
        partial.append(buffer, static_cast<size_t>(n));
      }
      size_t begin = 0;
      for (size_t nl; (nl = partial.find('\n', begin)) != std::string::npos; begin = nl + 1) {
        const std::string line = partial.substr(begin, nl - begin);
        if (!isOut) {
          if (!line.empty()) b.errLines.push_back(line);
          continue;
        }
        const Json event = Json::parse(line, nullptr, false);
        if (event.is_discarded()) continue;
        if (g.json) WriteJsonLine(out, event);
        ApplyEvent(b.status, event);
      }
      partial.erase(0, begin);
      if (n == 0) return;
    }
  };

  int stopsSeen = 0;
  int hangupsSeen = 0;
  if (live) live->Draw(boards, true);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::pair<Board*, bool>> owners;
    bool anyRunning = false;
    for (const auto& b : boards) {
      if (!b->running) continue;
      anyRunning = true;
      if (b->child.stdoutFd() >= 0) {
        fds.push_back({b->child.stdoutFd(), POLLIN, 0});
        owners.emplace_back(b.get(), true);
      }
      if (b->child.stderrFd() >= 0) {
        fds.push_back({b->child.stderrFd(), POLLIN, 0});
        owners.emplace_back(b.get(), false);
      }
    }
    if (!anyRunning) break;
    if (StopRequestFd() >= 0) fds.push_back({StopRequestFd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);

    for (size_t i = 0; i < owners.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Board& b = *owners[i].first;
      if (owners[i].second)
        takeLines(b, b.child.stdoutFd(), b.outLine, true);
      else
        takeLines(b, b.child.stderrFd(), b.errLine, false);
    }
    if (StopRequestFd() >= 0 && fds.back().revents != 0) {
      char drain[64];
      while (::read(StopRequestFd(), drain, sizeof drain) > 0) {
      }
    }
    if (Hangups() > hangupsSeen) {
      // Nobody is left at the terminal: nothing more is drawn on it.
      hangupsSeen = Hangups();
      hungUp = true;
      live.reset();
    }
    const int stops = StopRequests();
    if (stops > stopsSeen) {
      // The first Ctrl-C asks every board to stop as its Cancel button would; the next
      // ends the boards that have not yet. Said at once: a board in an erase finishes it.
      const std::string note =
          std::string(kTool) + ": " +
          (stops > 1 ? "ending every board that has not stopped yet, at once"
                     : "stop requested: each board stops at its next point where it is in a "
                       "known state (an erase goes on to its end) with \"" +
                           MessageText(kMsgCanceled) +
                           "\"; another Ctrl-C ends them at once, leaving them as they are");
      if (live)
        live->Note(note);
      else if (!hungUp)
        err << note << std::endl;
      cancelled = true;
      for (const auto& b : boards)
        // A board's own second Ctrl-C ends it at once with its port released; only one
        // that has not ended even so is killed.
        if (b->running) b->child.Signal(stops > 2 ? SIGKILL : SIGINT);
      stopsSeen = stops;
    }
    for (const auto& b : boards)
      if (b->running && b->child.stdoutFd() < 0 && b->child.stderrFd() < 0 && b->child.Ended(true))
        boardEnded(*b);
    if (live) live->Draw(boards, false);
  }
  if (live) live->Draw(boards, true);

  for (const auto& b : boards)
    for (const std::string& line : b->errLines) err << "COM" << b->port << ": " << line << "\n";
  err.flush();

  std::string failed, reasons;
  int ok = 0;
  for (const auto& b : boards) {
    if (b->status.ok) {
      ++ok;
      continue;
    }
    failed += (failed.empty() ? "COM" : " COM") + std::to_string(b->port);
    reasons += "COM" + std::to_string(b->port) + ": " + b->status.outcome + "\n";
  }
  const bool allOk = ok == static_cast<int>(boards.size());
  if (allOk)
    MarkRunOk(*dir);
  else
    WriteRunNote(*dir, reasons);
  int status = allOk && IsOkResult(ReadResultFile(*dir)) ? kExitOk : kExitFailed;
  // What the output could not tell, the status does; the result files hold the outcomes.
  const auto outputLost = [&] { return out.fail() || (hungUp && outputIsTerminal); };
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (g.json) {
    Json ports = Json::array();
    for (const auto& b : boards)
      ports.push_back({{"port", b->port},
                       {"result", b->status.ok ? "OK" : "NG"},
                       {"exit_status", b->child.status()},
                       {"text", b->status.outcome}});
    WriteJsonLine(out, {{"event", "result"},
                        {"program", kTool},
                        {"result", allOk ? "OK" : "NG"},
                        {"exit_status", status + (outputLost() ? kExitOutputLost : 0)},
                        {"elapsed_seconds", elapsed},
                        {"ports", ports}});
  } else {
    out << "gang: " << (allOk ? "OK  " : "NG  ") << ok << " of " << boards.size()
        << " boards OK" << (failed.empty() ? "" : "; failed: " + failed) << std::endl;
  }
  out.flush();
  if (outputLost()) status += kExitOutputLost;
  return status;
}

}  // namespace vexlor::cli
