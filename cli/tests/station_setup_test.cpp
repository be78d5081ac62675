// vexlor-cli ports and select, run as separate programs the way a set-up script runs
// them; the permission cases as a user who is not root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/unprivileged.h"

namespace {

using vexlor::testing::Checks;
using vexlor::testing::ReadFile;
using vexlor::testing::TempDir;

// status stays -1 when the shell did not exit normally, as when a signal ended it.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Wraps s in single quotes for the shell, each quote inside closing the quoted run, escaped, then
// reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs cli with args, its output kept in files of scratch.
Outcome Run(const std::string& cli, const std::string& scratch,
            const std::vector<std::string>& args) {
  // scratch is joined to the file names as it stands, so it must end with a path separator.
  std::string cmd = Quote(cli);
  for (const auto& a : args) cmd += " " + Quote(a);
  // Standard input from /dev/null keeps a program that asks for input from waiting on the terminal
  // running the tests.
  cmd += " >" + Quote(scratch + "stdout") + " 2>" + Quote(scratch + "stderr") + " </dev/null";
  const int raw = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = ReadFile(scratch + "stdout");
  o.err = ReadFile(scratch + "stderr");
  return o;
}

// The chip list from the source tree, so the chip names, crystals and indices the tests use come
// from the real data.
std::string Chipdef() { return ReadFile(std::string(VEXLOR_SOURCE_DIR) + "/data/CHIPDEF.INI"); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A program directory and a scratch folder, both made by whoever runs the check.
struct Station {
  TempDir dir, scratch;
  // Each Station copies CHIPDEF.INI into a fresh program directory, so one check's files never
  // reach another's.
  Station() { dir.Write("CHIPDEF.INI", Chipdef()); }
  std::string Datafile() const { return dir.File("DATAFILE.TXT"); }
  std::string Customize() const { return dir.File("Customize.ini"); }
};

class StationSetupTest : public ::testing::Test {
 protected:
  // The binary is copied into its own temporary folder and both are made 0755, so a user who
  // cannot reach the build tree can still run it.
  StationSetupTest() {
    // A copy of the program that the unprivileged user may run wherever the build is.
    tools.Write("vexlor-cli", ReadFile(std::string(VEXLOR_BIN_DIR) + "/vexlor-cli"));
    cli = tools.File("vexlor-cli");
    ::chmod(tools.path().c_str(), 0755);
    ::chmod(cli.c_str(), 0755);
  }
  // args is taken by value so appending --program-dir leaves the caller's list alone; ::Run names
  // the free function this member hides.
  Outcome Run(Station& s, std::vector<std::string> args) {
    args.push_back("--program-dir");
    args.push_back(s.dir.path());
    return ::Run(cli, s.scratch.path(), args);
  }
  TempDir tools;
  std::string cli;
};

TEST_F(StationSetupTest, SelectRecordsTheChoicesAsTheWindowDoes) {
  Station s;
  const std::string hex = s.dir.Write("hex/app.mhx", "S9030000FC\n");
  const std::string prm = s.dir.Write("a.prm", "[Chip]\r\nSTARTADDRESS=0\r\nROMSIZE=1000\r\n");
  const Outcome o = Run(s, {"select", "--chip", "rz62800", "--crystal=12MHz", "--hex", hex,
                            "--param", prm});
  EXPECT_EQ(o.status, 0) << o.err;
  // The chip named in lower case and the crystal are stored as indices (CPU=1, RATE=1), the hex
  // and parameter paths as given, each line ended by CRLF.
  EXPECT_EQ(ReadFile(s.Datafile()), "[Recent]\r\nCPU=1\r\nRATE=1\r\nWrite File=" + hex +
                                        "\r\nParameter File=" + prm + "\r\n");
  EXPECT_TRUE(Contains(o.out, "chip            RZ62800")) << o.out;
  EXPECT_TRUE(Contains(o.out, "crystal         12MHz")) << o.out;

  // Without options: what is chosen now. The crystal by index; the rest stays.
  EXPECT_EQ(Run(s, {"select", "--crystal", "3"}).status, 0);
  // Selecting only crystal 3 kept the hex and parameter files from the first run, and index 3
  // names 20MHz.
  const Outcome shown = Run(s, {"select"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(Contains(shown.out, "crystal         20MHz")) << shown.out;
  EXPECT_TRUE(Contains(shown.out, "hex file        " + hex)) << shown.out;
  EXPECT_TRUE(Contains(shown.out, "parameter file  " + prm)) << shown.out;
}

TEST_F(StationSetupTest, SelectChecksEverythingBeforeWritingAnything) {
  Station s;
  const std::string hex = s.dir.Write("app.mhx", "S9030000FC\n");
  const std::string before = "[Recent]\r\nCPU=0\r\nRATE=2\r\n";
  s.dir.Write("DATAFILE.TXT", before);
  // A section whose FlashSize says there is no flash is no chip, and the refusal says why.
  s.dir.Write("CHIPDEF.INI", Chipdef() +
                                 "\r\n[RZBAD]\r\nDownloadFile=k.bin\r\nLoadAddress=0\r\n"
                                 "StartAddress=0\r\nEndAddress=FFFFF\r\nFlashSize=0\r\n"
                                 "Clock=10MHz\r\nBaud=9600\r\n");
  // Each refusal has its own message; all must exit 2 and leave DATAFILE.TXT byte for byte as
  // before, so every check must come before any write.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"select", "--chip", "RZ99", "--hex", hex}, "no chip 'RZ99'"},
      {{"select", "--chip", "rzbad", "--hex", hex}, "[RZBAD] FlashSize=0 is no flash at all"},
      {{"select", "--chip", "RZ62400", "--crystal", "11MHz"}, "RZ62400 has no crystal '11MHz'"},
      {{"select", "--crystal", "4"}, "has no crystal '4'"},
      {{"select", "--chip", "RZ62800", "--hex", s.dir.File("none.mhx")}, "no hex file"},
      {{"select", "--param", s.dir.path()}, "no parameter file"},
      {{"select", "--chip", "RZ4F0E20KA STEP1", "--hex", hex}, "fixed hex file"},
      {{"select", "--hex", s.dir.Write("a\nb.mhx", "S9030000FC\n")}, "line break"},
      {{"select", "--chip"}, "--chip needs a value"},
      {{"select", "RZ62400"}, "unknown argument"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(s, c.args);
    EXPECT_EQ(o.status, 2) << c.says;
    EXPECT_TRUE(Contains(o.err, c.says)) << o.err;
    EXPECT_EQ(ReadFile(s.Datafile()), before) << c.says;
  }
}

// map stores the device under [Ports] even when it is absent, with only a warning; use then
// records COM3 as Com=2 under [Com], keeping the [Sound] section already there.
TEST_F(StationSetupTest, PortsMapUseAndList) {
  Station s;
  s.dir.Write("Customize.ini", "[Sound]\r\nSound=1\r\n");
  Outcome o = Run(s, {"ports", "map", "3", "/dev/ttyUSB7"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "COM3 is /dev/ttyUSB7\n");
  EXPECT_TRUE(Contains(o.err, "/dev/ttyUSB7 is not present now")) << o.err;
  o = Run(s, {"ports", "use", "COM3"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "the flash commands use COM3 (/dev/ttyUSB7)\n");
  EXPECT_EQ(ReadFile(s.Customize()),
            "[Sound]\r\nSound=1\r\n[Ports]\r\nCOM3=/dev/ttyUSB7\r\n[Com]\r\nCom=2\r\n");

  // The list marks the chosen port with * and tags unmapped ports with their default device.
  o = Run(s, {"ports"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Contains(o.out, "* COM3  /dev/ttyUSB7  (not present)\n")) << o.out;
  EXPECT_TRUE(Contains(o.out, "  COM1  /dev/ttyS0  (default)")) << o.out;
  EXPECT_TRUE(Contains(o.out, "serial devices present:\n")) << o.out;

  // An empty device returns the port to its default.
  EXPECT_EQ(Run(s, {"ports", "map", "3", ""}).out, "COM3 is /dev/ttyS2 (default)\n");

  // Unknown port, missing device, unknown subcommand, port 0 and an unknown option each exit 2
  // with a message.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"ports", "use", "9"}, {"ports", "map", "1"}, {"ports", "drop"},
        {"ports", "map", "0", "/dev/ttyS0"}, {"ports", "use", "2", "--bogus"}}) {
    o = Run(s, bad);
    EXPECT_EQ(o.status, 2) << bad.back();
    EXPECT_FALSE(o.err.empty());
  }
}

// The settings files a Linux user really has: what may not be read or written is left
// as it was, and the refusal says which file and why.
TEST_F(StationSetupTest, RefusedWritesLeaveTheFilesAsTheyWere) {
  // The lambda captures its own copy of the program path rather than the test object.
  const std::string cliCopy = cli;
  VEXLOR_EXPECT_UNPRIVILEGED([cliCopy] {
    Checks c;
    const std::string settings = "[Sound]\r\nSound=1\r\n[Tool]\r\nToolTips=1\r\n"
                                 "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";
    struct Case {
      const char* name;
      mode_t fileMode, folderMode;
      std::vector<std::string> args;
      const char* reason;
    } cases[] = {
        {"unreadable, map", 0000, 0755, {"ports", "map", "2", "/dev/ttyUSB1"},
         "it cannot be read (Permission denied)"},
        {"unreadable, use", 0000, 0755, {"ports", "use", "3"},
         "it cannot be read (Permission denied)"},
        {"read-only", 0444, 0755, {"ports", "use", "3"},
         "it cannot be written (Permission denied)"},
        {"read-only folder", 0644, 0555, {"ports", "map", "2", "/dev/ttyUSB1"},
         "cannot be written (Permission denied)"},
    };
    // Each case gets a fresh Station; the modes are restored before ReadFile so the contents can
    // be read back and compared.
    for (const Case& k : cases) {
      Station s;
      s.dir.Write("Customize.ini", settings);
      ::chmod(s.Customize().c_str(), k.fileMode);
      ::chmod(s.dir.path().c_str(), k.folderMode);
      std::vector<std::string> args = k.args;
      args.insert(args.end(), {"--program-dir", s.dir.path()});
      const Outcome o = ::Run(cliCopy, s.scratch.path(), args);
      ::chmod(s.dir.path().c_str(), 0755);
      ::chmod(s.Customize().c_str(), 0644);
      c.Equal(o.status, 1, std::string(k.name) + " exit status");
      // The message must name the file and the reason from the case, and the file must keep the
      // exact settings text.
      c.Expect(Contains(o.err, "cannot save " + s.Customize() + ": ") && Contains(o.err, k.reason),
               std::string(k.name) + " says: " + o.err);
      c.Equal(ReadFile(s.Customize()), settings, std::string(k.name) + " Customize.ini");
    }

    // A symbolic link is written through and stays a link.
    {
      // The real file sits in a subfolder and Customize.ini is only a link to it.
      Station s;
      const std::string real = s.dir.Write("shared/Customize.ini", settings);
      ::symlink(real.c_str(), s.Customize().c_str());
      const Outcome o =
          ::Run(cliCopy, s.scratch.path(),
              {"ports", "map", "2", "/dev/ttyUSB1", "--program-dir", s.dir.path()});
      c.Equal(o.status, 0, "link: exit status " + o.err);
      // lstat, not stat, so the mode describes the link itself rather than its target.
      struct stat st {};
      ::lstat(s.Customize().c_str(), &st);
      c.Expect(S_ISLNK(st.st_mode), "link: still a link");
      // The new mapping lands in the target, and the [Sound] section already there survives the
      // rewrite.
      c.Equal(vexlor::ini::GetString(real, "Ports", "COM2", ""), std::string("/dev/ttyUSB1"),
              "link: target");
      c.Equal(vexlor::ini::GetString(real, "Sound", "Sound", ""), std::string("1"), "link: kept");
    }

    // select: a DATAFILE.TXT that may not be written, and a read-only program directory.
    for (bool readOnlyFolder : {false, true}) {
      // With readOnlyFolder false only DATAFILE.TXT is 0444; with it true the file stays writable
      // and the folder is 0555, so only the folder blocks the save.
      Station s;
      const std::string hex = s.scratch.Write("app.mhx", "S9030000FC\n");
      const std::string before = "[Recent]\r\nCPU=0\r\n";
      s.dir.Write("DATAFILE.TXT", before);
      ::chmod(s.Datafile().c_str(), readOnlyFolder ? 0644 : 0444);
      if (readOnlyFolder) ::chmod(s.dir.path().c_str(), 0555);
      const Outcome o = ::Run(cliCopy, s.scratch.path(),
                            {"select", "--chip", "RZ62800", "--hex", hex, "--program-dir",
                             s.dir.path()});
      ::chmod(s.dir.path().c_str(), 0755);
      const std::string name = readOnlyFolder ? "select, read-only folder" : "select, read-only";
      c.Equal(o.status, 1, name + " exit status");
      c.Expect(Contains(o.err, "vexlor-cli select: cannot save " + s.Datafile() + ": "),
               name + " says: " + o.err);
      // A read-only program directory is also reported by a warning of its own.
      if (readOnlyFolder)
        c.Expect(Contains(o.err, "The program directory " + s.dir.path() + " cannot be written"),
                 name + " warns at start: " + o.err);
      c.Equal(ReadFile(s.Datafile()), before, name + " DATAFILE.TXT");
    }
    // The failures gathered by Checks go back to VEXLOR_EXPECT_UNPRIVILEGED.
    return c.failures();
  });
}

}  // namespace
