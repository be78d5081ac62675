/*
 * Builds a scratch program directory for one end-to-end run and the simulated boards that vexlor
 * talks to there. Free helpers write an S-record data file, the text of a parameter file and
 * repeatable pseudo-random bytes. The constructor copies the data files and the executable from
 * the build's bin directory, writes test.prm, selects the chip in DATAFILE.TXT, starts vexlor-sim
 * for COM1 and records its pty in Customize.ini. AddBoard starts further simulators and rewrites
 * that file so they map to COM2, COM3 and so on. Each simulator dumps its flash to its own file,
 * which StopAndDump reads after stopping it.
 */
#include "tests/e2e/board_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "chips/chip_definition.h"
#include "hexfile/output_file.h"

namespace vexlor::e2e {

namespace fs = std::filesystem;
using vexlor::testing::ReadFile;

void WriteHexFile(const std::string& path, const HexData& data) {
  // The file opens with a header record at address 0 whose data is the three bytes "e2e".
  std::string text = SRecordLine(0, 0, reinterpret_cast<const uint8_t*>("e2e"), 3);
  // Each block is cut into lines of at most 16 data bytes: 0x400 bytes at 0 give 64 lines at 0x0,
  // 0x10 … 0x3F0, and a 20-byte block gives one line of 16 and one of 4. The map is ordered, so
  // lines come in rising address order.
  for (const auto& [address, bytes] : data)
    for (size_t k = 0; k < bytes.size(); k += 16)
      AppendSRecordLine(text, 2, address + static_cast<uint32_t>(k), bytes.data() + k,
                        std::min<size_t>(16, bytes.size() - k));
  // An S8 record with no data ends the file, the end record that goes with S2 lines.
  AppendSRecordLine(text, 8, 0, nullptr, 0);
  std::ofstream(path, std::ios::binary) << text;
}

std::string ParameterText(uint32_t start, uint32_t size, uint32_t offset, int sector,
                          const std::vector<SectorRange>& sectors) {
  char buf[256];
  // Numbers are uppercase hex without a prefix, except SECTOR, which is decimal; ParameterText(0,
  // 0x10000, 0) gives STARTADDRESS=0, ROMSIZE=10000, OFFSET=0, SECTOR=0, each line ending in CRLF.
  std::snprintf(buf, sizeof buf,
                "[Chip]\r\nWRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=1\r\nSTARTADDRESS=%X\r\n"
                "ROMSIZE=%X\r\nOFFSET=%X\r\nSECTOR=%d\r\n",
                start, size, offset, sector);
  std::string text = buf;
  // Each selected sector adds three lines with its index padded to three digits: {1, 0x1000,
  // 0x1FFF} gives SA001=1, SA001_STARTADDRESS=1000 and SA001_ENDADDRESS=1FFF.
  for (const SectorRange& s : sectors) {
    std::snprintf(buf, sizeof buf, "SA%03d=1\r\nSA%03d_STARTADDRESS=%X\r\nSA%03d_ENDADDRESS=%X\r\n",
                  s.index, s.index, s.start, s.index, s.end);
    text += buf;
  }
  return text;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  // The seed is multiplied before the first step, and the +1 makes seed 0 start from state 1.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    // Each byte is bits 16 to 23 of the state after one multiply-and-add step; no other state is
    // used, so the same seed always gives the same bytes.
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

BoardFixture::BoardFixture(const std::string& chip, const std::string& parameters,
                           const std::vector<std::string>& simArgs) {
  const std::string bin = VEXLOR_BIN_DIR "/";
  // Every regular file whose name holds a dot is copied over any existing copy; names without a
  // dot are skipped, and vexlor itself is handled below.
  for (const auto& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name == "vexlor") continue;
    if (entry.is_regular_file() && name.find('.') != std::string::npos)
      fs::copy_file(entry.path(), dir_.File(name), fs::copy_options::overwrite_existing);
  }
  // The program finds its directory from its own path: a symlink would lead back to bin/.
  if (link((bin + "vexlor").c_str(), dir_.File("vexlor").c_str()) != 0)
    fs::copy_file(bin + "vexlor", dir_.File("vexlor"));
  dir_.Write("test.prm", parameters);

  std::string failure;
  const auto chips = LoadChipList(dir_.File("CHIPDEF.INI"), &failure);
  // The index is the position of the last entry equal to chip; a chip not in the list leaves index
  // 0, the first entry.
  int index = 0;
  for (size_t i = 0; i < chips.size(); ++i)
    if (chips[i] == chip) index = static_cast<int>(i);
  // The Recent section selects the chip by that index with rate 0 and names test.prm by its full
  // path.
  dir_.Write("DATAFILE.TXT", "[Recent]\r\nCPU=" + std::to_string(index) +
                                 "\r\nRATE=0\r\nParameter File=" + dir_.File("test.prm") + "\r\n");

  // chip_ must be set before SimArgs runs, since it is passed after --chip.
  chip_ = chip;
  sim_ = std::make_unique<SimProcess>(bin + "vexlor-sim", SimArgs("dump.bin", simArgs),
                                      dir_.File("sim-stderr.txt"));
  // Customize.ini is written only when the simulator started; ready() reports false otherwise.
  if (sim_->started()) WritePorts();
}

std::vector<std::string> BoardFixture::SimArgs(const std::string& dump,
                                               const std::vector<std::string>& extra) const {
  // Every simulator gets the same chip and the same CHIPDEF.INI copy, but its own dump file; extra
  // options are appended after these.
  std::vector<std::string> args = {"--chip", chip_, "--chipdef", dir_.File("CHIPDEF.INI"),
                                   "--dump", dir_.File(dump), "--stats"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

void BoardFixture::WritePorts() {
  // The whole Ports section is rewritten each time: COM1 is sim_ and more_[i] is COM(i+2), so
  // after two AddBoard calls it lists COM1, COM2 and COM3.
  std::string text = "[Ports]\r\nCOM1=" + sim_->pty() + "\r\n";
  for (size_t i = 0; i < more_.size(); ++i)
    text += "COM" + std::to_string(i + 2) + "=" + more_[i]->pty() + "\r\n";
  dir_.Write("Customize.ini", text);
}

int BoardFixture::AddBoard(const std::vector<std::string>& simArgs) {
  // The next port follows the boards already added: 2 when there are none, 3 after one.
  const int port = static_cast<int>(more_.size()) + 2;
  const std::string com = "COM" + std::to_string(port);
  auto sim = std::make_unique<SimProcess>(VEXLOR_BIN_DIR "/vexlor-sim",
                                          SimArgs("dump-" + com + ".bin", simArgs),
                                          dir_.File("sim-stderr-" + com + ".txt"));
  // The new board is kept only when it and COM1 both started; otherwise the new SimProcess is
  // destroyed here, 0 is returned and Customize.ini stays as it was.
  if (!sim->started() || !sim_ || !sim_->started()) return 0;
  more_.push_back(std::move(sim));
  WritePorts();
  return port;
}

std::vector<uint8_t> BoardFixture::StopAndDump(int port) {
  // Port 1 goes to the overload without an argument; a port below 1 or past the added boards
  // returns an empty vector and stops nothing.
  if (port == 1) return StopAndDump();
  if (port < 2 || static_cast<size_t>(port - 2) >= more_.size()) return {};
  // The board is stopped before its dump is read, from the file name AddBoard gave it.
  more_[static_cast<size_t>(port - 2)]->Stop();
  const std::string bytes = ReadFile(dir_.File("dump-COM" + std::to_string(port) + ".bin"));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

RunResult BoardFixture::Run(const std::vector<std::string>& args, int timeoutSeconds) {
  // vexlor runs from its copy in the scratch directory, with that directory as working directory.
  return RunProgram(dir_.File("vexlor"), args, dir_.path(), timeoutSeconds);
}

std::string BoardFixture::Result() const { return ReadFile(dir_.File("MESSFILE.TXT")); }

std::vector<uint8_t> BoardFixture::StopAndDump() {
  // COM1 is stopped before dump.bin is read.
  sim_->Stop();
  const std::string bytes = ReadFile(dir_.File("dump.bin"));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string BoardFixture::SimErrors() const { return ReadFile(dir_.File("sim-stderr.txt")); }

}  // namespace vexlor::e2e
