/*
 * Tests SplitWindowsCommandLine against a table of raw command lines and the arguments each should
 * give.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

// Covers a quoted folder that ends in a backslash, as a .bat passes it, which keeps its backslash
// without swallowing the next argument. It also covers an unclosed quote, which runs to the end of
// the line.
TEST(WindowsCommandLine, SplitsAsTheSystemDoesButNeverJoinsArgumentsAfterAFolder) {
  using Args = std::vector<std::string>;
  // The expected arguments leave out the program's own name, as the first case with its empty list
  // shows.
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {R"(vexlor.exe)", {}},
      {R"("C:\Program Files\vexlor\vexlor.exe" a.mhx  com12	no_reset)",
       {"a.mhx", "com12", "no_reset"}},
      {R"(vexlor "my file.mhx" "" x)", {"my file.mhx", "", "x"}},
      {R"(vexlor C:\dir\a.mhx \\server\share\b.mhx)",
       {R"(C:\dir\a.mhx)", R"(\\server\share\b.mhx)"}},
      {R"(vexlor C:\"Program Files"\a.mhx)", {R"(C:\Program Files\a.mhx)"}},
      // A .bat file's quoted folder with its closing backslash: the next argument stays
      // its own.
      {R"(vexlor --program-dir "C:\Program Files\vexlor\" a.mhx com3)",
       {"--program-dir", R"(C:\Program Files\vexlor\)", "a.mhx", "com3"}},
      {R"(vexlor --program-dir "C:\Program Files\vexlor\\" a.mhx)",
       {"--program-dir", R"(C:\Program Files\vexlor\)", "a.mhx"}},
      {R"(vexlor "\\server\share\\\" a.mhx)", {R"(\\server\share\\)", "a.mhx"}},
      {R"(vexlor "unclosed group)", {"unclosed group"}},
  };
  // The raw line is streamed on failure, so the output names the failing case.
  for (const Case& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << c.line;
}

}  // namespace
}  // namespace vexlor
