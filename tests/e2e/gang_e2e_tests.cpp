// vexlor-cli gang and --json against several vexlor-sim boards in one program directory:
// each board's outcome and flash, faulty boards beside good ones, Ctrl-C, and every line
// of the machine-readable record.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/child_process.h"
#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

using nlohmann::json;

const std::string kCli = VEXLOR_BIN_DIR "/vexlor-cli";

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// In a gang each board writes its own MESSFILE-COMn.TXT, while the summary stays in MESSFILE.TXT,
// which f.Result() reads.
std::string ResultOf(const BoardFixture& f, int port) {
  return testing::ReadFile(f.File("MESSFILE-COM" + std::to_string(port) + ".TXT"));
}

// Every line of a --json run's standard output, parsed: a line that is not JSON fails.
std::vector<json> Events(const std::string& text) {
  std::vector<json> events;
  size_t begin = 0;
  // Each newline-ended line is parsed with exceptions off, so bad JSON comes back as a discarded
  // value that fails the expectation but is still pushed.
  for (size_t nl; (nl = text.find('\n', begin)) != std::string::npos; begin = nl + 1) {
    const json event = json::parse(text.substr(begin, nl - begin), nullptr, false);
    EXPECT_FALSE(event.is_discarded()) << text.substr(begin, nl - begin);
    EXPECT_TRUE(event.is_object() && event.contains("event")) << text.substr(begin, nl - begin);
    events.push_back(event);
  }
  // begin reaches text.size() only when the output ends in a newline; text after the last newline
  // is never parsed.
  EXPECT_EQ(begin, text.size()) << "unfinished last line";
  return events;
}

// The dump is indexed by file address; a block reaching past its end counts as not held, so 0x800
// bytes at 0xF0000 need a dump of at least 0xF0800 bytes.
bool FlashHolds(const std::vector<uint8_t>& dump, const HexData& data) {
  for (const auto& [address, bytes] : data)
    if (dump.size() < address + bytes.size() ||
        !std::equal(bytes.begin(), bytes.end(), dump.begin() + address))
      return false;
  return true;
}

TEST(Gang, FaultyBoardsFailAloneAndTheOthersEndOkWithTheirFlashEqualToTheFile) {
  // A 0x100000-byte range lets the block at 0xF0000 fit.
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  // Ports follow the order of AddBoard calls: COM2 is told to fail verify at 0x1234, inside the
  // first block, COM3 to hang up, and COM4 is a good board beside COM1.
  ASSERT_EQ(f.AddBoard({"--erase-seconds", "0.5", "--verify-fail", "0x1234"}), 2);
  ASSERT_EQ(f.AddBoard({"--erase-seconds", "0.5", "--hangup-after", "3"}), 3);
  ASSERT_EQ(f.AddBoard({"--erase-seconds", "0.5"}), 4);
  const HexData data = {{0x0, Pattern(0x4000, 5)}, {0xF0000, Pattern(0x800, 6)}};
  WriteHexFile(f.File("data.mhx"), data);

  const RunResult run = RunProgram(kCli,
                                   {"gang", "--com", "1,2,3,4", "full", "--hex", "data.mhx",
                                    "--program-dir", f.dir(), "--no-reset"},
                                   f.dir(), 150);
  EXPECT_FALSE(run.timedOut);
  // Two failing boards make the whole gang exit with 1.
  EXPECT_EQ(run.status, 1) << run.stderrText;

  EXPECT_EQ(ResultOf(f, 1), "OK");
  EXPECT_EQ(ResultOf(f, 4), "OK");
  EXPECT_TRUE(Contains(ResultOf(f, 2), " No.013 Program error")) << ResultOf(f, 2);
  // rfind with position 0 is a prefix test: the result starts with "NG\r\n".
  EXPECT_EQ(ResultOf(f, 3).rfind("NG\r\n", 0), 0u) << ResultOf(f, 3);
  // The summary names the failing ports, and only them.
  const std::string summary = f.Result();
  EXPECT_EQ(summary.rfind("NG\r\n", 0), 0u) << summary;
  EXPECT_TRUE(Contains(summary, "COM2: ") && Contains(summary, "COM3: ")) << summary;
  EXPECT_FALSE(Contains(summary, "COM1") || Contains(summary, "COM4")) << summary;

  // On a pipe: one line per board as it ends, then the sum.
  for (const char* line : {"COM1  OK  It ended normally completely", "COM2  NG  ", "COM3  NG  ",
                           "COM4  OK  It ended normally completely",
                           "gang: NG  2 of 4 boards OK; failed: COM2 COM3\n"})
    EXPECT_TRUE(Contains(run.stdoutText, line)) << line << "\n" << run.stdoutText;
  // The boards' own messages, each with its port.
  EXPECT_TRUE(Contains(run.stderrText, "COM2: ")) << run.stderrText;

  EXPECT_TRUE(FlashHolds(f.StopAndDump(1), data));
  EXPECT_TRUE(FlashHolds(f.StopAndDump(4), data));
  // COM2, made to fail verify, must not hold the file; COM3 is not dumped.
  EXPECT_FALSE(FlashHolds(f.StopAndDump(2), data));
}

TEST(Gang, JsonLinesOfEveryBoardAndOfTheGangAllParse) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  ASSERT_EQ(f.AddBoard({"--erase-seconds", "0.5", "--verify-fail", "0x0"}), 2);
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x8000, 9)}});
  const RunResult run = RunProgram(kCli,
                                   {"gang", "--json", "--com", "1,2", "full", "--hex",
                                    f.File("data.mhx"), "--program-dir", f.dir(), "--no-reset"},
                                   f.dir(), 120);
  EXPECT_EQ(run.status, 1) << run.stderrText;
  const std::vector<json> events = Events(run.stdoutText);
  // At least the start line, the result line and one line for each of the two boards.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events.front()["program"], "vexlor-cli gang");
  EXPECT_EQ(events.front()["ports"], json({1, 2}));
  // The last line is the gang's own result: it has no port and lists one result per port in --com
  // order.
  const json& last = events.back();
  EXPECT_EQ(last["event"], "result");
  EXPECT_FALSE(last.contains("port"));
  EXPECT_EQ(last["result"], "NG");
  EXPECT_EQ(last["exit_status"], 1);
  ASSERT_EQ(last["ports"].size(), 2u);
  EXPECT_EQ(last["ports"][0]["result"], "OK");
  EXPECT_EQ(last["ports"][1]["result"], "NG");

  // Each board: its start, the command, progress with bytes and speed, its reports, its result.
  std::map<int, std::vector<std::string>> kinds;
  bool speed = false, verifyDetail = false;
  // Every line between the first and the last must carry a port; kinds keeps each port's event
  // names in the order they came.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    const json& e = events[i];
    ASSERT_TRUE(e.contains("port")) << e.dump();
    const int port = e["port"];
    kinds[port].push_back(e["event"]);
    if (e["event"] == "progress" && e["bytes_per_second"].is_number()) speed = true;
    // Report 214 comes only from COM2, with severity 3, and one of its detail lines names the
    // error address.
    if (e["event"] == "report" && e["id"] == 214) {
      EXPECT_EQ(port, 2);
      EXPECT_EQ(e["severity"], 3);
      for (const json& line : e["detail"])
        verifyDetail = verifyDetail || Contains(line.get<std::string>(), "ErrorAddress : ");
    }
  }
  EXPECT_TRUE(speed);
  EXPECT_TRUE(verifyDetail);
  // Each board's events begin with start, end with result and hold at least one phase, progress
  // and report.
  for (int port : {1, 2}) {
    const std::vector<std::string>& k = kinds[port];
    ASSERT_FALSE(k.empty()) << port;
    EXPECT_EQ(k.front(), "start") << port;
    EXPECT_EQ(k.back(), "result") << port;
    for (const char* kind : {"phase", "progress", "report"})
      EXPECT_NE(std::find(k.begin(), k.end(), kind), k.end()) << port << " " << kind;
  }
}

TEST(RunJson, EveryLineOfARealRunParses) {
  // No data file is written here; sample.mhx is one of the files copied from the bin directory.
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  const RunResult run =
      RunProgram(kCli,
                 {"run", "download", "program", "read", "--json", "--hex", f.File("sample.mhx"),
                  "--program-dir", f.dir(), "--com", "1", "--no-reset"},
                 f.dir(), 90);
  EXPECT_EQ(run.status, 0) << run.stderrText;
  const std::vector<json> events = Events(run.stdoutText);
  ASSERT_GE(events.size(), 5u);
  const json& start = events.front();
  EXPECT_EQ(start["event"], "start");
  EXPECT_EQ(start["program"], "vexlor-cli run");
  EXPECT_EQ(start["port"], 1);
  EXPECT_EQ(start["chip"], "RZ62400");
  EXPECT_EQ(start["file"], f.File("sample.mhx"));
  EXPECT_EQ(start["commands"], json({"download", "program", "read"}));
  EXPECT_TRUE(start["version"].is_string());

  std::vector<std::string> commands;
  std::vector<int> reports;
  for (const json& e : events) {
    // Consecutive phases of one command collapse to a single entry, so commands lists each command
    // once, in the order it ran.
    if (e["event"] == "phase" && (commands.empty() || commands.back() != e["command"]))
      commands.push_back(e["command"]);
    if (e["event"] == "report") reports.push_back(e["id"]);
    if (e["event"] == "progress") {
      EXPECT_LE(e["done"].get<int>(), e["total"].get<int>()) << e.dump();
    }
  }
  EXPECT_EQ(commands, std::vector<std::string>({"download", "program", "read"}));
  // Exactly these three report ids, in this order, and no others.
  EXPECT_EQ(reports, std::vector<int>({307, 303, 305}));
  const json& result = events.back();
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["result"], "OK");
  EXPECT_EQ(result["exit_status"], 0);
  EXPECT_GT(result["elapsed_seconds"].get<double>(), 0.0);
  EXPECT_EQ(result["commands"].size(), 3u);
}

// Sector by sector the bar starts over for each sector: each begins with a phase event
// naming it, while the bytes, speed and time left run once over the whole command and
// count only the blocks that are sent. A paced line shows a speed the line could carry.
TEST(RunJson, SectorBySectorEachSectorIsAPhaseAndTheBytesRiseOnce) {
  // Sector 2 spans 0x20000 bytes, 256 blocks of 512; sectors 1 and 3 span 0x1000 bytes, 8 blocks
  // each.
  const std::vector<SectorRange> sectors = {
      {1, 0x1000, 0x1FFF}, {2, 0x4000, 0x23FFF}, {3, 0x3F000, 0x3FFFF}};
  BoardFixture f("RZ60320", ParameterText(0, 0x40000, 0, 1, sectors), {"--pace", "--crystal", "2"});
  ASSERT_TRUE(f.ready());
  // Sector 1 whole, the first 16 of the 256 blocks of sector 2, nothing in sector 3.
  WriteHexFile(f.File("data.mhx"), {{0x1000, Pattern(0x1000, 1)}, {0x4000, Pattern(0x2000, 2)}});
  const RunResult run = RunProgram(
      kCli,
      {"run", "download", "program", "--json", "--hex", f.File("data.mhx"), "--chip", "RZ60320",
       "--crystal", "20MHz", "--program-dir", f.dir(), "--com", "1", "--no-reset"},
      f.dir(), 90);
  ASSERT_EQ(run.status, 0) << run.stderrText << run.stdoutText;

  std::vector<int> phaseSectors;
  std::map<int, int64_t> lastDone, sectorTotal;
  // sector and done follow the current program phase; lastBytes starts at -1 so the first progress
  // event passes the rising check.
  int sector = -1;
  int64_t done = 0, bytes = 0, lastBytes = -1, totalBytes = -1;
  bool rated = false;
  for (const json& e : Events(run.stdoutText)) {
    if (e["event"] == "phase" && e["command"] == "program") {
      // A program phase without a sector gives -1 and is not recorded.
      sector = e.value("sector", -1);
      done = 0;
      if (sector >= 0) phaseSectors.push_back(sector);
    }
    // Only progress of the program command that carries a byte total is checked.
    if (e["event"] != "progress" || e["command"] != "program" || e["total_bytes"].is_null())
      continue;
    EXPECT_EQ(e.value("sector", -1), sector) << e.dump();
    // Within a phase the bar only moves on.
    EXPECT_GE(e["done"].get<int64_t>(), done) << e.dump();
    done = e["done"].get<int64_t>();
    lastDone[sector] = done;
    sectorTotal[sector] = e["total"].get<int64_t>();
    bytes = e["done_bytes"].get<int64_t>();
    EXPECT_GE(bytes, lastBytes) << e.dump();
    lastBytes = bytes;
    totalBytes = e["total_bytes"].get<int64_t>();
    if (!e["bytes_per_second"].is_null()) {
      rated = true;
      // 115200 baud carries 11520 bytes a second.
      EXPECT_LE(e["bytes_per_second"].get<double>(), 11520.0) << e.dump();
    }
  }
  EXPECT_EQ(phaseSectors, std::vector<int>({1, 2, 3}));
  // 8 blocks of sector 1 plus 16 of sector 2, at 512 bytes each, make 12288 bytes; sector 3 has no
  // data and adds none.
  EXPECT_EQ(totalBytes, (8 + 16) * 512);
  EXPECT_EQ(lastBytes, totalBytes);
  EXPECT_TRUE(rated);
  // The per-sector totals are whole sectors, not just the blocks sent: sector 3 still ends at 8 of
  // 8.
  for (const auto& [s, blocks] : std::map<int, int64_t>{{1, 8}, {2, 256}, {3, 8}}) {
    EXPECT_EQ(sectorTotal[s], blocks) << "sector " << s;
    EXPECT_EQ(lastDone[s], blocks) << "sector " << s;
  }
}

// Reads a child's output until a line holding `want` has come (an empty want: its end),
// or the deadline passes.
bool ReadUntil(ChildProcess& child, std::string& text, const std::string& want, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // With an empty want the loop ends only when the output is closed.
  while (want.empty() || !Contains(text, want)) {
    // A negative descriptor means the output has ended, which is success only when waiting for the
    // end.
    if (child.stdoutFd() < 0) return want.empty();
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{child.stdoutFd(), POLLIN, 0};
    ::poll(&p, 1, 200);
    char buffer[4096];
    const ssize_t n = ::read(child.stdoutFd(), buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    // A read of 0 is end of file; closing the output makes the next pass see a negative
    // descriptor.
    if (n == 0) child.CloseOutput(child.stdoutFd());
  }
  return true;
}

TEST(Gang, CtrlCStopsEveryBoardCleanly) {
  // Paced boards and a long file: the gang is still programming when Ctrl-C comes. One
  // board hangs in the middle of the transfer, where no answer comes to cancel on.
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--pace", "--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  ASSERT_EQ(f.AddBoard({"--pace", "--erase-seconds", "0.5", "--silent-after", "4"}), 2);
  // 0x40000 bytes to paced boards keep programming going long enough for the interrupt to land in
  // it.
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x40000, 3)}});
  ChildProcess gang;
  std::string error;
  ASSERT_TRUE(gang.Start(kCli,
                         {"gang", "--json", "--com", "1,2", "full", "--hex", f.File("data.mhx"),
                          "--program-dir", f.dir(), "--no-reset"},
                         &error))
      << error;
  std::string text;
  // SIGINT is sent only after a line holding "Programming" has come, so the gang is mid-transfer.
  ASSERT_TRUE(ReadUntil(gang, text, "Programming", 120)) << text;
  ::kill(gang.pid(), SIGINT);
  // After the interrupt the output is read to its end before the process is reaped.
  ASSERT_TRUE(ReadUntil(gang, text, "", 60)) << text;
  ASSERT_TRUE(gang.Ended(true));
  EXPECT_EQ(gang.status(), 1);
  for (int port : {1, 2})
    EXPECT_EQ(ResultOf(f, port).rfind("NG\r\nIt was canceled", 0), 0u) << port << ResultOf(f, port);
  // The summary starts with COM1's cancellation.
  EXPECT_EQ(f.Result().rfind("NG\r\nCOM1: It was canceled", 0), 0u) << f.Result();
}

}  // namespace
}  // namespace vexlor::e2e
