// A fresh temporary directory for a test (a program directory, usually), removed with
// everything in it when the object goes.
#pragma once

#include <string>
#include <vector>
#include <cstdint>

namespace vexlor::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory with a trailing '/'.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }
  // Writes text or bytes to name (relative to the directory) and returns the full path.
  std::string Write(const std::string& name, const std::string& content) const;
  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& content) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& path);

}  // namespace vexlor::testing
