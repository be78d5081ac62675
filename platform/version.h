// The program's version, as every executable prints it for --version.
#pragma once

#include <string>

namespace vexlor {

// "0.2.0.7", with "b" after it for a pre-release build.
inline std::string ProgramVersion() {
  std::string text = std::to_string(VEXLOR_VERSION_MAJOR + 0) + "." +
                     std::to_string(VEXLOR_VERSION_MINOR + 0) + "." +
                     std::to_string(VEXLOR_VERSION_PATCH + 0) + "." +
                     std::to_string(VEXLOR_VERSION_TWEAK + 0);
  if (VEXLOR_PRERELEASE + 0) text += "b";
  return text;
}

// The line --version prints: "vexlor-cli 0.2.0.7".
inline std::string VersionLine(const std::string& program) {
  return program + " " + ProgramVersion() + "\n";
}

}  // namespace vexlor
