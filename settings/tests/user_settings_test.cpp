#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

TEST(UserSettings, MissingFileGivesDefaults) {
  TempDir dir;
  UserSettings s = LoadUserSettings(dir.path(), {});
  EXPECT_EQ(s.comIndex, 0);
  EXPECT_EQ(s.soundEnabled, 0);
  EXPECT_EQ(s.errorWave, "<none>");
  EXPECT_EQ(s.endWave, "<none>");
  EXPECT_EQ(s.errorType, 0);
  EXPECT_EQ(s.endType, 0);
  EXPECT_EQ(s.errorEnabled, 0);
  EXPECT_EQ(s.endEnabled, 0);
  EXPECT_EQ(s.toolTips, 0);
}

TEST(UserSettings, ReadsEveryKey) {
  TempDir dir;
  dir.Write("Customize.ini",
            "[Com]\r\nCom=5\r\n[Sound]\r\nSound=1\r\nErrorEnable=1\r\nErrorType=1\r\n"
            "ErrorPass=/snd/err.wav\r\nEndEnable=1\r\nEndType=0\r\nEndPass=/snd/end.wav\r\n"
            "[Tool]\r\nToolTips=1\r\n");
  UserSettings s = LoadUserSettings(dir.path(), {});
  EXPECT_EQ(s.comIndex, 5);
  EXPECT_EQ(s.soundEnabled, 1);
  EXPECT_EQ(s.errorEnabled, 1);
  EXPECT_EQ(s.errorType, 1);
  EXPECT_EQ(s.errorWave, "/snd/err.wav");
  EXPECT_EQ(s.endEnabled, 1);
  EXPECT_EQ(s.endType, 0);
  EXPECT_EQ(s.endWave, "/snd/end.wav");
  EXPECT_EQ(s.toolTips, 1);
  // One argument (the hex file) leaves the port to the file.
  EXPECT_EQ(LoadUserSettings(dir.path(), {"a.mhx"}).comIndex, 5);
}

TEST(UserSettings, PortFromArgumentsWithTwoOrMore) {
  TempDir dir;
  dir.Write("Customize.ini", "[Com]\r\nCom=6\r\n");
  struct Case {
    std::vector<std::string> args;
    int comIndex;
  } cases[] = {
      {{"a.mhx", "COM3"}, 2},
      {{"a.mhx", "cOm8"}, 7},
      {{"a.mhx", "reset"}, 0},         // names no port: COM1, not the file's
      {{"a.mhx", "com5", "com2"}, 1},  // names tried in order, each against both
      {{"a.mhx", "no_reset", "com4"}, 3},
      {{"a.mhx", "com9"}, 8},  // any port the system numbers, not COM1 in its place
      {{"a.mhx", "reset", "COM12"}, 11},
      {{"a.mhx", "com256"}, 255},
      {{"a.mhx", "com40", "com12"}, 11},  // of two the lower number, as among com1..com8
      {{"a.mhx", "com3", "com12"}, 2},
      {{"a.mhx", "com257"}, 0},                     // no port (refused before a run starts)
      {{"a.mhx", "reset", "no_reset", "com7"}, 0},  // only the second and third count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadUserSettings(dir.path(), c.args).comIndex, c.comIndex)
        << c.args[1] << (c.args.size() > 2 ? " " + c.args[2] : "");
  }
}

TEST(UserSettings, CommandCaption) {
  EXPECT_EQ(CommandCaption(0), "Command  to  COM1");
  EXPECT_EQ(CommandCaption(2), "Command  to  COM3");
}

}  // namespace
}  // namespace vexlor
