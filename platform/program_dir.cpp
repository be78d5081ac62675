#include "platform/program_dir.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace vexlor {

std::optional<std::string> DirectoryOfModule(const std::string& modulePath) {
  if (modulePath.empty() || modulePath.size() >= kMaxModulePath) return std::nullopt;
  std::string dir = DirectoryOf(modulePath);
  if (dir.empty()) return std::nullopt;
  return dir;
}

std::optional<std::string> ProgramDirectory() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  char real[PATH_MAX + 1];
  std::string path = ::realpath(buf, real) ? std::string(real) : std::string(buf);
  return DirectoryOfModule(path);
}

std::string FileNameOf(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string DirectoryOf(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsBinaryFileName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".bin";
}

}  // namespace vexlor
