// The command line of `vexlor-cli run`, shared with `vexlor-cli gang`, which checks it
// once and hands it to one run per board.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_controls.h"

namespace vexlor::cli {

struct FlashCommand {
  const char* word;   // on the command line
  const char* title;  // as the window's button says it
  Control control;
};

const FlashCommand* FindCommand(const std::string& word);

struct RunOptions {
  std::vector<const FlashCommand*> commands;
  std::optional<std::string> hex, param, chip, crystal, programDir;
  std::optional<int> com;
  bool noReset = false;
  bool json = false;
  std::string resultFile;  // empty: MESSFILE.TXT
};

// Parses the arguments after "run". False, with the reason on err, for a wrong line.
// tool names the program in the messages ("vexlor-cli run").
bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& o, std::ostream& err,
                     const char* tool);

// A result file's words in one line for people and the JSON result: the text after NG,
// or for OK the words of a normal end.
std::string ResultText(const std::string& content);

// The path made absolute against the current directory.
std::string AbsolutePath(const std::string& path);

}  // namespace vexlor::cli
