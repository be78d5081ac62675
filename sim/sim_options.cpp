/*
 * Parses vexlor-sim's command line into SimOptions, builds a BoardConfig from those options and
 * the chip definitions, and presets the flash from --load files. ParseSimOptions checks only
 * syntax and ranges. MakeBoardConfig, given the chip definitions path, checks that the chip, the
 * crystal and its rates exist. ApplyPresets then copies the files into a FlashModel. Each returns
 * 0 on success, or kUsageError with a message in *error.
 */
#include "sim/sim_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chips/chip_definition.h"

namespace vexlor::sim {
namespace {

bool ParseUnsigned(const std::string& text, int base, uint64_t limit, uint64_t* out) {
  // Leading signs and spaces are refused here because strtoull would accept them, turning "-1"
  // into a huge value.
  if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace((unsigned char)text[0]))
    return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, base);
  // *end must be the terminator, so "12x" fails; a value above limit fails even though it fits in
  // 64 bits.
  if (errno != 0 || *end != '\0' || v > limit) return false;
  *out = v;
  return true;
}

bool ParseHexAddress(std::string text, uint32_t* out) {
  // The prefix is stripped only when digits follow: "0x1F" becomes "1F" (31), while "0x" alone
  // keeps its 'x' and fails below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  if (text.empty()) return false;
  // This check stops text that strtoull would still read in base 16, such as a second "0x" in
  // "0x0x12", from passing.
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  uint64_t v = 0;
  if (!ParseUnsigned(text, 16, 0xFFFFFFFFull, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A label as the chip definitions write them: digits, then a unit ending in Hz ("12MHz").
bool IsCrystalLabel(const std::string& s) {
  // A label needs a leading digit and a trailing "Hz" in any case: "12MHz" and "5hz" are labels,
  // while "12" is not and is parsed as an index.
  if (s.size() < 3 || !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  const std::string tail = Upper(s.substr(s.size() - 2));
  return tail == "HZ";
}

}  // namespace

std::string SimUsage() {
  return "Usage: vexlor-sim --chip NAME [options]\n"
         "Simulates a target board on a pseudo-terminal; prints \"PTY <path>\" first.\n"
         "Serves until SIGTERM or SIGINT, also with standard input closed or at end of\n"
         "file. The board resets only when the operator presses its reset button: a line\n"
         "\"reset\" on standard input, or SIGUSR1.\n"
         "  --chip NAME              chip as listed in CHIPDEF.INI (required)\n"
         "  --chipdef FILE           chip definitions (default: CHIPDEF.INI of the program\n"
         "                           directory, chosen as vexlor chooses it)\n"
         "  --program-dir DIR        the program directory whose CHIPDEF.INI is used\n"
         "  --crystal N|LABEL        the board's crystal: its index from 0 in the chip's\n"
         "                           list, or its label such as 12MHz (default 0)\n"
         "  --dump FILE              at exit, write the flash of the last kernel's window\n"
         "  --fill BYTE              initial flash contents (default 0xFF)\n"
         "  --load FILE@HEXADDR      preset flash bytes from FILE at HEXADDR (repeatable)\n"
         "  --erase-seconds N        duration of an erase (default 2)\n"
         "  --corrupt-read-every N   damage the CRC of every Nth read block, once per block\n"
         "  --crc-error-every N      answer '5' to every Nth write block\n"
         "  --verify-fail HEXADDR    the flash byte at HEXADDR programs one bit wrong\n"
         "  --stuck HEXADDR          the flash byte at HEXADDR is stuck at 0x00: no erase\n"
         "                           raises it, so a blank check after an erase fails\n"
         "  --silent-after N         stop answering after N data blocks\n"
         "  --hangup-after N         close the pty after N data blocks\n"
         "  --no-reset-answer        board not in boot mode: the boot loader never answers\n"
         "  --pace                   hold each byte for its time on the wire\n"
         "  --latency-ms N           deliver the board's answers in bursts, N ms after the\n"
         "                           first byte of each, as a USB serial adapter does\n"
         "  --reset-on-open          also reset whenever the port is opened afresh\n"
         "  --stats                  at exit, print byte counts and wire time on stderr\n"
         "  --help                   this text\n"
         "  --version                the version, and nothing else\n";
}

int ParseSimOptions(const std::vector<std::string>& args, SimOptions* o, std::string* error) {
  *o = SimOptions{};
  error->clear();
  // Stores the message and yields kUsageError for the caller to return.
  auto fail = [&](const std::string& text) {
    *error = text;
    return kUsageError;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    size_t eq = name.find('=');
    // Only an argument starting with "--" splits at its first '=', so "--chip=abc" carries its own
    // value.
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto flag = [&](bool* field) {
      // A flag given as --name=value is refused.
      if (hasValue) return false;
      *field = true;
      return true;
    };
    auto take = [&]() -> bool {
      // The value comes from after '=', or else from the next argument, which is then consumed; an
      // inline "--x=" counts as present but empty.
      if (hasValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    auto count = [&](long* field, long minimum) -> int {
      uint64_t v = 0;
      if (!take()) return fail(name + " needs a number");
      // The value must be decimal, at most 1000000000 and at least minimum: --corrupt-read-every 0
      // fails, while --silent-after 0 passes.
      if (!ParseUnsigned(value, 10, 1000000000ull, &v) || static_cast<long>(v) < minimum)
        return fail(name + ": \"" + value + "\" is not a whole number of at least " +
                    std::to_string(minimum));
      *field = static_cast<long>(v);
      return 0;
    };

    if (name == "--help") {
      if (!flag(&o->help)) return fail("--help takes no value");
    } else if (name == "--no-reset-answer") {
      if (!flag(&o->noResetAnswer)) return fail("--no-reset-answer takes no value");
    } else if (name == "--pace") {
      if (!flag(&o->pace)) return fail("--pace takes no value");
    } else if (name == "--reset-on-open") {
      if (!flag(&o->resetOnOpen)) return fail("--reset-on-open takes no value");
    } else if (name == "--latency-ms") {
      // count returns 0 on success or fail's return value, which is passed straight on.
      if (int r = count(&o->latencyMs, 0)) return r;
      if (o->latencyMs > 1000) return fail("--latency-ms: " + value + " is more than 1000");
    } else if (name == "--stats") {
      if (!flag(&o->stats)) return fail("--stats takes no value");
    } else if (name == "--chip") {
      if (!take() || value.empty()) return fail("--chip needs a chip name");
      // Chip names are stored upper-case, so --chip abc looks for ABC.
      o->chip = Upper(value);
    } else if (name == "--program-dir") {
      if (!take() || value.empty()) return fail("--program-dir needs a directory");
      o->programDir = value;
    } else if (name == "--chipdef") {
      if (!take() || value.empty()) return fail("--chipdef needs a file");
      o->chipdef = value;
    } else if (name == "--dump") {
      if (!take() || value.empty()) return fail("--dump needs a file");
      o->dumpPath = value;
    } else if (name == "--crystal") {
      uint64_t v = 0;
      if (!take()) return fail("--crystal needs a crystal index or label");
      if (IsCrystalLabel(value)) {
        o->crystalLabel = value;
        // A label skips the index parsing. MakeBoardConfig uses crystalLabel whenever it is set,
        // so a label wins over any index given with it.
        continue;
      }
      if (!ParseUnsigned(value, 10, 1000000000ull, &v))
        return fail("--crystal: \"" + value +
                    "\" is neither a crystal index (0, 1, ...) nor a label such as 12MHz");
      if (v > 255) return fail("--crystal: " + value + " is beyond the last crystal index 255");
      o->crystal = static_cast<int>(v);
    } else if (name == "--fill") {
      uint64_t v = 0;
      if (!take()) return fail("--fill needs a byte value");
      // Base 0 takes 255, 0xFF and octal 0377 alike.
      if (!ParseUnsigned(value, 0, 255, &v))
        return fail("--fill: \"" + value + "\" is not a byte value (0..255 or 0x00..0xFF)");
      o->fill = static_cast<uint8_t>(v);
    } else if (name == "--load") {
      if (!take()) return fail("--load needs FILE@HEXADDR");
      // The split is at the last '@', so a file name may contain '@'; "@8000" has no file name and
      // fails.
      size_t at = value.rfind('@');
      FlashPreset p;
      if (at == std::string::npos || at == 0 || !ParseHexAddress(value.substr(at + 1), &p.address))
        return fail("--load: \"" + value + "\" is not FILE@HEXADDR");
      p.path = value.substr(0, at);
      o->loads.push_back(p);
    } else if (name == "--erase-seconds") {
      if (!take()) return fail("--erase-seconds needs a number");
      char* end = nullptr;
      errno = 0;
      double v = std::strtod(value.c_str(), &end);
      // strtod accepts forms such as "1e3", and isfinite rejects the inf and nan it also parses.
      if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 ||
          v > 100000)
        return fail("--erase-seconds: \"" + value + "\" is not a number of seconds (0..100000)");
      o->eraseSeconds = v;
    } else if (name == "--corrupt-read-every") {
      if (int r = count(&o->corruptReadEvery, 1)) return r;
    } else if (name == "--crc-error-every") {
      if (int r = count(&o->crcErrorEvery, 1)) return r;
    } else if (name == "--silent-after") {
      if (int r = count(&o->silentAfter, 0)) return r;
    } else if (name == "--hangup-after") {
      if (int r = count(&o->hangupAfter, 0)) return r;
    } else if (name == "--verify-fail") {
      uint32_t a = 0;
      if (!take() || !ParseHexAddress(value, &a))
        return fail("--verify-fail needs a hexadecimal address");
      o->verifyFail = a;
    } else if (name == "--stuck") {
      uint32_t a = 0;
      if (!take() || !ParseHexAddress(value, &a))
        return fail("--stuck needs a hexadecimal address");
      o->stuck = a;
    } else {
      return fail("unknown option \"" + args[i] + "\"");
    }
  }
  // Without --help, --chip must have been given.
  if (!o->help && o->chip.empty()) return fail("--chip NAME is required");
  return 0;
}

int MakeBoardConfig(const SimOptions& o, const std::string& chipdefPath, BoardConfig* config,
                    std::string* error) {
  std::string failure;
  std::vector<std::string> chips = LoadChipList(chipdefPath, &failure);
  if (chips.empty()) {
    *error = "cannot use chip definitions \"" + chipdefPath + "\": " + failure;
    return kUsageError;
  }
  bool listed = false;
  // o.chip is already upper-case from the parser and is compared with the names as loaded.
  for (const std::string& c : chips) listed = listed || c == o.chip;
  if (!listed) {
    *error = "chip \"" + o.chip + "\" is not defined in \"" + chipdefPath + "\"";
    return kUsageError;
  }
  int crystal = o.crystal;
  if (!o.crystalLabel.empty()) {
    const ChipDefinition definition = SelectChip(chipdefPath, o.chip);
    // A negative result means no clock label matched; the message then lists the chip's labels,
    // joined with ", ".
    crystal = FindCrystal(definition, o.crystalLabel);
    if (crystal < 0) {
      std::string labels;
      for (const std::string& l : definition.clockLabels) labels += (labels.empty() ? "" : ", ") + l;
      *error = "chip \"" + o.chip + "\" has no crystal " + o.crystalLabel + " (its Clock list: " +
               (labels.empty() ? "empty" : labels) + ")";
      return kUsageError;
    }
  }
  RateChoice boot = BootLoaderRate(chipdefPath, o.chip, crystal);
  // A rate of 0 counts as missing too.
  if (!boot.ok || boot.rate == 0) {
    *error = "chip \"" + o.chip + "\" has no boot-loader rate (Baud) for crystal index " +
             std::to_string(crystal);
    return kUsageError;
  }
  BoardConfig c;
  c.chip = o.chip;
  c.bootRate = boot.rate;
  // Collects kernel rates from index 0 up to the first index that is not ok, at most 256 entries.
  for (int i = 0; i < 256; ++i) {
    RateChoice k = KernelRate(chipdefPath, o.chip, i);
    if (!k.ok) break;
    c.kernelRates.push_back(k.rate);
  }
  // The crystal index must fall inside that list and have a nonzero rate.
  if (static_cast<size_t>(crystal) >= c.kernelRates.size() ||
      c.kernelRates[static_cast<size_t>(crystal)] == 0) {
    *error = "chip \"" + o.chip + "\" has no kernel rate (Baud2 or Baud) for crystal index " +
             std::to_string(crystal);
    return kUsageError;
  }
  c.fill = o.fill;
  // Rounded to whole microseconds: 2 seconds gives 2000000.
  c.eraseUs = static_cast<int64_t>(std::llround(o.eraseSeconds * 1e6));
  c.pace = o.pace;
  c.bootLoaderSilent = o.noResetAnswer;
  c.corruptReadEvery = o.corruptReadEvery;
  c.crcErrorEvery = o.crcErrorEvery;
  c.verifyFailAddress = o.verifyFail;
  c.stuckAddress = o.stuck;
  c.silentAfterBlocks = o.silentAfter;
  c.hangupAfterBlocks = o.hangupAfter;
  *config = c;
  return 0;
}

int ApplyPresets(const SimOptions& o, FlashModel& flash, std::string* error) {
  for (const FlashPreset& p : o.loads) {
    std::error_code ec;
    std::ifstream in(p.path, std::ios::binary);
    // The path must be a regular file, not a directory, and it must open.
    if (!std::filesystem::is_regular_file(p.path, ec) || !in) {
      *error = "--load: cannot read \"" + p.path + "\"";
      return kUsageError;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // The file must fit below 2^32: at address 0xFFFFFFF0 at most 16 bytes are allowed.
    if (bytes.size() > (uint64_t{1} << 32) - p.address) {
      *error = "--load: \"" + p.path + "\" runs past the end of the 32-bit address space";
      return kUsageError;
    }
    // Presets apply in command-line order, so a later file overwrites an earlier one where they
    // overlap. A failing file stops the loop with the earlier files already written.
    flash.Preset(p.address, bytes.data(), bytes.size());
  }
  return 0;
}

}  // namespace vexlor::sim
