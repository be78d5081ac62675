#include "hexfile/hex_format.h"

#include <unistd.h>

#include <cctype>

#include "hexfile/elf_reader.h"
#include "hexfile/hex_file_open.h"
#include "hexfile/intel_hex_reader.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

std::string LowerExtension(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// True when the first character after any line ends is 'S'. A file that cannot be read
// is left to the Intel HEX reader, which says why.
bool StartsWithSRecord(const std::string& path) {
  const int fd = OpenHexFileForReading(path);
  if (fd < 0) return false;
  char head[256];
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  for (ssize_t i = 0; i < got; ++i) {
    if (head[i] == '\r' || head[i] == '\n') continue;
    return head[i] == 'S';
  }
  return false;
}

}  // namespace

HexFormat HexFormatOf(const std::string& path) {
  if (IsBinaryFileName(path)) return HexFormat::Binary;
  const std::string ext = LowerExtension(path);
  if (ext == ".elf" || ext == ".axf") return HexFormat::Elf;
  if (ext == ".hex" || ext == ".ihx")
    return StartsWithSRecord(path) ? HexFormat::SRecord : HexFormat::IntelHex;
  return HexFormat::SRecord;
}

const char* HexFormatName(HexFormat format) {
  switch (format) {
    case HexFormat::SRecord: return "S-format";
    case HexFormat::Binary: return "binary";
    case HexFormat::IntelHex: return "Intel HEX";
    case HexFormat::Elf: return "ELF";
  }
  return "";
}

DecodeResult DecodeHexImageInto(const std::string& path, HexFormat format,
                                std::span<uint8_t> buffer, uint32_t imageBase, uint32_t highest) {
  switch (format) {
    case HexFormat::IntelHex: return DecodeIntelHexInto(path, buffer, imageBase, highest);
    case HexFormat::Elf: return DecodeElfInto(path, buffer, imageBase, highest);
    case HexFormat::SRecord:
    case HexFormat::Binary: break;
  }
  return DecodeSRecordsInto(path, buffer, imageBase, highest);
}

DecodeResult DecodeHexImage(const std::string& path, HexFormat format, MemoryImage& image,
                            uint32_t imageBase, uint32_t highest) {
  image.imageBase = imageBase;
  return DecodeHexImageInto(path, format, image.bytes, imageBase, highest);
}

}  // namespace vexlor
