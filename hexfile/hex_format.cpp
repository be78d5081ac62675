/*
 * Picks the reader for an input file and hands the decoding to it. ChooseHexFormat first honours a
 * binary name, then sniffs up to 512 leading bytes through ContentFormat, and falls back to the
 * name and then to S-format. A name that disagrees with the content becomes a note, which the
 * choice-taking DecodeHexImage puts first among the result's warnings. DecodeHexImageInto sends
 * Intel HEX and ELF to their own readers and everything else, Binary included, to
 * DecodeSRecordsInto.
 */
#include "hexfile/hex_format.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "hexfile/elf_reader.h"
#include "hexfile/hex_file_open.h"
#include "hexfile/intel_hex_reader.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

// Lower-cases from the last dot of FileNameOf(path), dot included: "App.S19" gives ".s19", while a
// name without a dot gives an empty string, which matches no extension.
std::string LowerExtension(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The format a name says, if it says one.
std::optional<HexFormat> NamedFormat(const std::string& path) {
  // Checked before the extension, so the IsBinaryFileName rule wins over any other ending.
  if (IsBinaryFileName(path)) return HexFormat::Binary;
  const std::string ext = LowerExtension(path);
  if (ext == ".elf" || ext == ".axf") return HexFormat::Elf;
  if (ext == ".hex" || ext == ".ihx") return HexFormat::IntelHex;
  for (const char* s : {".mhx", ".cnv", ".ahx", ".s19", ".s28", ".s37", ".srec", ".mot"})
    if (ext == s) return HexFormat::SRecord;
  return std::nullopt;
}

// The format the file's first bytes show; none for a file that cannot be read, is empty
// or begins otherwise (its reader by name says what is wrong).
std::optional<HexFormat> ContentFormat(const std::string& path) {
  const int fd = OpenHexFileForReading(path);
  if (fd < 0) return std::nullopt;
  char head[512];
  ssize_t got;
  do {
    got = ::read(fd, head, sizeof head);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  // A read error or an empty file leaves the choice to the name.
  if (got <= 0) return std::nullopt;
  const size_t n = static_cast<size_t>(got);
  if (n >= 4 && std::memcmp(head,
                            "\x7F"
                            "ELF",
                            4) == 0)
    return HexFormat::Elf;
  // Only one read is made, so text formats are judged within those bytes: a BOM followed by 509 CR
  // or LF bytes leaves i == n and no format.
  size_t i = n >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  while (i < n && (head[i] == '\r' || head[i] == '\n')) ++i;
  if (i == n) return std::nullopt;
  if (head[i] == ':') return HexFormat::IntelHex;
  if (head[i] == 'S') return HexFormat::SRecord;
  return std::nullopt;
}

const char* FoundText(HexFormat format) {
  switch (format) {
    case HexFormat::SRecord:
      return "S-records";
    case HexFormat::IntelHex:
      return "Intel HEX records";
    case HexFormat::Elf:
      return "an ELF file";
    case HexFormat::Binary:
      break;
  }
  return "binary data";
}

}  // namespace

HexFormatChoice ChooseHexFormat(const std::string& path) {
  const std::optional<HexFormat> named = NamedFormat(path);
  // A binary name returns before the file is opened, with no note, whatever the content.
  if (named == HexFormat::Binary) return {HexFormat::Binary, {}};
  const std::optional<HexFormat> found = ContentFormat(path);
  // Unrecognised content takes the named format, or S-format for an unknown name, again without a
  // note.
  if (!found) return {named.value_or(HexFormat::SRecord), {}};
  HexFormatChoice choice{*found, {}};
  // S-records under a .hex or .ihx name are read as S-records silently; every other disagreement,
  // such as an .elf name holding Intel HEX, gets the note.
  if (named && *named != *found &&
      !(*named == HexFormat::IntelHex && *found == HexFormat::SRecord)) {
    choice.note = FileNameOf(path) + " holds " + FoundText(*found) + ", not " +
                  HexFormatName(*named) + " as its name says: read as " + HexFormatName(*found);
  }
  return choice;
}

HexFormat HexFormatOf(const std::string& path) { return ChooseHexFormat(path).format; }

HexFormat HexFormatByName(const std::string& path) {
  return NamedFormat(path).value_or(HexFormat::SRecord);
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

DecodeResult DecodeHexImage(const std::string& path, const HexFormatChoice& choice,
                            MemoryImage& image, uint32_t imageBase, uint32_t highest) {
  DecodeResult result = DecodeHexImage(path, choice.format, image, imageBase, highest);
  // Inserted at the front so the format warning comes before the decoder's own warnings.
  if (!choice.note.empty()) result.warnings.insert(result.warnings.begin(), choice.note);
  return result;
}

// Binary and S-format share the S format caption, matching how DecodeHexImageInto dispatches them.
const char* DecoderCaption(HexFormat format) {
  switch (format) {
    case HexFormat::IntelHex:
      return "Intel HEX decoder";
    case HexFormat::Elf:
      return "ELF decoder";
    case HexFormat::SRecord:
    case HexFormat::Binary:
      break;
  }
  return "S format decoder";
}

}  // namespace vexlor
