/*
 * Opens hex input through the platform's regular-file check, and moves a descriptor past a leading
 * UTF-8 byte order mark before the line readers start.
 */
#include "hexfile/hex_file_open.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace vexlor {

int OpenHexFileForReading(const std::string& path) { return OpenRegularFileForReading(path); }

bool SkipUtf8Bom(int fd) {
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  char head[3];
  size_t got = 0;
  while (got < sizeof head) {
    const auto n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  const bool bom = got == sizeof head && std::memcmp(head, kBom, sizeof head) == 0;
  // Fewer than three bytes, or any three other than the mark, rewind to 0 so the reader sees them
  // all again.
  return ::lseek(fd, bom ? 3 : 0, SEEK_SET) >= 0;
}

}  // namespace vexlor
