// vexlor-cli ports: the COM port table of Customize.ini from the command line, as the
// Customize sheet's COM PORT page and the window's COM menu keep it: which device each
// of COM1..COM8 stands for, and which of them the flash commands use.
#include <optional>
#include <string>

#include "cli/commands.h"
#include "platform/com_ports.h"
#include "platform/program_dir.h"
#include "platform/stored_path.h"
#include "settings/customize_sheet.h"
#include "settings/user_settings.h"

namespace vexlor::cli {

namespace {

constexpr const char* kTool = "vexlor-cli ports";
constexpr int kPorts = CustomizeSheet::kPorts;
#ifdef _WIN32
// A macro rather than a constant so it can join the adjacent string literals of PortsHelp at
// compile time.
#define kDefaultDevice "the port COMN itself"
#else
#define kDefaultDevice "/dev/ttyS(N-1)"
#endif

// Accepts "3", "COM3" or "com3". The prefix is stripped only when something follows it, and what
// is left must be one digit from 1 to kPorts, so "10", "COM" and "Com3" give nullopt.
std::optional<int> PortNumber(const std::string& text) {
  std::string digits = text;
  if (digits.size() > 3 && (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0))
    digits.erase(0, 3);
  if (digits.size() != 1 || digits[0] < '1' || digits[0] > '0' + kPorts) return std::nullopt;
  return digits[0] - '0';
}

int List(const std::string& dir, std::ostream& out) {
  // The settings keep the port as a 0-based index; adding 1 gives the COM number shown, so
  // comIndex 2 marks COM3.
  const int current = LoadUserSettings(dir, {}).comIndex + 1;
  out << "COM ports (" << CustomizeFile(dir) << "):\n";
  for (int n = 1; n <= kPorts; ++n) {
    const std::string device = ComDevicePath(dir, n);
    // A port counts as mapped only when its device differs from the built-in default for that
    // number.
    const bool mapped = device != DefaultComDevicePath(n);
    out << (n == current ? "* " : "  ") << "COM" << n << "  " << device;
    if (!mapped) out << "  (default)";
    if (!DevicePresent(device)) out << "  (not present)";
    out << "\n";
  }
  out << "  (* the port the flash commands use)\n\nserial devices present:\n";
  // The same list the COM PORT page offers: real ports, with what each one is.
  const std::vector<SerialPort> present = ListSerialPorts();
  if (present.empty()) out << "  none\n";
  for (const SerialPort& p : present) {
    out << "  " << p.devicePath;
    if (const std::string what = p.Description(); !what.empty()) out << "  " << what;
    out << "\n";
    if (!p.byIdPath.empty()) out << "    = " << p.byIdPath << "\n";
  }
  return kExitOk;
}

// Turns a save's success flag into an exit status, printing the reason the writer gave when it
// failed.
int Saved(bool ok, const std::string& dir, const std::string& reason, std::ostream& err) {
  if (ok) return kExitOk;
  err << kTool << ": cannot save " << CustomizeFile(dir) << ": " << reason << "\n";
  return kExitFailed;
}

}  // namespace

void PortsHelp(std::ostream& out) {
  out << "usage: vexlor-cli ports [--program-dir DIR]\n"
         "       vexlor-cli ports map N DEVICE [--program-dir DIR]\n"
         "       vexlor-cli ports use N [--program-dir DIR]\n"
         "\n"
         "The COM ports as the window's Customize sheet keeps them in Customize.ini.\n"
         "  (nothing)      lists COM1..COM8 with the device each stands for, marks the one\n"
         "                 the flash commands use, and lists the serial devices present\n"
         "  map N DEVICE   COMN stands for DEVICE from now on ([Ports] COMN=DEVICE); an\n"
         "                 empty DEVICE (\"\") returns COMN to its default, " kDefaultDevice "\n"
         "  use N          the flash commands use COMN ([Com] Com=N-1), as the COM menu\n"
         "N is 1 to 8 (COM3 is taken too).\n"
         "\n"
         "  --program-dir DIR  where Customize.ini is; default: as for vexlor (VEXLOR_HOME,\n"
         "                     the folder of vexlor-cli when CHIPDEF.INI is there, else the\n"
         "                     per-user folder; vexlor-cli --help names the one in use)\n"
         "\n"
         "Exit status: 0 done, 1 Customize.ini could not be written (the reason is\n"
         "printed, the file is as it was), 2 bad command line.\n"
         "\n"
         "example: vexlor-cli ports map 1 /dev/serial/by-id/usb-FTDI_0001-if00-port0\n";
}

int RunPorts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> programDir;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes both "--program-dir DIR" and "--program-dir=DIR". The bare option is 13 characters, so
    // anything longer is the = form and its value starts at index 14. A bare option at the end, or
    // an empty value, is a usage error.
    if (a == "--program-dir" || a.rfind("--program-dir=", 0) == 0) {
      if (a.size() > 13)
        programDir = a.substr(14);
      else if (i + 1 < args.size())
        programDir = args[++i];
      if (!programDir || programDir->empty()) {
        err << kTool << ": --program-dir needs a value\n";
        return kExitUsage;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      err << kTool << ": unknown option '" << a << "'\n";
      return kExitUsage;
    } else {
      words.push_back(a);
    }
  }
  const std::optional<std::string> dir = OpenProgramDir(programDir, kTool, err);
  // A directory named on the command line that cannot be opened is a usage fault; failing to open
  // the default one is a plain failure.
  if (!dir) return programDir ? kExitUsage : kExitFailed;

  if (words.empty()) return List(*dir, out);
  const std::string& action = words[0];
  // Only exactly "map N DEVICE" or "use N" is accepted; extra or missing words are refused before
  // anything is read or written.
  if (!((action == "map" && words.size() == 3) || (action == "use" && words.size() == 2))) {
    err << kTool << ": expected 'map N DEVICE' or 'use N' (vexlor-cli ports --help)\n";
    return kExitUsage;
  }
  // 0 stands for an invalid port, since valid numbers start at 1.
  const int port = PortNumber(words[1]).value_or(0);
  if (port == 0) {
    err << kTool << ": " << action << ": the port is a number 1 to " << kPorts << ", not '"
        << words[1] << "'\n";
    return kExitUsage;
  }

  std::string reason;
  if (action == "use") {
    // Stored 0-based: "use 3" writes index 2.
    const int status = Saved(WriteComIndex(*dir, port - 1, &reason), *dir, reason, err);
    if (status == kExitOk)
      out << "the flash commands use COM" << port << " (" << ComDevicePath(*dir, port) << ")\n";
    return status;
  }
  const std::string& device = words[2];
  // Both checks run before anything is saved, so a refused device leaves Customize.ini untouched.
  if (const std::string problem = StoredPathProblem(device); !problem.empty()) {
    err << kTool << ": map: " << problem << "\n";
    return kExitUsage;
  }
  if (const std::string problem = ComDeviceProblem(device); !problem.empty()) {
    err << kTool << ": map: " << problem << "\n";
    return kExitUsage;
  }
  const int status = Saved(SetComDevicePath(*dir, port, device, &reason), *dir, reason, err);
  if (status != kExitOk) return status;
  // Read back after saving so the line shows the device now in effect, which for an empty DEVICE
  // is the default path.
  const std::string now = ComDevicePath(*dir, port);
  out << "COM" << port << " is " << now << (device.empty() ? " (default)" : "") << "\n";
  // Set-up may well come before the adapter is plugged in: said, not refused.
  if (!DevicePresent(now)) err << kTool << ": note: " << now << " is not present now\n";
  return kExitOk;
}

}  // namespace vexlor::cli
