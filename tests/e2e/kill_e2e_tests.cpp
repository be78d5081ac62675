// Every program that writes a file, killed at random points over many runs: the file is
// always its old content or its new one, never empty, half written or mixed; and the
// temporaries that the killed runs left are gone after the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "platform/testing/temp_dir.h"

namespace vexlor::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

const std::string kCli = VEXLOR_BIN_DIR "/vexlor-cli";

// Runs argv in dir with no input or output; with a delay, killed (SIGKILL) after it.
void RunKilled(const std::vector<std::string>& argv, const std::string& dir,
               std::optional<std::chrono::microseconds> delay) {
  // The child sends standard input, output and error to /dev/null, changes to dir and execs; exit
  // status 127 marks a failed chdir or exec. execv does no PATH search, so argv[0] must be a full
  // path such as kCli.
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // A child that has already exited is not reaped until waitpid, so the SIGKILL reaches only that
  // pid and does no harm.
  if (delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(child, SIGKILL);
  }
  ::waitpid(child, nullptr, 0);
}

// The file's content, or nothing when it does not exist.
std::optional<std::string> State(const std::string& path) {
  // A missing file is nullopt and an empty one is "", so the two states compare unequal.
  if (!fs::exists(path)) return std::nullopt;
  return ReadFile(path);
}

std::string Shown(const std::optional<std::string>& s) {
  if (!s) return "(missing)";
  // Content over 60 bytes is shown as its first 60 bytes and its size.
  return s->size() > 60 ? s->substr(0, 60) + "... (" + std::to_string(s->size()) + " bytes)"
                        : "'" + *s + "'";
}

struct Writer {
  const char* name;
  const char* file;  // what it writes, in the scratch folder
  // The old files, before each run.
  std::function<void(const TempDir&)> setUp;
  std::function<std::vector<std::string>(const TempDir&)> command;
  // What the file may hold besides its old and new content while the run goes on.
  std::vector<std::optional<std::string>> between;
};

// A program directory's data files (CHIPDEF.INI, kernels, samples).
void CopyData(const TempDir& dir) {
  // Files already present are skipped, so repeated setUp calls copy each file only once.
  for (const auto& entry : fs::directory_iterator(VEXLOR_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find('.') != std::string::npos &&
        !fs::exists(dir.File(name)))
      fs::copy_file(entry.path(), dir.File(name));
  }
}

std::string RandomBytes(size_t n) {
  // The fixed seed gives the same bytes on every call, so a re-created input equals the old one.
  std::mt19937 gen(7);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

const Writer kWriters[] = {
    {"ConvertSFormat",
     "out.mhx",
     [](const TempDir& d) {
       // The 1 MiB input is made only once, while out.mhx is reset to its old content before every
       // run.
       if (!fs::exists(d.File("in.bin"))) d.Write("in.bin", RandomBytes(1 << 20));
       d.Write("out.mhx", "S0 the old output\r\n");
     },
     [](const TempDir& d) {
       return std::vector<std::string>{kCli, "convert", d.File("in.bin"), d.File("out.mhx")};
     },
     {}},
    {"ConvertBinary",
     "out.bin",
     [](const TempDir& d) {
       if (!fs::exists(d.File("in.mhx"))) {
         d.Write("in.bin", RandomBytes(1 << 20));
         // in.mhx comes from a convert run that is not killed.
         RunKilled({kCli, "convert", d.File("in.bin"), d.File("in.mhx")}, d.path(), std::nullopt);
       }
       d.Write("out.bin", "the old output");
     },
     [](const TempDir& d) {
       return std::vector<std::string>{kCli, "convert", d.File("in.mhx"), d.File("out.bin")};
     },
     {}},
    {"Select",
     "DATAFILE.TXT",
     [](const TempDir& d) {
       CopyData(d);
       // DATAFILE.TXT names sample.prm, and the select run switches it to offset.prm and chip
       // RZ62800, so the run always changes the file.
       d.Write("DATAFILE.TXT", "[Recent]\r\nCPU=0\r\nRATE=0\r\nWrite File=" + d.File("sample.mhx") +
                                   "\r\nParameter File=" + d.File("sample.prm") + "\r\n");
     },
     [](const TempDir& d) {
       return std::vector<std::string>{kCli,
                                       "select",
                                       "--program-dir",
                                       d.path(),
                                       "--chip",
                                       "RZ62800",
                                       "--crystal",
                                       "1",
                                       "--hex",
                                       d.File("sample.mhx"),
                                       "--param",
                                       d.File("offset.prm")};
     },
     {}},
    {"Settings",
     "Customize.ini",
     [](const TempDir& d) {
       CopyData(d);
       d.Write("Customize.ini", "[Com]\r\nCom=2\r\n[Sound]\r\nSound=1\r\n");
     },
     [](const TempDir& d) {
       return std::vector<std::string>{kCli,           "ports",         "map",   "1",
                                       "/dev/ttyUSB7", "--program-dir", d.path()};
     },
     {}},
    {"ResultFile",
     "MESSFILE.TXT",
     [](const TempDir& d) {
       CopyData(d);
       d.Write("MESSFILE.TXT", "OK");
     },
     [](const TempDir& d) {
       // missing.mhx is never created, so the run ends NG but still writes MESSFILE.TXT.
       return std::vector<std::string>{
           kCli,    "run", "full",       "--hex",         d.File("missing.mhx"),
           "--com", "1",   "--no-reset", "--program-dir", d.path()};
     },
     // Gone at the start of the run, then "not complete" until the run's own outcome.
     {std::nullopt, std::string("NG\r\nThe run did not complete\r\n")}},
};

class KilledWriter : public ::testing::TestWithParam<Writer> {};

TEST_P(KilledWriter, LeavesTheOldFileOrTheNewOneAndNoTemporaries) {
  const Writer& w = GetParam();
  TempDir dir;
  const std::string path = dir.File(w.file);
  w.setUp(dir);
  const std::optional<std::string> old = State(path);
  const auto started = Clock::now();
  // A first run, not killed, gives both the new content and how long a whole run takes.
  RunKilled(w.command(dir), dir.path(), std::nullopt);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  const std::optional<std::string> fresh = State(path);
  // Old and new content must differ, or no kill could be told apart.
  ASSERT_NE(fresh, old) << "the run did not write " << w.file;

  // A fixed seed makes the kill delays the same on every test run.
  std::mt19937 random(20261213);
  std::map<std::string, int> seen;
  for (int run = 0; run < 40; ++run) {
    w.setUp(dir);
    // Delays fall between 0 and took microseconds; the +1 keeps the modulus nonzero when took is
    // 0.
    RunKilled(w.command(dir), dir.path(), std::chrono::microseconds(random() % (took.count() + 1)));
    const std::optional<std::string> now = State(path);
    // A listed between state of nullopt allows the file to be missing.
    const bool valid = now == old || now == fresh ||
                       std::find(w.between.begin(), w.between.end(), now) != w.between.end();
    EXPECT_TRUE(valid) << "run " << run << " left " << Shown(now);
    // Anything neither old nor new, invalid states included, is counted as between.
    ++seen[now == old ? "old" : now == fresh ? "new" : "between"];
  }
  std::cout << w.name << " (a run takes " << took.count() / 1000 << " ms):";
  for (const auto& [state, n] : seen) std::cout << " " << state << " " << n;
  std::cout << "\n";

  // The next run clears what the killed ones left.
  w.setUp(dir);
  // A last run, not killed, must give the new content again and clear the killed runs'
  // temporaries.
  RunKilled(w.command(dir), dir.path(), std::nullopt);
  EXPECT_EQ(State(path), fresh);
  std::vector<std::string> leftovers;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // A temporary is any name starting with the written file's name and a dot, such as out.mhx.
    // followed by anything.
    if (name.rfind(std::string(w.file) + ".", 0) == 0) leftovers.push_back(name);
  }
  // gtest builds the streamed message only on failure, when the list is not empty, so front() is
  // read only then.
  EXPECT_TRUE(leftovers.empty()) << leftovers.size() << " left, " << leftovers.front();
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledWriter, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexlor::e2e
