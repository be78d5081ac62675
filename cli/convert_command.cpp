// vexlor-cli convert: reads a hex or binary file into the memory image exactly as
// Program & Verify does and writes it out exactly as Copy writes a flash holding it.
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "cli/commands.h"
#include "hexfile/binary_image_reader.h"
#include "hexfile/hex_format.h"
#include "hexfile/memory_image.h"
#include "hexfile/output_file.h"
#include "hexfile/srecord_decoder.h"
#include "platform/program_dir.h"
#include "sectors/sector_table.h"

namespace vexlor::cli {

namespace {

constexpr uint32_t kBlock = 512;  // Copy reads and writes the flash in these blocks

// The flash window in the terms the programmer uses: device addresses include the offset,
// file addresses do not.
struct Window {
  uint32_t imageBase = 0;  // file address of image byte 0 (start)
  uint32_t highest = 0;    // highest file address accepted (inclusive)
  uint32_t offset = 0;
  bool empty = false;      // nothing at all (no data and no window given)
};

// Hexadecimal as typed in the programmer's boxes: optional 0x, up to 8 digits, an
// optional trailing H ("080000H").
std::optional<uint32_t> ParseHexOption(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  if (!text.empty() && (text.back() == 'H' || text.back() == 'h')) text.pop_back();
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return value;
}

struct Options {
  std::string in, out, param;
  std::optional<uint32_t> start, size, offset;
};

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::ostream& err) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        err << "vexlor-cli convert: " << name << " needs a value\n";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--param") {
      auto v = value("--param");
      if (!v) return false;
      o.param = *v;
    } else if (a == "--start" || a == "--size" || a == "--offset") {
      auto v = value(a.c_str());
      if (!v) return false;
      auto n = ParseHexOption(*v);
      if (!n) {
        err << "vexlor-cli convert: " << a << " takes a hexadecimal number, not '" << *v << "'\n";
        return false;
      }
      (a == "--start" ? o.start : a == "--size" ? o.size : o.offset) = n;
    } else if (a.size() > 1 && a[0] == '-') {
      err << "vexlor-cli convert: unknown option '" << a << "'\n";
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    err << "usage: vexlor-cli convert IN OUT [--param FILE.prm | --start HEX --size HEX "
           "[--offset HEX]]\n";
    return false;
  }
  o.in = positional[0];
  o.out = positional[1];
  const HexFormat outFormat = HexFormatByName(o.out);
  if (outFormat == HexFormat::IntelHex || outFormat == HexFormat::Elf) {
    // Copy would write S-format under such a name; a file that says otherwise is a trap.
    err << "vexlor-cli convert: " << o.out << ": " << HexFormatName(outFormat)
        << " is read, not written; name the output .mhx (S-format) or .bin\n";
    return false;
  }
  const bool numbers = o.start || o.size || o.offset;
  if (!o.param.empty() && numbers) {
    err << "vexlor-cli convert: give either --param or --start/--size/--offset, not both\n";
    return false;
  }
  if (numbers && !o.size) {
    err << "vexlor-cli convert: --start and --offset need --size\n";
    return false;
  }
  if (o.size && *o.size == 0) {
    err << "vexlor-cli convert: --size must not be 0\n";
    return false;
  }
  return true;
}

// The window the program would use: from the parameter file's region, or given.
bool WindowFromOptions(const Options& o, Window& w, std::ostream& err) {
  uint32_t deviceStart, deviceEnd, offset;
  if (!o.param.empty()) {
    if (!FileExists(o.param)) {
      err << "vexlor-cli convert: " << o.param << ": no such parameter file\n";
      return false;
    }
    const ParameterValues v = ReadParameterFile(o.param, "", 0, 0);
    if (v.flashSize == 0) {
      DecodeResult refused;
      refused.error = DecodeError::WindowEmpty;
      err << "vexlor-cli convert: " << o.param << ": " << DecodeErrorText(refused) << "\n";
      return false;
    }
    deviceStart = v.deviceStart;
    deviceEnd = v.deviceEnd;
    offset = v.table.offset;
  } else {
    const uint32_t start = o.start.value_or(0);
    offset = o.offset.value_or(0);
    // Unsigned 32-bit arithmetic as the parameter file loader does.
    deviceStart = start + offset;
    deviceEnd = start + *o.size - 1u + offset;
  }
  w.offset = offset;
  w.imageBase = deviceStart - offset;
  w.highest = deviceEnd - offset;
  return true;
}

// Reads IN into image. Without a window the input decides it: 0 up to its highest address.
bool ReadInput(const Options& o, bool windowGiven, Window& w, MemoryImage& image,
               std::ostream& err) {
  const HexFormatChoice format = ChooseHexFormat(o.in);
  const bool binary = format.format == HexFormat::Binary;
  if (!windowGiven) {
    w.imageBase = 0;
    w.highest = kImageSize - 1;
    w.offset = 0;
  }
  if (WindowSize(w.imageBase, w.highest) > kImageSize) {
    DecodeResult refused;
    refused.error = DecodeError::WindowTooLarge;
    err << "vexlor-cli convert: " << DecodeErrorText(refused) << "\n";
    return false;
  }
  image.imageBase = w.imageBase;
  if (binary) {
    const BinaryReadResult r = ReadBinaryImage(o.in, image, WindowSize(w.imageBase, w.highest));
    if (!r.ok()) {
      err << "vexlor-cli convert: " << o.in << ": " << BinaryReadErrorText(r) << "\n";
      return false;
    }
    if (!windowGiven) {
      w.empty = r.fileSize == 0;
      w.highest = r.fileSize == 0 ? 0 : static_cast<uint32_t>(r.fileSize - 1);
    }
    return true;
  }
  const DecodeResult r = DecodeHexImage(o.in, format, image, w.imageBase, w.highest);
  // Said before an error too: a name that says another format explains many of them.
  for (const std::string& warning : r.warnings)
    err << "vexlor-cli convert: " << o.in << ": warning: " << warning << "\n";
  if (!r.ok()) {
    err << "vexlor-cli convert: " << o.in << ": " << DecodeErrorText(r) << "\n";
    return false;
  }
  if (!windowGiven) {
    w.empty = !r.anyData;
    w.highest = r.anyData ? r.highestAddress : 0;
  }
  return true;
}

// Writes the window as Copy does: exactly the window's bytes, in S-format (the last S2
// line shorter when the window ends inside 16 bytes) or binary.
bool WriteOutput(const Options& o, const Window& w, const MemoryImage& image, std::ostream& err) {
  OutputFile out;
  auto failed = [&] {
    err << "vexlor-cli convert: " << o.out << ": " << OutputErrorText(out.kind(), out.error());
    if (out.systemError() != 0) err << " (" << std::strerror(out.systemError()) << ")";
    err << "\n";
    return false;
  };
  if (!out.Open(o.out, w.offset)) return failed();
  out.WriteHeader();
  const uint64_t window = w.empty ? 0 : WindowSize(w.imageBase, w.highest);
  const uint64_t total = window;
  const uint32_t deviceStart = w.imageBase + w.offset;
  // The bytes are those of consecutive 512-byte blocks; larger pieces only save calls.
  constexpr uint64_t kPiece = 2048 * kBlock;
  for (uint64_t k = 0; k < total; k += kPiece) {
    const uint64_t length = total - k < kPiece ? total - k : kPiece;
    const uint32_t device = deviceStart + static_cast<uint32_t>(k);
    if (out.WriteBlock(device, image.bytes.data() + k, static_cast<size_t>(length)) !=
        BlockWrite::Written)
      return failed();
  }
  if (!out.Finish()) return failed();
  return true;
}

}  // namespace

void ConvertHelp(std::ostream& out) {
  out << "usage: vexlor-cli convert IN OUT [--param FILE.prm | --start HEX --size HEX "
         "[--offset HEX]]\n"
         "\n"
         "Reads IN and writes OUT. A name ending in .bin (any case) is a raw binary file.\n"
         "Any other IN is read by what it begins with: an ELF file, ':' Intel HEX or 'S'\n"
         "Motorola S-format (a warning says so when its name says another format); only\n"
         "a file that begins otherwise goes by its name: .hex and .ihx Intel HEX, .elf\n"
         "and .axf ELF, anything else S-format. Intel HEX and ELF are read only; any OUT\n"
         "name but .bin is written as S-format.\n"
         "\n"
         "IN is read exactly as Program & Verify reads the hex file: S1/S2/S3 records,\n"
         "Intel HEX data records or the bytes an ELF file's PT_LOAD segments carry (at\n"
         "their physical addresses) fill a 16 MiB memory image that stands for the flash\n"
         "window, 0xFF elsewhere; a binary file fills it from the window's first byte.\n"
         "\n"
         "OUT is written exactly as Copy writes a flash holding that image: an S-format\n"
         "file gets the S0 header, one S2 line per 16 bytes with the address less the\n"
         "offset, exactly over the window (the last line shorter when the window ends\n"
         "inside 16 bytes), and the S8 end line; a binary file gets exactly the bytes of\n"
         "the window.\n"
         "\n"
         "The window:\n"
         "  --param FILE.prm    the region of a parameter file (STARTADDRESS, ROMSIZE, OFFSET)\n"
         "  --start HEX         first file address of the flash (default 0)\n"
         "  --size HEX          size of the flash in bytes (needed with --start/--offset)\n"
         "  --offset HEX        added to file addresses on the target (default 0)\n"
         "  none                address 0 up to the highest address IN holds\n"
         "Hexadecimal numbers may carry 0x in front or H behind. The window may not be\n"
         "larger than 16 MiB.\n"
         "\n"
         "Errors are told with the programmer's own words (\"decode error in 12\",\n"
         "\"address error in 3\", \"address error in segment 1 ...\") on standard error;\n"
         "the exit status is 1 when the conversion failed and 2 for a wrong command line.\n"
         "A file read all the same but worth a look (no end record: maybe cut short) gets\n"
         "a warning on standard error.\n";
}

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  (void)out;
  Options o;
  if (!ParseOptions(args, o, err)) return kExitUsage;
  Window w;
  const bool windowGiven = !o.param.empty() || o.size.has_value();
  if (windowGiven && !WindowFromOptions(o, w, err)) return kExitFailed;

  std::unique_ptr<MemoryImage> image;
  try {
    image = std::make_unique<MemoryImage>();
  } catch (const std::bad_alloc&) {
    err << "vexlor-cli convert: Memory Allocate Error.\n";
    return kExitFailed;
  }
  if (!ReadInput(o, windowGiven, w, *image, err)) return kExitFailed;
  if (!WriteOutput(o, w, *image, err)) return kExitFailed;
  return kExitOk;
}

}  // namespace vexlor::cli
