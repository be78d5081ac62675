// Pictures of the window for the documentation. With VEXLOR_SCREENSHOT=<directory> the
// program saves PNG pictures there and ends by itself; VEXLOR_SCREENSHOT_SCENE picks
// what to show: "main" (the default), "customize", "sectors" or "progress" (a
// Download and a Program & Verify against whatever board the COM port reaches).
#pragma once

namespace vexlor {
class WriterDialog;
}

namespace vexlor::gui {

class MainWindow;
class QtUiPort;

void ScheduleScreenshots(MainWindow& window, WriterDialog& dialog, QtUiPort& ui);

}  // namespace vexlor::gui
