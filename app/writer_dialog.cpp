#include "app/writer_dialog.h"

namespace vexlor {

WriterDialog::WriterDialog(std::string dir, std::vector<std::string> arguments, UiPort& port,
                           SerialDevice& device, Clock& clk)
    : ui(port),
      clock(clk),
      link(device, clk, dir),
      programDir(std::move(dir)),
      chipdefPath(programDir + "CHIPDEF.INI"),
      args(std::move(arguments)),
      batchMode_(!args.empty()) {
  link.SetReporter([this](int id, int severity, int sound) { ReportMessage(id, severity, sound); });
}

WriterDialog::~WriterDialog() {
  progress.reset();
  link.CloseLink();
}

}  // namespace vexlor
