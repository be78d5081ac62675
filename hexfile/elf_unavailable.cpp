// ELF input where libelf is not at hand (the Windows build: Debian has no libelf for
// mingw-w64). The file is refused with a message that says what to do instead.
#include "hexfile/elf_reader.h"

#include "hexfile/hex_file_open.h"
#include "platform/program_dir.h"

#include <unistd.h>

namespace vexlor {

DecodeResult DecodeElfInto(const std::string& path, std::span<uint8_t>, uint32_t, uint32_t) {
  DecodeResult result;
  result.format = HexFormat::Elf;
  const int fd = OpenHexFileForReading(path);
  if (fd < 0) {
    result.error = DecodeError::OpenFailed;
    return result;
  }
  ::close(fd);
  result.error = DecodeError::ReadFailed;
  result.detail = ElfUnreadableReason(path);
  return result;
}

std::string ElfUnreadableReason(const std::string& path) {
  return FileNameOf(path) +
         ": this build reads no ELF files; convert it to S-records or Intel HEX "
         "first (objcopy -O srec " +
         FileNameOf(path) + " app.mhx)";
}

}  // namespace vexlor
