// The Debian package as a user gets it: built by cpack (the test run before these), its
// control fields and files read with dpkg-deb, unpacked with dpkg -x into a scratch root,
// and its programs run from there against each other with a scratch $XDG_DATA_HOME, so
// the per-user program directory is made and filled from the package's own data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/process.h"

namespace vexlor::package {
namespace {

namespace fs = std::filesystem;
using e2e::RunProgram;
using e2e::RunResult;
using vexlor::testing::ReadFile;
using vexlor::testing::TempDir;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Runs a tool of the system in a scratch folder.
RunResult Tool(const std::string& exe, const std::vector<std::string>& args) {
  static TempDir work;
  return RunProgram(exe, args, work.path(), 120);
}

std::string Architecture() {
  return Trimmed(Tool("/usr/bin/dpkg", {"--print-architecture"}).stdoutText);
}

std::string DebPath() {
  return std::string(VEXLOR_PACKAGE_DIR) + "/vexlor_" + VEXLOR_VERSION_TEXT + "_" +
         Architecture() + ".deb";
}

std::string Field(const std::string& name) {
  const RunResult r = Tool("/usr/bin/dpkg-deb", {"--field", DebPath(), name});
  EXPECT_EQ(r.status, 0) << r.stderrText;
  return Trimmed(r.stdoutText);
}

TEST(DebianPackage, ControlFieldsNameTheProgramAndItsComputedDependencies) {
  ASSERT_TRUE(fs::exists(DebPath())) << DebPath();
  EXPECT_EQ(Field("Package"), "vexlor");
  EXPECT_EQ(Field("Version"), VEXLOR_VERSION_TEXT);
  EXPECT_EQ(Field("Architecture"), Architecture());
  EXPECT_EQ(Field("Section"), "electronics");
  EXPECT_FALSE(Field("Maintainer").empty());
  // Computed from the binaries: the C++ runtime always, Qt for the window.
  const std::string depends = Field("Depends");
  for (const char* lib : {"libc6", "libstdc++6"}) EXPECT_TRUE(Contains(depends, lib)) << depends;
#if VEXLOR_GUI
  EXPECT_TRUE(Contains(depends, "libqt6widgets6")) << depends;
#endif
  const std::string description = Field("Description");
  EXPECT_EQ(description.rfind("flash programmer for 32-bit microcontrollers over a serial port\n",
                              0),
            0u)
      << description;
  EXPECT_TRUE(Contains(description, "vexlor-sim")) << description;
}

TEST(DebianPackage, HoldsTheProgramsDataDesktopFilesAndManualPages) {
  const RunResult r = Tool("/usr/bin/dpkg-deb", {"--contents", DebPath()});
  ASSERT_EQ(r.status, 0) << r.stderrText;
  std::set<std::string> files;
  std::istringstream lines(r.stdoutText);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" ./");
    if (at != std::string::npos && line[0] != 'd') files.insert(line.substr(at + 2));
  }

  std::vector<std::string> wanted = {
      "/usr/bin/vexlor", "/usr/bin/vexlor-cli", "/usr/bin/vexlor-sim",
      "/usr/share/vexlor/help/index.html", "/usr/share/doc/vexlor/README.md",
      "/usr/share/doc/vexlor/copyright", "/usr/share/doc/vexlor/changelog.Debian.gz",
      "/usr/share/doc/vexlor/json-events.md",
      "/usr/share/man/man1/vexlor.1.gz",
      "/usr/share/man/man1/vexlor-cli.1.gz", "/usr/share/man/man1/vexlor-sim.1.gz"};
#if VEXLOR_HAS_CHM
  wanted.push_back("/usr/share/vexlor/vexlor_html.chm");
#endif
#if VEXLOR_GUI
  for (const char* f : {"/usr/share/applications/vexlor.desktop",
                        "/usr/share/mime/packages/vexlor.xml",
                        "/usr/share/icons/hicolor/scalable/apps/vexlor.svg"})
    wanted.push_back(f);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    wanted.push_back("/usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                     std::to_string(size) + "/apps/vexlor.png");
#endif
  // Every data file of the source tree is installed.
  for (const auto& e : fs::directory_iterator(VEXLOR_SOURCE_DIR "/data"))
    if (e.path().filename() != "CMakeLists.txt")
      wanted.push_back("/usr/share/vexlor/" + e.path().filename().string());
  for (const std::string& f : wanted) EXPECT_EQ(files.count(f), 1u) << f;

  for (const std::string& f : files) {
    EXPECT_EQ(f.rfind("/usr/", 0), 0u) << f;
    // Nothing of the build itself: tests, build tools, the CHM project files.
    EXPECT_FALSE(Contains(f, "test")) << f;
    EXPECT_FALSE(Contains(f, "vexlor-icons")) << f;
    EXPECT_FALSE(Contains(f, ".hhp")) << f;
  }
}

// The package unpacked into a scratch root, with a scratch home for its user.
class UnpackedPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = Tool("/usr/bin/dpkg", {"-x", DebPath(), root_.path()});
    ASSERT_EQ(r.status, 0) << r.stderrText;
    installed_ = root_.path() + "usr/share/vexlor/";
    userDir_ = home_.path() + "vexlor/";
    setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    unsetenv("VEXLOR_HOME");
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  std::string Bin(const std::string& name) const { return root_.path() + "usr/bin/" + name; }
  RunResult Run(const std::string& program, const std::vector<std::string>& args) {
    return RunProgram(Bin(program), args, work_.path(), 120);
  }

  TempDir root_, home_, work_;
  std::string installed_, userDir_;
};

TEST_F(UnpackedPackage, ProgramsRunFromItsLayoutWithThePerUserProgramDirectory) {
  // The board first: it fills the per-user folder from the package's data.
  const std::string simErr = work_.File("sim-stderr.txt");
  e2e::SimProcess sim(Bin("vexlor-sim"), {"--chip", "RZ62400"}, simErr);
  ASSERT_TRUE(sim.started()) << ReadFile(simErr);
  EXPECT_TRUE(Contains(ReadFile(simErr), "program directory " + userDir_ +
                                             " created and filled from " + installed_))
      << ReadFile(simErr);
  for (const char* f : {"CHIPDEF.INI", "kernel_rz62.bin", "sample.mhx", "sample.prm"})
    EXPECT_EQ(ReadFile(userDir_ + f), ReadFile(installed_ + f)) << f;
  EXPECT_FALSE(fs::exists(userDir_ + "vexlor_html.chm"));
  EXPECT_FALSE(fs::exists(userDir_ + "help"));

  // The user's own settings: COM1 is the board.
  ASSERT_TRUE(ini::WriteString(userDir_ + "Customize.ini", "Ports", "COM1", sim.pty()));
  // Then a newer release: a chip list the user had edited, a parameter file they never
  // touched; and a sample the user deleted.
  std::ofstream(userDir_ + "CHIPDEF.INI", std::ios::app) << "\r\n; my note\r\n";
  const std::string userChipdef = ReadFile(userDir_ + "CHIPDEF.INI");
  std::ofstream(installed_ + "CHIPDEF.INI", std::ios::app) << "\r\n; a newer release\r\n";
  std::ofstream(installed_ + "offset.prm", std::ios::app) << "\r\n; a newer release\r\n";
  fs::remove(userDir_ + "sample.prm");

  const std::vector<std::string> args = {"run",       "download",   "program", "read",
                                         "--hex",     installed_ + "sample.mhx",
                                         "--param",   installed_ + "sample.prm",
                                         "--chip",    "RZ62400",    "--com",   "1",
                                         "--no-reset"};
  RunResult run = Run("vexlor-cli", args);
  EXPECT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
  EXPECT_EQ(run.stdoutText,
            "download: OK  It transferred a control program to the microcomputer\n"
            "program: OK  The Programming ended normally\n"
            "read: OK  The flash and the hex file are identical\n");
  EXPECT_EQ(ReadFile(userDir_ + "MESSFILE.TXT"), "OK");
  EXPECT_TRUE(Contains(run.stderrText, "copied sample.prm from " + installed_)) << run.stderrText;
  EXPECT_TRUE(Contains(run.stderrText, "a newer CHIPDEF.INI is installed as " + installed_ +
                                           "CHIPDEF.INI; " + userDir_ + "CHIPDEF.INI is kept"))
      << run.stderrText;
  EXPECT_EQ(ReadFile(userDir_ + "CHIPDEF.INI"), userChipdef);
  EXPECT_TRUE(Contains(run.stderrText, "updated offset.prm in " + userDir_)) << run.stderrText;
  EXPECT_EQ(ReadFile(userDir_ + "offset.prm"), ReadFile(installed_ + "offset.prm"));

  // Offered once: the next run says nothing about it.
  sim.PressReset();
  run = Run("vexlor-cli", {"run", "download", "read", "--hex", installed_ + "sample.mhx",
                           "--chip", "RZ62400", "--param", installed_ + "sample.prm", "--com",
                           "1", "--no-reset"});
  EXPECT_FALSE(Contains(run.stderrText, "CHIPDEF.INI")) << run.stderrText;
  EXPECT_FALSE(Contains(run.stderrText, "copied")) << run.stderrText;
  EXPECT_TRUE(Contains(run.stdoutText, "read: OK  The flash and the hex file are identical"))
      << run.stdoutText;
  sim.Stop();

  // A production script learns where MESSFILE.TXT is.
  const RunResult help = Run("vexlor", {"--help"});
  EXPECT_EQ(help.status, 0) << help.stderrText;
  EXPECT_TRUE(Contains(help.stdoutText,
                       "Program directory in use: " + userDir_ + " (the per-user folder)"))
      << help.stdoutText;
}

#if VEXLOR_GUI
TEST_F(UnpackedPackage, TheMenuEntrysCommandOpensTheWindowOnTheFile) {
  // What a file manager runs for a .mhx file: the window, with the file as the hex file,
  // and no flash command started. The window saves its picture and ends by itself.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  fs::create_directories(work_.File("shots"));
  setenv("VEXLOR_SCREENSHOT", work_.File("shots").c_str(), 1);
  const RunResult run = Run("vexlor", {"--window", installed_ + "sample.mhx"});
  unsetenv("VEXLOR_SCREENSHOT");
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_TRUE(fs::exists(work_.File("shots/main_window.png")));
  EXPECT_EQ(ini::GetString(userDir_ + "DATAFILE.TXT", "Recent", "Write File", ""),
            installed_ + "sample.mhx");
  EXPECT_FALSE(fs::exists(userDir_ + "MESSFILE.TXT"));
}
#endif

// The example of `man vexlor-sim`, word for word, by a user with a fresh home: the
// simulator's line, then the commands (with the pty it really made for /dev/pts/7).
TEST_F(UnpackedPackage, TheSimulatorsManualPageExampleWorksOnAFreshInstall) {
  const std::string page = root_.path() + "usr/share/man/man1/vexlor-sim.1.gz";
  const std::string text =
      Tool("/bin/sh", {"-c", "zcat '" + page + "' | groff -man -Tascii -P-cbou 2>/dev/null"})
          .stdoutText;
  const size_t from = text.find("EXAMPLES"), to = text.find("SEE ALSO");
  ASSERT_NE(from, std::string::npos) << text;
  std::istringstream lines(text.substr(from, to - from));
  std::string simLine;
  std::vector<std::string> commands;
  std::string* open = nullptr;  // the command a trailing backslash continues
  for (std::string line; std::getline(lines, line);) {
    line = Trimmed(line.erase(0, line.find_first_not_of(' ') == std::string::npos
                                    ? line.size()
                                    : line.find_first_not_of(' ')));
    if (open) *open += " " + line;
    else if (line.rfind("vexlor-sim ", 0) == 0) open = &simLine, simLine = line;
    else if (line.rfind("vexlor-cli ", 0) == 0) open = &commands.emplace_back(line);
    else continue;
    if (!open->empty() && open->back() == '\\') open->pop_back();
    else open = nullptr;
  }
  ASSERT_EQ(simLine.rfind("vexlor-sim --chip ", 0), 0u) << text;
  ASSERT_EQ(commands.size(), 2u) << text;

  // A user's fresh home, the package's programs on the PATH.
  TempDir home;
  unsetenv("XDG_DATA_HOME");
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (root_.path() + "usr/bin:" + path).c_str(), 1);
  std::vector<std::string> simArgs;
  std::istringstream words(simLine.substr(std::string("vexlor-sim ").size()));
  for (std::string w; words >> w;) simArgs.push_back(w);
  const std::string simErr = work_.File("sim-stderr.txt");
  {
    e2e::SimProcess sim(Bin("vexlor-sim"), simArgs, simErr);
    ASSERT_TRUE(sim.started()) << ReadFile(simErr);
    std::string output;
    for (std::string command : commands) {
      for (size_t at; (at = command.find("/dev/pts/7")) != std::string::npos;)
        command.replace(at, 10, sim.pty());
      const RunResult r = RunProgram("/bin/sh", {"-c", command}, work_.path(), 120);
      EXPECT_EQ(r.status, 0) << command << "\n" << r.stdoutText << r.stderrText;
      output += r.stdoutText;
    }
    EXPECT_TRUE(Contains(output, "read: OK  The flash and the hex file are identical")) << output;
  }
  setenv("PATH", path.c_str(), 1);
  setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(UnpackedPackage, DesktopEntryMimeTypeAndManualPagesAreWellFormed) {
#if VEXLOR_GUI
  const std::string desktop = root_.path() + "usr/share/applications/vexlor.desktop";
  RunResult r = Tool("/usr/bin/desktop-file-validate", {desktop});
  EXPECT_EQ(r.status, 0) << r.stdoutText << r.stderrText;
  EXPECT_EQ(Trimmed(r.stdoutText), "");
  // The entry opens the window (never batch mode) on the file it is given.
  EXPECT_TRUE(Contains(ReadFile(desktop), "\nExec=vexlor --window %f\n"));

  // The MIME database built from the package's type maps .mhx files to it.
  const std::string mime = root_.path() + "usr/share/mime";
  r = Tool("/usr/bin/update-mime-database", {mime});
  EXPECT_EQ(r.status, 0) << r.stderrText;
  EXPECT_TRUE(Contains(ReadFile(mime + "/globs2"), "text/x-srecord:*.mhx")) << ReadFile(mime + "/globs2");
#endif

  // Each page formats without a warning, and says where the files are without naming
  // the folder it was built in.
  for (const char* program : {"vexlor", "vexlor-cli", "vexlor-sim"}) {
    const std::string page = root_.path() + "usr/share/man/man1/" + program + ".1.gz";
    const RunResult text = Tool("/bin/sh", {"-c", "zcat '" + page + "' | groff -man -ww -z -Tutf8"});
    EXPECT_EQ(text.status, 0) << program;
    EXPECT_EQ(text.stderrText, "") << program;
    const std::string roff = Tool("/bin/sh", {"-c", "zcat '" + page + "'"}).stdoutText;
    EXPECT_TRUE(Contains(roff, "VEXLOR_HOME")) << program;
    EXPECT_FALSE(Contains(roff, VEXLOR_BIN_DIR)) << program;
  }
  const std::string cliPage =
      Tool("/bin/sh", {"-c", "zcat '" + root_.path() + "usr/share/man/man1/vexlor-cli.1.gz'"})
          .stdoutText;
  // The verbs' own help is in the page of vexlor-cli.
  EXPECT_TRUE(Contains(cliPage, "no\\-reset")) << cliPage;
  // A verb's usage stands on its own under the verb's heading: not run into the heading,
  // its wrapped part not taken for an option, and no option's words taken for its value.
  EXPECT_TRUE(Contains(cliPage, ".SS \"The run verb:\"\n.IP\nvexlor\\-cli run COMMAND..."))
      << cliPage;
  EXPECT_FALSE(Contains(cliPage, ".TP\n[\\-\\-crystal N]")) << cliPage;
  EXPECT_FALSE(Contains(cliPage, "\\fB\\-\\-result\\-file\\fR NAME the result")) << cliPage;
}

}  // namespace
}  // namespace vexlor::package
