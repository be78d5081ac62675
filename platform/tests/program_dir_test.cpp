/*
 * Tests the path helpers, the choice of program directory and the Customize.ini COM port mapping.
 * The choice is made in order from the --program-dir option, VEXLOR_HOME, the executable's folder
 * when it holds CHIPDEF.INI, and then a per-user folder under XDG_DATA_HOME or the home directory.
 * ChooseProgramDirectory only decides and never creates anything. OpenProgramDirectory also fills
 * the folder from the installed data, but only when the choice is the per-user folder.
 */
#include "platform/program_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/com_ports.h"
#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

TEST(ProgramDirectory, RefusesAModulePathThatFillsTheBuffer) {
  const std::string dir = "/opt/vexlor/";
  // The 12-character folder plus the x's comes to kMaxModulePath - 1, which is 259, so
  // kMaxModulePath is 260. One more character fills the buffer and leaves no room for its
  // terminating zero.
  std::string fits = dir + std::string(kMaxModulePath - 1 - dir.size(), 'x');  // 259 chars
  std::string fills = fits + "y";                                              // 260 chars
  ASSERT_EQ(fits.size(), 259u);
  EXPECT_EQ(DirectoryOfModule(fits), dir);
  EXPECT_EQ(DirectoryOfModule(fills), std::nullopt);
  EXPECT_EQ(DirectoryOfModule(""), std::nullopt);
}

TEST(ProgramDirectory, OfTheRunningExecutableEndsWithSlash) {
  std::optional<std::string> dir = ProgramDirectory();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->back(), '/');
  EXPECT_TRUE(DirectoryExists(*dir));
}

// Only '/' separates folders. A backslash belongs to the name, so a Windows-style path is a whole
// name with no directory, and a trailing slash gives an empty name.
TEST(ProgramDirectory, PathParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
  } cases[] = {{"/a/b/sample.mhx", "sample.mhx", "/a/b/"},
               {"sample.mhx", "sample.mhx", ""},
               // A backslash is part of a Linux file name.
               {"/hex/a\\b.mhx", "a\\b.mhx", "/hex/"},
               {"C:\\hex\\x.mhx", "C:\\hex\\x.mhx", ""},
               {"/a/b/", "", "/a/b/"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
  }
}

// FileExists is false for a folder, and the ".bin" extension is matched without regard to case. A
// bare "bin" has no dot and is not a binary name.
TEST(ProgramDirectory, FilesDirectoriesAndBinaryNames) {
  testing::TempDir dir;
  std::string f = dir.Write("x.BIN", "1");
  EXPECT_TRUE(FileExists(f));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_TRUE(DirectoryExists(dir.path()));
  EXPECT_FALSE(DirectoryExists(f));
  EXPECT_TRUE(IsBinaryFileName(f));
  EXPECT_TRUE(IsBinaryFileName("a.Bin"));
  EXPECT_FALSE(IsBinaryFileName("bin"));
  EXPECT_FALSE(IsBinaryFileName("a.mhx"));
}

// The ProgramDirInputs fields are, in order: option, VEXLOR_HOME, executable path, XDG_DATA_HOME
// and home. The chosen folder always ends with '/'. The installed usr/bin/ holds no CHIPDEF.INI,
// so the per-user folder is chosen there.
TEST(ProgramDirectory, ChosenByOptionEnvironmentExecutableFolderThenPerUser) {
  testing::TempDir t;
  t.Write("portable/CHIPDEF.INI", "[RZ62400]\r\n");
  t.Write("named/Customize.ini", "");
  t.Write("usr/bin/.keep", "");
  const std::string portable = t.File("portable/vexlor");
  const std::string installed = t.File("usr/bin/vexlor");
  struct Case {
    const char* what;
    ProgramDirInputs in;
    ProgramDirSource source;
    std::string dir;
  } cases[] = {
      {"option before VEXLOR_HOME", {t.File("named"), t.File("usr"), portable, {}, {}},
       ProgramDirSource::Option, t.File("named/")},
      {"VEXLOR_HOME before the executable's folder", {{}, t.File("named/"), portable, {}, {}},
       ProgramDirSource::Environment, t.File("named/")},
      {"the executable's folder with CHIPDEF.INI", {{}, {}, portable, t.File("xdg"), {}},
       ProgramDirSource::Executable, t.File("portable/")},
      {"per-user under XDG_DATA_HOME", {{}, {}, installed, t.File("xdg"), t.File("home")},
       ProgramDirSource::PerUser, t.File("xdg/vexlor/")},
      {"a relative XDG_DATA_HOME is ignored", {{}, {}, installed, "xdg", t.File("home")},
       ProgramDirSource::PerUser, t.File("home/.local/share/vexlor/")},
      {"no executable path", {{}, {}, "", {}, t.File("home")}, ProgramDirSource::PerUser,
       t.File("home/.local/share/vexlor/")},
  };
  for (const Case& c : cases) {
    const ProgramDirChoice choice = ChooseProgramDirectory(c.in);
    EXPECT_TRUE(choice.ok()) << c.what << ": " << choice.problem;
    EXPECT_EQ(choice.source, c.source) << c.what;
    EXPECT_EQ(choice.dir, c.dir) << c.what;
    // Choosing never creates anything.
    EXPECT_FALSE(DirectoryExists(t.File("xdg"))) << c.what;
  }
  // The installed data lies beside the executables' bin/.
  EXPECT_EQ(ChooseProgramDirectory(cases[3].in).installedData, t.File("usr/share/vexlor/"));
}

// The 250-character folder makes both the executable's path and the per-user path too long for the
// limit. "gone" never exists, for the option and VEXLOR_HOME cases.
TEST(ProgramDirectory, ChoicesThatFail) {
  testing::TempDir t;
  t.Write("long/.keep", "");
  const std::string longDir = t.File("long/") + std::string(250, 'd');
  std::filesystem::create_directories(longDir);
  std::ofstream(longDir + "/CHIPDEF.INI") << "[RZ62400]\r\n";
  struct Case {
    const char* what;
    ProgramDirInputs in;
    ProgramDirError error;
    const char* problem;
  } cases[] = {
      {"missing --program-dir", {t.File("gone"), {}, "", {}, t.path()},
       ProgramDirError::NoSuchDirectory, "--program-dir: no such directory"},
      {"missing VEXLOR_HOME", {{}, t.File("gone"), "", {}, t.path()},
       ProgramDirError::NoSuchDirectory, "VEXLOR_HOME: no such directory"},
      {"a program whose path fills the buffer", {{}, {}, longDir + "/vexlor", {}, t.path()},
       ProgramDirError::PathTooLong, "path too long"},
      {"a per-user folder too long", {{}, {}, "", longDir, {}}, ProgramDirError::PathTooLong,
       "path too long"},
      {"no home at all", {{}, {}, "", {}, {}}, ProgramDirError::NoHome, "neither XDG_DATA_HOME"},
  };
  for (const Case& c : cases) {
    const ProgramDirChoice choice = ChooseProgramDirectory(c.in);
    EXPECT_EQ(choice.error, c.error) << c.what;
    EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << c.what << ": " << choice.problem;
  }
}

// A per-user choice is created as xdg/vexlor/ and filled with the CHIPDEF.INI copied from
// usr/share/vexlor/.
TEST(ProgramDirectory, OpeningThePerUserFolderFillsIt) {
  testing::TempDir t;
  t.Write("usr/share/vexlor/CHIPDEF.INI", "[RZ62400]\r\n");
  const OpenedProgramDir opened =
      OpenProgramDirectory({{}, {}, t.File("usr/bin/vexlor"), t.File("xdg"), {}});
  ASSERT_TRUE(opened.choice.ok()) << opened.choice.problem;
  EXPECT_TRUE(opened.fill.created);
  EXPECT_TRUE(FileExists(t.File("xdg/vexlor/CHIPDEF.INI")));
  // Any other choice is used as it is.
  const OpenedProgramDir named = OpenProgramDirectory({t.File("xdg"), {}, "", {}, {}});
  EXPECT_TRUE(named.fill.copied.empty());
  EXPECT_EQ(named.choice.dir, t.File("xdg/"));
}

// Without an entry, COMn maps to /dev/ttyS(n-1), so COM1 gives ttyS0 and COM8 gives ttyS7. A
// chosen device is stored as COMn under [Ports] in Customize.ini.
TEST(ComPorts, MappingFromCustomizeIniWithTtySDefault) {
  testing::TempDir dir;
  EXPECT_EQ(ComDevicePath(dir.path(), 1), "/dev/ttyS0");
  EXPECT_EQ(ComDevicePath(dir.path(), 8), "/dev/ttyS7");
  ASSERT_TRUE(SetComDevicePath(dir.path(), 3, "/dev/ttyUSB0"));
  EXPECT_EQ(ComDevicePath(dir.path(), 3), "/dev/ttyUSB0");
  EXPECT_EQ(ini::GetString(dir.File("Customize.ini"), "Ports", "COM3", ""), "/dev/ttyUSB0");
  // An empty choice falls back to the default again.
  ASSERT_TRUE(SetComDevicePath(dir.path(), 3, ""));
  EXPECT_EQ(ComDevicePath(dir.path(), 3), "/dev/ttyS2");
}

}  // namespace
}  // namespace vexlor
