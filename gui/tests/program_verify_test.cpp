#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "gui/tests/gui_fixture.h"
#include "platform/testing/temp_dir.h"
#include "sim/sim_options.h"
#include "sim/simulated_board.h"

namespace vexlor::gui::testing {
namespace {

using vexlor::testing::ReadFile;

// Download, then Program & Verify, clicked through the window against the simulated
// board; the board damages every second block once and the CRC question is answered Yes.
TEST(ProgramVerifyTest, WholeRunThroughTheWindowWithACrcRetry) {
  App();
  ProgramDir dir;
  constexpr size_t kSize = 3 * 1024;
  const std::string hex = WriteHexFile(dir.dir.File("firmware.mhx"), 0x400, kSize);
  dir.Recent(ChipIndex("RZ62400"), 0, hex, dir.dir.File("sample.prm"));

  sim::SimOptions options;
  options.chip = "RZ62400";
  options.crcErrorEvery = 2;
  sim::BoardConfig config;
  std::string error;
  ASSERT_EQ(sim::MakeBoardConfig(options, dir.dir.File("CHIPDEF.INI"), &config, &error), 0)
      << error;
  sim::SimulatedBoard board(config);
  vexlor::testing::PeerAdapter<sim::SimulatedBoard> line(board);
  Window w(dir, line);
  ASSERT_TRUE(w.initialised);

  ScreenDriver driver;
  driver.port = &w.ui;
  int crcQuestions = 0;
  // The reset prompt is acknowledged; CRC questions are answered Yes.
  driver.fallback = [&](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    ASSERT_NE(box, nullptr);
    if (box->button(QMessageBox::Yes)) {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("crc checking"));
      ++crcQuestions;
      Click(box->button(QMessageBox::Yes));
    } else {
      Click(box->button(QMessageBox::Ok));
    }
  };
  QStringList reports, captions;
  driver.onProgress = [&](ProgressWindow* p) {
    // While it runs the main window takes no input.
    EXPECT_FALSE(w.window->ContentEnabled());
    if (p->button()->text() == QStringLiteral("Cancel")) captions << p->information()->text();
    if (p->button()->isEnabled() &&
        p->button()->text().compare(QStringLiteral("ok"), Qt::CaseInsensitive) == 0) {
      reports << p->information()->text();
      Click(p->button());
    }
  };

  Click(w.Widget(Control::Download));
  ASSERT_TRUE(w.dialog->kernelLoaded) << reports.join(QStringLiteral(" / ")).toStdString();
  EXPECT_TRUE(w.Enabled(Control::ProgramVerify));
  EXPECT_TRUE(w.Enabled(Control::ReadCompare));
  EXPECT_TRUE(w.window->ContentEnabled());

  Click(w.Widget(Control::ProgramVerify));
  EXPECT_EQ(crcQuestions, 2);
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_EQ(reports.back(), QStringLiteral("The Programming ended normally"));
  EXPECT_EQ(ReadFile(dir.dir.File("MESSFILE.TXT")), "NG\r\nThe Programming ended normally");
  EXPECT_EQ(w.ui.progressWindow(), nullptr);
  EXPECT_TRUE(w.window->ContentEnabled());

  // The flash holds the file.
  const std::vector<uint8_t> flash = board.flash().Read(0x400, kSize);
  for (size_t i = 0; i < kSize; ++i)
    ASSERT_EQ(flash[i], static_cast<uint8_t>((i * 37 + 11) & 0xFF)) << i;
  EXPECT_EQ(board.flash().Get(0x3FF), 0xFF);

  // R without Alt runs Read & Compare, which finds the flash and the file identical.
  QTest::keyClick(w.Widget(Control::Download), Qt::Key_R);
  EXPECT_EQ(reports.back(), QStringLiteral("The flash and the hex file are identical"));
  EXPECT_EQ(crcQuestions, 2);
  EXPECT_TRUE(captions.contains(QStringLiteral(" Reading & Comparing"))) << captions.join(
      QStringLiteral(" / ")).toStdString();

  // Another crystal drops the link: Program & Verify waits for a new download.
  w.window->crystalList()->setCurrentIndex(1);
  EXPECT_FALSE(w.device.IsOpen());
  EXPECT_FALSE(w.Enabled(Control::ProgramVerify));
  EXPECT_FALSE(w.Enabled(Control::ReadCompare));
  EXPECT_TRUE(w.Enabled(Control::Download));
}

// A verify failure in the middle of the transfer: the report takes the window's title
// back to its counter, without the speed and time left of a transfer that has ended
// (ten blocks at 115200 baud: the figures were shown by then).
TEST(ProgramVerifyTest, AReportMidTransferLeavesNoTimeLeftInTheTitle) {
  App();
  ProgramDir dir;
  const std::string hex = WriteHexFile(dir.dir.File("firmware.mhx"), 0, 16 * 1024);
  dir.Recent(ChipIndex("RZ62400"), 0, hex, dir.dir.File("sample.prm"));

  sim::SimOptions options;
  options.chip = "RZ62400";
  options.verifyFail = 0x2800;  // the eleventh block of 1 KiB
  sim::BoardConfig config;
  std::string error;
  ASSERT_EQ(sim::MakeBoardConfig(options, dir.dir.File("CHIPDEF.INI"), &config, &error), 0)
      << error;
  sim::SimulatedBoard board(config);
  vexlor::testing::PeerAdapter<sim::SimulatedBoard> line(board);
  Window w(dir, line);
  ASSERT_TRUE(w.initialised);

  ScreenDriver driver;
  driver.port = &w.ui;
  driver.fallback = [&](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    ASSERT_NE(box, nullptr);
    Click(box->button(QMessageBox::Ok));
  };
  QStringList reportTitles;
  driver.onProgress = [&](ProgressWindow* p) {
    if (p->button()->isEnabled() &&
        p->button()->text().compare(QStringLiteral("ok"), Qt::CaseInsensitive) == 0) {
      if (p->information()->text().contains(QStringLiteral("Program error")))
        reportTitles << p->windowTitle();
      Click(p->button());
    }
  };

  Click(w.Widget(Control::Download));
  ASSERT_TRUE(w.dialog->kernelLoaded);
  Click(w.Widget(Control::ProgramVerify));
  ASSERT_FALSE(reportTitles.isEmpty());
  EXPECT_EQ(reportTitles.front().toStdString(), "10 / 1024");
}

}  // namespace
}  // namespace vexlor::gui::testing
