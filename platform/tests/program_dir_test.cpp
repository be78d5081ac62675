#include "platform/program_dir.h"

#include <gtest/gtest.h>

#include "platform/com_ports.h"
#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

TEST(ProgramDirectory, RefusesAModulePathThatFillsTheBuffer) {
  const std::string dir = "/opt/vexlor/";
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

TEST(ProgramDirectory, PathParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
  } cases[] = {{"/a/b/sample.mhx", "sample.mhx", "/a/b/"},
               {"sample.mhx", "sample.mhx", ""},
               {"C:\\hex\\x.mhx", "x.mhx", "C:\\hex\\"},
               {"/a/b/", "", "/a/b/"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
  }
}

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
