// The WriterDialog side of the user settings: reading Customize.ini and the
// "Set Environment" sheet.
#include "app/writer_dialog.h"
#include "platform/com_ports.h"
#include "platform/program_dir.h"
#include "settings/customize_sheet.h"

namespace vexlor {

namespace {

// "/dev/ttyUSB0 (FTDI FT232R USB UART, serial A12345)", or what is wrong with the device.
std::string DeviceSummary(const std::string& path) {
  const std::vector<SerialPort> ports = ListSerialPorts();
  if (const SerialPort* port = FindSerialPort(ports, path)) {
    const std::string what = port->Description();
    return what.empty() ? path : path + " (" + what + ")";
  }
  return path + (FileExists(path) ? " (no serial port)" : " (not present)");
}

}  // namespace

void WriterDialog::LoadUserSettings() {
  settings = vexlor::LoadUserSettings(programDir, args);
  controls.commandCaption = CommandCaption(settings.comIndex);
  // Nobody reads the window in batch mode.
  if (!batchMode()) {
    const int port = settings.comIndex + 1;
    controls.comDeviceText = "COM" + std::to_string(port) + " = " +
                             DeviceSummary(ComDevicePath(programDir, port));
  }
}

void WriterDialog::OpenCustomize() {
  CustomizeSheet sheet(ui, programDir, settings);
  ui.RunCustomizeSheet(sheet);
  // Whatever closed the sheet, the file is the truth.
  LoadUserSettings();
}

}  // namespace vexlor
