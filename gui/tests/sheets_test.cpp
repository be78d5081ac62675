/*
 * Tests the two property sheets the main window opens: the Customize sheet (COM port, sound and
 * tooltips pages stored in Customize.ini) and the Flash Sector Select sheet that edits a parameter
 * file. Each test either builds the sheet model and dialog directly over a Window's UI port, or
 * clicks the main window's control and answers each modal in turn through handlers queued on a
 * ScreenDriver. The handlers run in the order they were pushed, so a test queues one for every
 * dialog it expects: the sheet, the save choice, the file dialog. Results are checked in the ini
 * and parameter files, in the Window's dialog state and in the labels of the main window.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "gui/customize_sheet_dialog.h"
#include "gui/sector_sheet_dialog.h"
#include "gui/tests/gui_fixture.h"
#include "gui/text_conversion.h"
#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"
#include "settings/customize_sheet.h"

namespace vexlor::gui::testing {
namespace {

using vexlor::testing::QueuePeer;
using vexlor::testing::ReadFile;

// ------------------------------------------------------------------ Customize sheet

class CustomizeSheetTest : public ::testing::Test {
 protected:
  CustomizeSheetTest() { App(); }
  // Path of the ini file the Customize sheet reads and writes in the program directory.
  std::string Ini() const { return dir.dir.File("Customize.ini"); }
  ProgramDir dir;
  QueuePeer peer;
};

TEST_F(CustomizeSheetTest, ApplyWritesShownPagesOnlyAndCancelKeepsIt) {
  // This Sound key is written before the Window and sheet exist, so the test can later show that a
  // page never opened leaves it untouched.
  ini::WriteString(Ini(), "Sound", "EndPass", "/old/end.wav");
  Window w(dir, peer);
  CustomizeSheet sheet(w.ui, dir.path(), w.dialog->settings);
  CCustomPropMain dialog(sheet, w.window.get());
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customize setting"));
  EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("COM PORT"));
  EXPECT_EQ(dialog.tabs()->tabText(1), QStringLiteral("Sound"));
  EXPECT_EQ(dialog.tabs()->tabText(2), QStringLiteral("Tooltips"));
  EXPECT_TRUE(dialog.comPage()->radio(0)->isChecked());
  // Apply is disabled until something on a page changes.
  EXPECT_FALSE(dialog.applyButton()->isEnabled());

  // Radio index 2 stands for COM3 and is stored as Com=2.
  Click(dialog.comPage()->radio(2));
  EXPECT_TRUE(dialog.applyButton()->isEnabled());
  // COM3 is a USB adapter on this machine.
  QComboBox* device = dialog.comPage()->device(2);
  device->lineEdit()->selectAll();
  // The device box of COM3 is editable, and the typed path is stored under Ports/COM3.
  QTest::keyClicks(device->lineEdit(), QStringLiteral("/dev/ttyUSB7"));
  Click(dialog.applyButton());
  EXPECT_FALSE(dialog.applyButton()->isEnabled());
  EXPECT_EQ(ini::GetString(Ini(), "Com", "Com", ""), "2");
  EXPECT_EQ(ini::GetString(Ini(), "Ports", "COM3", ""), "/dev/ttyUSB7");
  // The Sound and Tooltips pages were never shown: their keys stay as they were.
  EXPECT_EQ(ini::GetString(Ini(), "Sound", "EndPass", ""), "/old/end.wav");
  EXPECT_FALSE(ini::HasKey(Ini(), "Tool", "ToolTips"));

  // A change followed by Cancel writes nothing: Com stays at 2, the value of the last Apply.
  Click(dialog.comPage()->radio(4));
  Click(dialog.cancelButton());
  EXPECT_EQ(ini::GetString(Ini(), "Com", "Com", ""), "2");
}

// Also run at twice the scale with a 144 dpi font (see CMakeLists.txt).
TEST_F(CustomizeSheetTest, SheetTextsHaveRoomForTheirWholeText) {
  // Runs for every page of both sheets; ClippedTexts lists the texts that do not fit their
  // widgets, so an empty join means all of them fit.
  Window w(dir, peer);
  {
    // The block destroys the Customize sheet and its dialog before the sector sheet is opened.
    CustomizeSheet sheet(w.ui, dir.path(), w.dialog->settings);
    CCustomPropMain dialog(sheet, w.window.get());
    dialog.show();
    for (int i = 0; i < dialog.tabs()->count(); ++i) {
      dialog.tabs()->setCurrentIndex(i);
      EXPECT_EQ(ClippedTexts(&dialog).join(QStringLiteral(" | ")).toStdString(), "") << i;
    }
  }
  // The host is given three callbacks that return an empty string, return false and do nothing, so
  // the sheet can be built without any file work.
  SectorSelectSheet::Host host{[] { return std::string(); },
                               [](const std::string&, std::string*) { return false; },
                               [](const std::string&) {}};
  SectorSelectSheet model(w.ui, host, w.dialog->sectorTable);
  SectorSheetDialog dialog(model, w.window.get());
  dialog.show();
  for (int i : {0, 1}) {
    dialog.tabs()->setCurrentIndex(i);
    EXPECT_EQ(ClippedTexts(&dialog).join(QStringLiteral(" | ")).toStdString(), "") << i;
  }
}

TEST_F(CustomizeSheetTest, ComPageOffersThePortsPresentAndSaysWhichIsWhich) {
  Window w(dir, peer);
  ASSERT_TRUE(w.initialised);
  // The COM2 mapping is written to the ini after the Window is made, but before the sheet, which
  // reads it.
  ini::WriteString(Ini(), "Ports", "COM2",
                   "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
  CustomizeSheet sheet(w.ui, dir.path(), w.dialog->settings);
  CCustomPropMain dialog(sheet, w.window.get());
  CCustomPropCom* page = dialog.comPage();
  std::vector<SerialPort> ports(2);
  ports[0].devicePath = "/dev/ttyS0";
  ports[0].driver = "serial8250";
  ports[0].uart = "16550A";
  ports[1].devicePath = "/dev/ttyUSB0";
  ports[1].byIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0";
  ports[1].vendor = "FTDI";
  ports[1].product = "FT232R USB UART";
  ports[1].serial = "A12345";
  // As when the adapter is plugged in while the sheet is open.
  page->ShowPorts(ports);

  QComboBox* com2 = page->device(1);
  ASSERT_EQ(com2->count(), 3);
  EXPECT_EQ(com2->itemText(0), QStringLiteral("/dev/ttyS0"));
  // For a USB adapter the by-id path is listed before its ttyUSB node, and the box keeps the by-id
  // name that COM2 is mapped to.
  EXPECT_EQ(com2->itemText(1), Q(ports[1].byIdPath));  // the stable name first
  EXPECT_EQ(com2->itemText(2), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(com2->currentText(), Q(ports[1].byIdPath));  // the refill kept the mapping
  EXPECT_EQ(page->identity(1)->text(), QStringLiteral("FTDI FT232R USB UART, serial A12345"));
  EXPECT_EQ(page->identity(0)->text(), QStringLiteral("built-in 16550A UART"));  // COM1
  // COM6 stands for /dev/ttyS5, which is not in the list, so it is shown as missing.
  EXPECT_EQ(page->identity(5)->text(), QStringLiteral("not present"));  // /dev/ttyS5
  // A refill is not an edit, so Apply stays disabled.
  EXPECT_FALSE(dialog.applyButton()->isEnabled());  // nothing was changed by the refill

  // Unplugged: the mapping stays, the page says the device is gone.
  page->ShowPorts({ports[0]});
  EXPECT_EQ(com2->currentText(), Q(ports[1].byIdPath));
  EXPECT_EQ(page->identity(1)->text(), QStringLiteral("not present"));

  // A missing device is a warning, not a greyed-out control: a coloured mark before the
  // text, and the text as dark as the page's own. A present one has no mark.
  auto look = [](QLabel* label) {
    label->adjustSize();
    const QImage shot = label->grab().toImage();
    int darkest = 255;
    bool coloured = false;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c(shot.pixel(x, y));
        darkest = qMin(darkest, qGray(c.rgb()));
        if (x < label->fontMetrics().height() && c.hsvSaturation() > 100 && c.value() > 100)
          coloured = true;
      }
    return std::make_pair(coloured, darkest);
  };
  const auto [marked, darkest] = look(page->identity(1));
  EXPECT_TRUE(marked);
  // The darkest text pixel may be at most 40 grey levels lighter than the palette's window text,
  // so the warning is not drawn greyed out.
  EXPECT_LE(darkest, qGray(page->palette().color(QPalette::WindowText).rgb()) + 40);
  EXPECT_FALSE(look(page->identity(0)).first);  // built-in 16550A UART
}

TEST_F(CustomizeSheetTest, SoundPageEnablingAndTheWaveNameCheck) {
  // The sheet alone on the screen: typing needs it to stay the active window.
  QtUiPort ui;
  ScreenDriver driver;
  // The sheet has no parent window and default settings, so it is the only window and keeps
  // keyboard focus for the typing below.
  CustomizeSheet sheet(ui, dir.path(), UserSettings{});
  CCustomPropMain dialog(sheet, nullptr);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.tabs()->setCurrentIndex(1);
  CCustomPropSound* s = dialog.soundPage();
  // Sound starts switched off, so the event list and the wave box are disabled.
  EXPECT_FALSE(s->eventList()->isEnabled());
  EXPECT_FALSE(s->waveBox()->isEnabled());
  EXPECT_EQ(s->eventList()->currentText(), QStringLiteral("ERROR"));
  EXPECT_EQ(s->waveBox()->currentText(), QStringLiteral("<none>"));

  Click(s->enableSound());
  EXPECT_TRUE(s->eventList()->isEnabled());
  EXPECT_TRUE(s->waveBox()->isEnabled());
  EXPECT_TRUE(s->playButton()->isEnabled());
  // Choosing the beep disables the wave box and its open button; choosing the wave enables the box
  // again.
  Click(s->beepRadio());
  EXPECT_TRUE(s->beepRadio()->isEnabled());
  EXPECT_FALSE(s->waveBox()->isEnabled());
  EXPECT_FALSE(s->openButton()->isEnabled());
  Click(s->waveRadio());
  EXPECT_TRUE(s->waveBox()->isEnabled());

  // A name not ending in .wav is refused with the warning and the old text returns;
  // an upper-case .WAV is taken.
  driver.modals.push_back([](QWidget* m) { ClickMessageButton(m, QStringLiteral("OK")); });
  s->waveBox()->setFocus();
  s->waveBox()->lineEdit()->selectAll();
  QTest::keyClicks(s->waveBox()->lineEdit(), QStringLiteral("alarm.mp3"));
  // Moving focus away from the wave box is what runs the name check; the wait lets the warning
  // open and be answered.
  s->stopButton()->setFocus();
  QTest::qWait(50);
  ASSERT_EQ(driver.seen.size(), 1u);
  EXPECT_EQ(driver.seen[0],
            QStringLiteral("vexolr|The entry file has a mistake\nIt returns to the original file"));
  EXPECT_EQ(s->waveBox()->currentText(), QStringLiteral("<none>"));

  dialog.activateWindow();  // back from the warning box
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  s->waveBox()->setFocus();
  s->waveBox()->lineEdit()->selectAll();
  QTest::keyClicks(s->waveBox()->lineEdit(), QStringLiteral("ALARM.WAV"));
  s->stopButton()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(s->waveBox()->currentText(), QStringLiteral("ALARM.WAV"));
  // An accepted name is stored in the sheet's values at once, with the ERROR event enabled.
  EXPECT_EQ(sheet.values().errorWave, "ALARM.WAV");
  EXPECT_EQ(sheet.values().errorEnabled, 1);

  // Apply stores what can be found; a file that is not there is stored as "<none>".
  Click(dialog.okButton());
  EXPECT_EQ(ini::GetString(Ini(), "Sound", "Sound", ""), "1");
  EXPECT_EQ(ini::GetString(Ini(), "Sound", "ErrorPass", ""), "<none>");
  EXPECT_EQ(ini::GetString(Ini(), "Sound", "ErrorType", ""), "0");
}

TEST_F(CustomizeSheetTest, EnterInTheWaveBoxTakesTheTypedNameFirst) {
  QtUiPort ui;
  ScreenDriver driver;
  // A real file is written so the second name passes both the suffix check and the existence
  // check.
  const std::string wave = dir.dir.Write("sounds/alarm.wav", "RIFF");
  CustomizeSheet sheet(ui, dir.path(), UserSettings{});
  CCustomPropMain dialog(sheet, nullptr);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.tabs()->setCurrentIndex(1);
  CCustomPropSound* s = dialog.soundPage();
  Click(s->enableSound());

  // A refused name: the warning, the old text back, and the sheet stays open.
  driver.modals.push_back([](QWidget* m) { ClickMessageButton(m, QStringLiteral("OK")); });
  s->waveBox()->setFocus();
  s->waveBox()->lineEdit()->selectAll();
  QTest::keyClicks(s->waveBox()->lineEdit(), QStringLiteral("alarm.mp3"));
  // Return runs the name check before the dialog's default button: a refused name leaves the sheet
  // open.
  QTest::keyClick(s->waveBox(), Qt::Key_Return);
  QTest::qWait(50);
  ASSERT_EQ(driver.seen.size(), 1u);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(s->waveBox()->currentText(), QStringLiteral("<none>"));

  // A good name: taken, then OK closes the sheet and stores it.
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  s->waveBox()->setFocus();
  s->waveBox()->lineEdit()->selectAll();
  QTest::keyClicks(s->waveBox()->lineEdit(), QString::fromStdString(wave));
  QTest::keyClick(s->waveBox(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(dialog.isVisible());
  // With a good name, Return both takes the name and accepts the sheet, which stores the canonical
  // path of the file.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ini::GetString(Ini(), "Sound", "ErrorPass", "", 4095),
            std::filesystem::canonical(wave).string());
  EXPECT_EQ(ini::GetString(Ini(), "Sound", "ErrorEnable", ""), "1");
}

TEST_F(CustomizeSheetTest, SetEnvironmentRunsTheSheetAndRereadsTheSettings) {
  // COM2 is mapped to a device that does not exist, before the Window reads the settings.
  ini::WriteString(Ini(), "Ports", "COM2", "/dev/vexlor-no-such-adapter");
  Window w(dir, peer);
  // Before the sheet runs, COM1 is the chosen port and its device is shown beside the caption.
  EXPECT_EQ(w.window->comDevice()->text().left(14), QStringLiteral("COM1 = /dev/tt"));
  ScreenDriver driver;
  // Clicks the second port (COM2), turns tooltips on from the third page and closes with OK, all
  // inside the modal sheet.
  driver.modals.push_back([](QWidget* m) {
    auto* sheet = qobject_cast<CCustomPropMain*>(m);
    ASSERT_NE(sheet, nullptr);
    sheet->comPage()->radio(1)->click();
    sheet->tabs()->setCurrentIndex(2);
    sheet->toolPage()->toolTips()->click();
    sheet->okButton()->click();
  });
  Click(w.Widget(Control::SetEnvironment));
  // After the sheet closes the Window rereads the settings, and the group caption, the device text
  // and the tooltips follow them.
  EXPECT_EQ(w.dialog->settings.comIndex, 1);
  EXPECT_EQ(w.dialog->settings.toolTips, 1);
  EXPECT_EQ(w.window->commandGroup()->title(), QStringLiteral("Command  to  COM2"));
  // Beside the caption: the device that COM2 stands for, and that it is missing.
  EXPECT_EQ(w.window->comDevice()->text(),
            QStringLiteral("COM2 = /dev/vexlor-no-such-adapter (not present)"));
  EXPECT_EQ(w.Widget(Control::ChipList)->toolTip(), QStringLiteral("Choose a microcomputer"));
}

// --------------------------------------------------------------- Sector select sheet

class SectorSheetTest : public ::testing::Test {
 protected:
  SectorSheetTest() { App(); }
  // Records the chip and parameter file as the most recent choice with no hex file, builds the
  // Window, enables its main window and points the driver at its UI so the queued handlers answer
  // its modals.
  std::unique_ptr<Window> Open(const std::string& chip, const std::string& prm) {
    prmPath = dir.dir.File(prm);
    dir.Recent(ChipIndex(chip), 0, "", prmPath);
    auto w = std::make_unique<Window>(dir, peer);
    EXPECT_TRUE(w->initialised);
    w->ui.SetMainWindowEnabled(true);
    driver.port = &w->ui;
    return w;
  }
  // Reads a key from the Chip section; "<missing>" tells an absent key apart from an empty one.
  std::string Get(const std::string& path, const std::string& key) {
    return ini::GetString(path, "Chip", key, "<missing>");
  }
  ProgramDir dir;
  QueuePeer peer;
  ScreenDriver driver;
  std::string prmPath;
};

TEST_F(SectorSheetTest, RowsAndChipSelectsFollowChipAndSwitch) {
  // RZ60650 enables chip select 4 and rows up to 399, RZ60320 chip select 0 and rows up to 39.
  for (auto [chip, cs, lastRow] :
       {std::tuple<const char*, int, int>{"RZ60650", 4, 399}, {"RZ60320", 0, 39}}) {
    SCOPED_TRACE(chip);
    auto w = Open(chip, "sample.prm");  // SECTOR=0
    bool checked = false;
    // The structured bindings are captured by copy under their own names, since a lambda cannot
    // capture them directly before C++20.
    driver.modals.push_back([&, cs = cs, lastRow = lastRow](QWidget* m) {
      auto* sheet = qobject_cast<SectorSheetDialog*>(m);
      ASSERT_NE(sheet, nullptr);
      EXPECT_EQ(sheet->windowTitle(), QStringLiteral("FLASH SECTOR SELECT"));
      // Both chips get the same nine tabs, the flash page and eight sector pages; only the rows a
      // chip has are enabled.
      EXPECT_EQ(sheet->tabs()->count(), 9);
      EXPECT_EQ(sheet->tabs()->tabText(8), QStringLiteral("Sector Select 350 - 399"));
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sheet->flashPage()->chipSelect(i)->isEnabled(), i == cs);
      EXPECT_TRUE(sheet->flashPage()->chipSelect(cs)->isChecked());
      EXPECT_EQ(sheet->flashPage()->romSize()->text(), QStringLiteral("100000"));
      // Switch off: no row on any page.
      sheet->tabs()->setCurrentIndex(1);
      // sample.prm has SECTOR=0, so no row can be chosen until the switch is turned on.
      EXPECT_FALSE(sheet->sectorPage(0)->check(0)->isEnabled());
      sheet->tabs()->setCurrentIndex(0);
      sheet->flashPage()->enableSector()->click();
      EXPECT_TRUE(sheet->applyButton()->isEnabled());
      for (int row : {0, lastRow, lastRow + 1}) {
        // Rows past the table's size, such as lastRow + 1 = 400 for RZ60650, are skipped if
        // kSectors does not reach them.
        if (row >= kSectors) continue;
        sheet->tabs()->setCurrentIndex(1 + row / kSectorsPerPage);
        SectorPageWidget* page = sheet->sectorPage(row / kSectorsPerPage);
        const int r = row % kSectorsPerPage;
        // Row 39 of RZ60320 is enabled and row 40 is not: the boundary is the chip's last sector.
        EXPECT_EQ(page->check(r)->isEnabled(), row <= lastRow) << row;
        EXPECT_EQ(page->start(r)->isEnabled(), row <= lastRow) << row;
        EXPECT_EQ(page->end(r)->isEnabled(), row <= lastRow) << row;
      }
      checked = true;
      sheet->cancelButton()->click();
    });
    const std::string before = ReadFile(prmPath);
    Click(w->Widget(Control::SetValue));
    EXPECT_TRUE(checked);
    // Cancel after edits leaves the parameter file byte for byte the same.
    EXPECT_EQ(ReadFile(prmPath), before);
  }
}

// The sheet fits the screen, keeps each check box by its addresses when enlarged, says why
// rows are grey, and says which chosen sectors have no range or overlap.
TEST_F(SectorSheetTest, FitsTheScreenKeepsRowsTogetherAndSaysWhatIsWrong) {
  auto w = Open("RZ62400", "sectors.prm");  // sectors 0, 1, 8 and 15 selected, switch on
  SectorSelectSheet::Host host{[] { return std::string(); },
                               [](const std::string&, std::string*) { return false; },
                               [](const std::string&) {}};
  SectorSelectSheet model(w->ui, host, w->dialog->sectorTable);
  SectorSheetDialog sheet(model, w->window.get());
  sheet.show();
  const QSize screen = sheet.screen()->availableGeometry().size();
  // The sheet's minimum size must fit the screen's available area.
  EXPECT_LE(sheet.minimumSizeHint().width(), screen.width());
  EXPECT_LE(sheet.minimumSizeHint().height(), screen.height());

  sheet.tabs()->setCurrentIndex(1);
  SectorPageWidget* page = sheet.sectorPage(0);
  QApplication::processEvents();
  // From the end of the check box's text to its start address field.
  auto gap = [page] {
    // Distance from the end of the check box's text to the start field; it stays the same when the
    // sheet is widened, so each check box stays by its addresses.
    return page->start(0)->x() - (page->check(0)->x() + page->check(0)->sizeHint().width());
  };
  const int before = gap();
  sheet.resize(sheet.width() + 400, sheet.height());
  QApplication::processEvents();
  EXPECT_EQ(gap(), before);
  // RZ62400 has every row of the first page, so no hint about grey rows is shown.
  EXPECT_FALSE(page->hint()->isVisible());  // every row of the first page is there
  EXPECT_FALSE(sheet.problems()->isVisible());

  // A chosen sector without an end, and one that runs into sector 1.
  model.sectorPages[0].ends[2] = "";
  model.sectorPages[0].starts[3] = "18000";
  model.sectorPages[0].ends[3] = "27FFFH";
  model.sectorPages[0].checks[3] = 1;
  page->check(2)->click();
  // Sector 2 is now chosen with no end, and sector 3 starts at 18000, inside sector 1 (10000 -
  // 1FFFFH), so both problems are reported in one line.
  EXPECT_EQ(SectorProblems(model).toStdString(),
            "Sector 2 has no valid address range. Sectors 1 and 3 overlap.");
  EXPECT_TRUE(sheet.problems()->isVisible());
  EXPECT_EQ(sheet.problems()->text(), SectorProblems(model));

  // Grey rows: the switch is off.
  sheet.tabs()->setCurrentIndex(0);
  // Turning the switch off greys every row, and the hint names the "Enable Sector" box that turns
  // them on.
  sheet.flashPage()->enableSector()->click();
  sheet.tabs()->setCurrentIndex(1);
  EXPECT_TRUE(page->hint()->isVisible());
  EXPECT_TRUE(page->hint()->text().contains(QStringLiteral("\"Enable Sector\"")));
}

TEST_F(SectorSheetTest, GreyRowsOfAChipWithFewerSectorsSaySo) {
  auto w = Open("RZ60320", "sample.prm");  // 40 sectors
  SectorSelectSheet::Host host{[] { return std::string(); },
                               [](const std::string&, std::string*) { return false; },
                               [](const std::string&) {}};
  SectorSelectSheet model(w->ui, host, w->dialog->sectorTable);
  SectorSheetDialog sheet(model, w->window.get());
  sheet.show();
  sheet.flashPage()->enableSector()->click();
  // On a 40-sector chip, the first sector page says its grey rows are sectors the chip lacks, and
  // the second says the chip has none of 50 - 99.
  for (auto [index, says] :
       {std::pair<int, const char*>{1, "grey rows are sectors"}, {2, "has no sectors 50 - 99"}}) {
    sheet.tabs()->setCurrentIndex(index);
    QLabel* hint = sheet.sectorPage(index - 1)->hint();
    EXPECT_TRUE(hint->isVisible()) << index;
    EXPECT_TRUE(hint->text().contains(QString::fromLatin1(says))) << hint->text().toStdString();
  }
}

TEST_F(SectorSheetTest, EveryPageIsInSightAndTheFirstListsTheSelectedSectors) {
  auto w = Open("RZ62400", "sectors.prm");  // sectors 0, 1, 8 and 15 selected
  bool checked = false;
  driver.modals.push_back([&](QWidget* m) {
    auto* sheet = qobject_cast<SectorSheetDialog*>(m);
    ASSERT_NE(sheet, nullptr);
    // The page list mirrors the nine tabs; each item must lie wholly inside the viewport.
    QListWidget* list = sheet->pageList();
    ASSERT_EQ(list->count(), 9);
    for (int i = 0; i < list->count(); ++i) {
      EXPECT_EQ(list->item(i)->text(), sheet->tabs()->tabText(i));
      // Whole and in sight, no scrolling needed.
      EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(i))))
          << i;
    }
    // One click reaches the last page.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(8)).center());
    EXPECT_EQ(sheet->tabs()->currentIndex(), 8);
    // Changing the tab moves the list's current row with it.
    sheet->tabs()->setCurrentIndex(0);
    EXPECT_EQ(list->currentRow(), 0);

    QListWidget* selected = sheet->flashPage()->selectedSectors();
    QStringList lines;
    for (int i = 0; i < selected->count(); ++i) lines << selected->item(i)->text();
    // Each chosen sector is listed as its right-aligned number, then its start and end addresses.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("  0:  0 - FFFFH"),
                                  QStringLiteral("  1:  10000 - 1FFFFH"),
                                  QStringLiteral("  8:  80000 - 8FFFFH"),
                                  QStringLiteral(" 15:  F0000 - FFFFFH")}));
    EXPECT_TRUE(selected->isEnabled());
    // Sector mode off: the list says what would be used, greyed.
    sheet->flashPage()->enableSector()->click();
    // Switching tabs away and back refreshes the flash page, which then shows the list greyed.
    sheet->tabs()->setCurrentIndex(1);
    sheet->tabs()->setCurrentIndex(0);
    EXPECT_FALSE(selected->isEnabled());
    checked = true;
    sheet->cancelButton()->click();
  });
  Click(w->Widget(Control::SetValue));
  EXPECT_TRUE(checked);
}

TEST_F(SectorSheetTest, RefusedSaveKeepsTheSheetOpenThenSaveAsWritesTheNewFile) {
  auto w = Open("RZ62400", "sectors.prm");  // SECTOR=1
  const std::string before = ReadFile(prmPath);
  const std::string newPath = dir.dir.File("copy.prm");
  SectorSheetDialog* sheet = nullptr;
  // 1: edit the header and a sector, then OK.
  driver.modals.push_back([&](QWidget* m) {
    sheet = qobject_cast<SectorSheetDialog*>(m);
    ASSERT_NE(sheet, nullptr);
    QLineEdit* start = sheet->flashPage()->startAddress();
    start->selectAll();
    // The start address is typed with a 0x prefix and is stored as typed.
    QTest::keyClicks(start, QStringLiteral("0x80000"));
    sheet->tabs()->setCurrentIndex(1);
    Click(sheet->sectorPage(0)->check(5));
    QLineEdit* end = sheet->sectorPage(0)->end(5);
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("5FFFF"));
    sheet->okButton()->click();
  });
  // 2: "Save Selct" closed without a choice.
  driver.modals.push_back([&](QWidget* m) {
    auto* choice = qobject_cast<SaveChoiceDialog*>(m);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->windowTitle(), QStringLiteral("Save Selct"));
    EXPECT_TRUE(choice->saveButton()->isDefault());
    EXPECT_EQ(choice->saveAsButton()->text(), QStringLiteral("Save As..."));
    // Closing the save choice without a choice returns to the sheet and writes nothing.
    choice->reject();
  });
  // 3: the sheet is still open and the file untouched; OK again.
  driver.modals.push_back([&](QWidget* m) {
    EXPECT_EQ(m, sheet);
    EXPECT_EQ(ReadFile(prmPath), before);
    sheet->okButton()->click();
  });
  // 4: Save As..., 5: the new name.
  driver.modals.push_back(
      [](QWidget* m) { qobject_cast<SaveChoiceDialog*>(m)->saveAsButton()->click(); });
  driver.modals.push_back([&](QWidget* m) {
    auto* fd = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(fd->nameFilters(), (QStringList{"Parameter files (*.prm)", "all files (*)"}));
    EXPECT_EQ(fd->defaultSuffix(), QStringLiteral("prm"));
    // Only "copy" is typed; the default suffix gives copy.prm.
    AcceptFile(fd, QStringLiteral("copy"));  // the suffix is added
  });
  Click(w->Widget(Control::SetValue));
  // An empty queue shows that every expected modal appeared and was answered.
  EXPECT_TRUE(driver.modals.empty());

  EXPECT_EQ(ReadFile(prmPath), before);  // the old file is not touched
  EXPECT_EQ(Get(newPath, "STARTADDRESS"), "0x80000");
  EXPECT_EQ(Get(newPath, "CS"), "0");
  EXPECT_EQ(Get(newPath, "SECTOR"), "1");
  // The sector 5 edits reach the new file, and sectors not touched, such as 8, keep their values
  // from the old one.
  EXPECT_EQ(Get(newPath, "SA005"), "1");
  EXPECT_EQ(Get(newPath, "SA005_ENDADDRESS"), "5FFFF");
  EXPECT_EQ(Get(newPath, "SA008"), Get(prmPath, "SA008"));
  EXPECT_EQ(Get(newPath, "WRITE_ENABLE"), "1");  // carried over by the copy
  // The new file becomes the recent parameter file, and the main window shows its name and the
  // start address 0x80000 as 080000H.
  EXPECT_EQ(ini::GetString(dir.dir.File("DATAFILE.TXT"), "Recent", "Parameter File", ""), newPath);
  EXPECT_EQ(w->window->findChild<QLineEdit*>("parameterFileName")->text(),
            QStringLiteral("copy.prm"));
  EXPECT_EQ(w->window->findChild<QLabel*>("startAddressText")->text(), QStringLiteral("080000H"));
}

TEST_F(SectorSheetTest, CancelChangesNothingAndAnAppliedRegionDropsTheDownload) {
  auto w = Open("RZ62400", "sample.prm");
  // The kernel is marked loaded so the test can see which sheet outcomes drop it.
  w->dialog->kernelLoaded = true;  // as after a download
  driver.modals.push_back([](QWidget* m) { qobject_cast<SectorSheetDialog*>(m)->reject(); });
  Click(w->Widget(Control::SetValue));
  // Rejecting the sheet keeps the download.
  EXPECT_TRUE(w->dialog->kernelLoaded);

  driver.modals.push_back([](QWidget* m) {
    auto* sheet = qobject_cast<SectorSheetDialog*>(m);
    QLineEdit* size = sheet->flashPage()->romSize();
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("80000"));
    // Apply opens the save choice, which is answered Save, and the sheet stays open with Apply
    // disabled again until the cancel below.
    sheet->applyButton()->click();
  });
  driver.modals.push_back(
      [](QWidget* m) { qobject_cast<SaveChoiceDialog*>(m)->saveButton()->click(); });
  // Apply leaves the sheet open; then it is cancelled.
  driver.modals.push_back([](QWidget* m) {
    auto* sheet = qobject_cast<SectorSheetDialog*>(m);
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    sheet->cancelButton()->click();
  });
  Click(w->Widget(Control::SetValue));
  EXPECT_EQ(Get(prmPath, "ROMSIZE"), "80000");
  // The applied ROM size is written to the parameter file, the download is dropped and the new
  // flash size is shown as 080000H.
  EXPECT_FALSE(w->dialog->kernelLoaded);
  EXPECT_EQ(w->window->findChild<QLabel*>("flashSizeText")->text(), QStringLiteral("080000H"));
}

}  // namespace
}  // namespace vexlor::gui::testing
