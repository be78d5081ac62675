/*
 * Tests of what happens at program start: how the command line is split into a program directory,
 * window, help and batch words; which batch words are refused; what the usage text says about the
 * program directory (Linux layout only); how a tool opens or explains its program directory; and
 * how newer installed files are offered. Most tests are tables of arguments and the expected
 * parse. They check the result of each call, and temporary directories stand in for the installed
 * and per-user folders.
 */
#include "app/program_start.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::ReadFile;
using testing::ScriptedUi;
using testing::TempDir;

// Each row gives a command line and the expected parse: program directory, help, window, window
// file and batch words. The rows show that --program-dir works in both the spaced and the "="
// form. They also show that batch words keep their order once that option and its value are taken
// out, and that port and reset words are accepted in either case and either order.
TEST(ProgramArgs, ProgramDirectoryWindowHelpAndBatch) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> programDir;
    bool help, window;
    std::optional<std::string> windowFile;
    Args batch;
  } cases[] = {
      {{}, {}, false, false, {}, {}},
      {{"--help"}, {}, true, false, {}, {}},
      {{"--program-dir", "/d", "-h"}, "/d", true, false, {}, {}},
      {{"--window"}, {}, false, true, {}, {}},
      {{"--window", "a.mhx"}, {}, false, true, "a.mhx", {}},
      {{"--program-dir=/d", "--window", "a.mhx"}, "/d", false, true, "a.mhx", {}},
      // Batch mode keeps its words in their places once the option is taken out.
      {{"a.mhx", "com3", "--program-dir", "/d", "no_reset"},
       "/d",
       false,
       false,
       {},
       {"a.mhx", "com3", "no_reset"}},
      {{"a.mhx", "COM12", "Reset"}, {}, false, false, {}, {"a.mhx", "COM12", "Reset"}},
      {{"a.mhx", "no_reset", "com256"}, {}, false, false, {}, {"a.mhx", "no_reset", "com256"}},
  };
  // Every row here must parse without an error. A failure prints the argument list so the failing
  // row can be found.
  for (const Case& c : cases) {
    const ProgramArgs a = ParseProgramArgs(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(a.error, "") << what;
    EXPECT_EQ(a.programDir, c.programDir) << what;
    EXPECT_EQ(a.help, c.help) << what;
    EXPECT_EQ(a.window, c.window) << what;
    EXPECT_EQ(a.windowFile, c.windowFile) << what;
    EXPECT_EQ(a.batchArgs, c.batch) << what;
  }
  // These must each give an error: an option without a value, an empty "=" value, two window files
  // and an unknown option.
  for (const Args& wrong : {Args{"--program-dir"}, Args{"--program-dir="},
                            Args{"--window", "a", "b"}, Args{"--verbose", "a.mhx"}})
    EXPECT_NE(ParseProgramArgs(wrong).error, "") << ::testing::PrintToString(wrong);
}

// A word after the hex file that names no port and no reset choice must stop the run,
// never leave the port at COM1: on a line that is another station's board.
TEST(ProgramArgs, BatchWordsThatAreNoPortNorResetAreRefused) {
  using Args = std::vector<std::string>;
  // Each row pairs a batch command line with the exact error text it must produce.
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"a.mhx", "com"},
       "unknown word 'com' after the hex file (the port com1 to com256, "
       "reset or no_reset)"},
      {{"a.mhx", "com3", "noreset"},
       "unknown word 'noreset' after the hex file (the port "
       "com1 to com256, reset or no_reset)"},
      {{"a.mhx", "--help"},
       "unknown word '--help' after the hex file (the port com1 to "
       "com256, reset or no_reset)"},
      {{"a.mhx", "com0"}, "'com0' is no serial port (com1 to com256)"},
      {{"a.mhx", "com257"}, "'com257' is no serial port (com1 to com256)"},
      {{"a.mhx", "com012"}, "'com012' is no serial port (com1 to com256)"},
      {{"a.mhx", "reset", "no_reset", "com7"},
       "'com7' comes too late: the port is the second or third argument"},
  };
  // Every refused row must also set batchWordsRefused and leave batchArgs empty, so no batch run
  // can start from partly read words.
  for (const Case& c : cases) {
    const ProgramArgs a = ParseProgramArgs(c.args);
    EXPECT_EQ(a.error, c.error) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(a.batchWordsRefused);
    EXPECT_TRUE(a.batchArgs.empty());
  }
  // An unknown option is an error too, but it is not counted as a refused batch word.
  EXPECT_FALSE(ParseProgramArgs({"--verbose", "a.mhx"}).batchWordsRefused);
}

#ifndef _WIN32  // the Linux layout: /usr/share and XDG (Windows paths: windows_test.cpp)
TEST(ProgramArgs, HelpSaysWhichProgramDirectoryIsInUse) {
  TempDir t;
  t.Write("usr/bin/.keep", "");
  // The executable lives under usr/bin, and the per-user base is "xdg". The usage text must name
  // xdg/vexlor/ as the folder in use and usr/share/vexlor/ as its source at the first start.
  ProgramDirInputs in{{}, {}, t.File("usr/bin/vexlor"), t.File("xdg"), {}};
  std::string text = ProgramUsage(ChooseProgramDirectory(in), true);
  EXPECT_NE(text.find("\nProgram directory in use: " + t.File("xdg/vexlor/") +
                      " (the per-user folder; made and filled from " +
                      t.File("usr/share/vexlor/") + " at the first start)\n"),
            std::string::npos)
      << text;
  // --window appears only in the full usage text (second argument true) and is absent from the
  // short one.
  EXPECT_NE(text.find("--window"), std::string::npos);
  EXPECT_EQ(ProgramUsage(ChooseProgramDirectory(in), false).find("--window"), std::string::npos);

  // A VEXLOR_HOME that names a missing directory leaves no program directory, and the help text
  // must say why.
  in.vexlorHome = t.File("gone");
  text = ProgramUsage(ChooseProgramDirectory(in), true);
  EXPECT_NE(text.find("\nProgram directory: none (VEXLOR_HOME: no such directory '" +
                      t.File("gone") + "')\n"),
            std::string::npos)
      << text;
}

TEST(ProgramArgs, ToolsSayWhatTheFillingDidAndWhyThereIsNoDirectory) {
  TempDir t;
  t.Write("usr/share/vexlor/CHIPDEF.INI", "[RZ62400]\r\n");
  const ProgramDirInputs in{{}, {}, t.File("usr/bin/vexlor-cli"), t.File("xdg"), {}};
  std::ostringstream err;
  // With only the installed CHIPDEF.INI present, the tool gets the per-user folder back and one
  // line on its error stream saying it was created and filled.
  EXPECT_EQ(OpenProgramDirForTool(in, "vexlor-cli", err), t.File("xdg/vexlor/"));
  EXPECT_EQ(err.str(), "vexlor-cli: program directory " + t.File("xdg/vexlor/") +
                           " created and filled from " + t.File("usr/share/vexlor/") + "\n");

  std::ostringstream err2;
  // A --program-dir that does not exist yields no directory and a message naming the option and
  // the path.
  EXPECT_EQ(OpenProgramDirForTool({t.File("gone"), {}, "", {}, {}}, "vexlor", err2), std::nullopt);
  EXPECT_EQ(err2.str(), "vexlor: --program-dir: no such directory '" + t.File("gone") + "'\n");
}
#endif  // _WIN32

// A No leaves the user's file as it was. A Yes puts the installed file in its place and keeps the
// old one as CHIPDEF.INI.old.
TEST(InstalledOffers, TheWindowAsksOnceAndTakesTheFilesOnlyOnYes) {
  TempDir t;
  t.Write("usr/share/vexlor/CHIPDEF.INI", "new");
  t.Write("user/CHIPDEF.INI", "mine");
  const std::vector<InstalledOffer> offers = {
      {"CHIPDEF.INI", t.File("usr/share/vexlor/CHIPDEF.INI"), t.File("user/CHIPDEF.INI"), true}};

  ScriptedUi ui;
  ui.answers = {Answer::No};
  EXPECT_FALSE(OfferInstalledFiles(ui, offers));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(ui.messages[0].caption, "vexlor");
  EXPECT_EQ(ui.messages[0].text,
            "A newer CHIPDEF.INI is installed in " + t.File("usr/share/vexlor/") +
                ".\n\nUse the installed file in " + t.File("user/") +
                "?\nYours is kept as CHIPDEF.INI.old. You are not asked again.");
  EXPECT_EQ(ReadFile(t.File("user/CHIPDEF.INI")), "mine");

  ui.answers = {Answer::Yes};
  EXPECT_TRUE(OfferInstalledFiles(ui, offers));
  EXPECT_EQ(ReadFile(t.File("user/CHIPDEF.INI")), "new");
  EXPECT_EQ(ReadFile(t.File("user/CHIPDEF.INI.old")), "mine");

  // Nothing to offer: no question.
  EXPECT_FALSE(OfferInstalledFiles(ui, {}));
  // An empty offer list asks nothing, so the message count stays at the two questions asked above.
  EXPECT_EQ(ui.messages.size(), 2u);
}

}  // namespace
}  // namespace vexlor
