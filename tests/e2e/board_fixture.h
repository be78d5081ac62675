// One end-to-end setting: a scratch program directory holding the vexlor executable and
// the data files, the simulated board on its pty as COM1, and the run of vexlor in batch
// mode against it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "tests/e2e/process.h"

namespace vexlor::e2e {

// Bytes at file addresses, written as an S-format file of S2 lines.
using HexData = std::map<uint32_t, std::vector<uint8_t>>;
void WriteHexFile(const std::string& path, const HexData& data);
// A selected sector of a parameter file.
struct SectorRange {
  int index;
  uint32_t start, end;
};
// A parameter file's text.
std::string ParameterText(uint32_t start, uint32_t size, uint32_t offset, int sector = 0,
                          const std::vector<SectorRange>& sectors = {});
// Pseudo-random bytes, the same for the same seed.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed);

class BoardFixture {
 public:
  // chip: as listed in CHIPDEF.INI; parameters: the parameter file's text; simArgs:
  // extra options of vexlor-sim.
  BoardFixture(const std::string& chip, const std::string& parameters,
               const std::vector<std::string>& simArgs = {});

  bool ready() const { return sim_ && sim_->started(); }
  const std::string& dir() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // The device COM1 stands for.
  std::string Pty() const { return sim_ ? sim_->pty() : std::string(); }

  // vexlor with these arguments in the program directory.
  RunResult Run(const std::vector<std::string>& args, int timeoutSeconds = 60);
  std::string Result() const;
  // The board's reset button, as an operator presses it before a download.
  void PressReset() { sim_->PressReset(); }
  // Ends the board and returns the flash of its last kernel's window.
  std::vector<uint8_t> StopAndDump();
  std::string SimErrors() const;

  // Another board of the same chip on the next COM port (2, 3, ...), for a gang: its flash
  // is dumped to dump-COMn.bin. Returns the port, or 0 when its simulator did not start.
  int AddBoard(const std::vector<std::string>& simArgs = {});
  // The board on COM port n (1 is the first): ended, and the flash of its last kernel.
  std::vector<uint8_t> StopAndDump(int port);

 private:
  std::vector<std::string> SimArgs(const std::string& dump,
                                   const std::vector<std::string>& extra) const;
  void WritePorts();

  vexlor::testing::TempDir dir_;
  std::string chip_;
  std::unique_ptr<SimProcess> sim_;
  std::vector<std::unique_ptr<SimProcess>> more_;  // COM2, COM3, ...
};

}  // namespace vexlor::e2e
