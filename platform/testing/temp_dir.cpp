/*
 * Creates a uniquely named directory under the system temporary directory, using mkdtemp on POSIX
 * or up to 100 random names on Windows. The path keeps a trailing separator so file names are
 * appended directly. Write, WriteBytes and Read all resolve names against it, and the destructor
 * removes the whole tree.
 */
#include "platform/testing/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <stdexcept>

#include "platform/file_system.h"

namespace vexlor::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, made only if nobody has it yet.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a collision just draws another
  // 48-bit name. After 100 misses the constructor throws.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "vexlor-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) path_ = PathText(base / name) + "\\";
  }
  if (path_.empty()) throw std::runtime_error("no temporary directory");
#else
  std::string templ = (std::filesystem::temp_directory_path() / "vexlor-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ + "/";
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors go into ec, so a failed removal never throws from the destructor.
  std::filesystem::remove_all(FsPath(path_), ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  std::string full = path_ + name;
  // Missing parent folders are made, so a name such as "sub/a.ini" works.
  std::filesystem::create_directories(FsPath(full).parent_path());
  std::ofstream(FsPath(full), std::ios::binary) << content;
  return full;
}

std::string TempDir::WriteBytes(const std::string& name, const std::vector<uint8_t>& c) const {
  return Write(name, std::string(c.begin(), c.end()));
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(path_ + name); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vexlor::testing
