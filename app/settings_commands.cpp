// The WriterDialog side of the user settings: reading Customize.ini and the
// "Set Environment" sheet.
#include "app/writer_dialog.h"
#include "platform/com_ports.h"
#include "settings/customize_sheet.h"

namespace vexlor {

void WriterDialog::LoadUserSettings() {
  settings = vexlor::LoadUserSettings(programDir, args);
  controls.commandCaption = CommandCaption(settings.comIndex);
  // Nobody reads the window in batch mode.
  if (!batchMode()) {
    const int port = settings.comIndex + 1;
    const std::string path = ComDevicePath(programDir, port);
    controls.comDeviceText = "COM" + std::to_string(port) + " = " + path + " (" +
                             DescribeDevice(path, ListSerialPorts()) + ")";
  }
}

void WriterDialog::OpenCustomize() {
  CustomizeSheet sheet(ui, programDir, settings);
  ui.RunCustomizeSheet(sheet);
  // Whatever closed the sheet, the file is the truth.
  LoadUserSettings();
}

}  // namespace vexlor
