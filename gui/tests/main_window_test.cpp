/*
 * Drives the real main window through the fixture. Each test uses Open to write a chip, crystal,
 * hex file and parameter file into DATAFILE.TXT, then builds a Window over a QueuePeer. The tests
 * check labels, tab order, which controls are enabled, tooltips, mnemonic letters, the COM menu
 * and device line, file drops, refusal to close during a command, the about box, clipped text and
 * a start-up failure. A ScreenDriver answers the modal windows a step opens, in the order they
 * appear, and records what each one showed.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include "gui/tests/gui_fixture.h"
#include "platform/com_ports.h"
#include "platform/ini_file.h"

namespace vexlor::gui::testing {
namespace {

using vexlor::testing::QueuePeer;

// Gives the text of a button, label or line edit. Any other widget, or null, gives an empty
// string.
QString Text(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return {};
}

class MainWindowTest : public ::testing::Test {
 protected:
  // The application is made even for tests that never build a Window.
  MainWindowTest() { App(); }
  std::unique_ptr<Window> Open(const std::string& chip, const std::string& prm = "sample.prm",
                               const std::string& hex = "") {
    // The crystal index is always 0. An empty prm leaves the parameter file unset; any other name
    // becomes a full path in the temporary directory, while hex is passed through as given.
    dir.Recent(ChipIndex(chip), 0, hex, prm.empty() ? "" : dir.dir.File(prm));
    auto w = std::make_unique<Window>(dir, peer);
    // A failed start-up is reported, but the window is still returned.
    EXPECT_TRUE(w->initialised);
    return w;
  }
  ProgramDir dir;
  QueuePeer peer;
};

TEST_F(MainWindowTest, ShowsTheControlsInTabOrderWithTheirLabels) {
  auto w = Open("RZ62400");
  MainWindow& m = *w->window;
  EXPECT_EQ(m.windowTitle(), QStringLiteral("Microcontroller with Flash Memory Programmer"));
  const std::vector<std::pair<Control, QString>> buttons = {
      {Control::HexOpen, "&Open"},
      {Control::FullOperation, "&Full Operation(D+E+B+P)"},
      {Control::Download, "&Download"},
      {Control::Erase, "&Erase"},
      {Control::BlankCheck, "&Blank Check"},
      {Control::ProgramVerify, "&Program && Verify"},
      {Control::ReadCompare, "&Read && Compare"},
      {Control::Copy, "&Copy"},
      {Control::SetEnvironment, "&Set Environment"},
      {Control::Help, "&Help"},
      {Control::SetValue, "Set value"},
      {Control::ParameterOpen, "Open"}};
  // The labels keep their '&' markers, so this also checks the mnemonic letters.
  for (auto& [c, label] : buttons) EXPECT_EQ(Text(w->Widget(c)), label);

  QStringList labels;
  for (QLabel* l : m.findChildren<QLabel*>()) labels << l->text();
  for (const char* l : {"&Target Microcontroller", "Cr&ystal Frequency", "Hex File", "Chip Select",
                        "Start Adddress", "Flash Memory Size", "(+Offset)", "SectorErase Select"})
    EXPECT_TRUE(labels.contains(QString::fromLatin1(l))) << l;
  QStringList groups;
  for (QGroupBox* g : m.findChildren<QGroupBox*>()) groups << g->title();
  EXPECT_TRUE(groups.contains(QStringLiteral("Command  to  COM1")));
  EXPECT_TRUE(groups.contains(QStringLiteral("Option")));
  EXPECT_TRUE(groups.contains(QStringLiteral("Parameter Info")));
  EXPECT_EQ(m.versionLabel()->text(), QString::fromStdString(WriterDialog::VersionText()));
  EXPECT_EQ(m.chipList()->currentText(), QStringLiteral("RZ62400"));
  EXPECT_EQ(m.crystalList()->count(), 4);
  EXPECT_EQ(Text(m.findChild<QLineEdit*>("parameterFileName")), QStringLiteral("sample.prm"));

  // Tab order follows the table of controls.
  std::vector<QWidget*> expected;
  for (Control c : {Control::ChipList, Control::CrystalList}) expected.push_back(w->Widget(c));
  expected.push_back(m.findChild<QLineEdit*>("hexFileName"));
  for (Control c : {Control::HexOpen, Control::FullOperation, Control::Download, Control::Erase,
                    Control::BlankCheck, Control::ProgramVerify, Control::ReadCompare,
                    Control::Copy, Control::SetEnvironment, Control::Help, Control::SetValue})
    expected.push_back(w->Widget(c));
  expected.push_back(m.findChild<QLineEdit*>("parameterFileName"));
  expected.push_back(w->Widget(Control::ParameterOpen));
  // Each pair of neighbours in the list is checked by walking the focus chain from the first to
  // the next widget that can really take focus.
  for (size_t i = 0; i + 1 < expected.size(); ++i) {
    QWidget* next = expected[i]->nextInFocusChain();
    // Widgets that take no focus, hidden ones and children of the current control are passed over.
    // The children are the internal widgets of a combo box.
    while (next->focusPolicy() == Qt::NoFocus || !next->isVisible() ||
           next->parentWidget() == expected[i])  // combo internals
      next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i + 1]) << "after control " << i;
  }
}

TEST_F(MainWindowTest, EnablingFollowsChipAndParameterFile) {
  struct Case {
    const char* chip;
    const char* prm;
    bool erase, full, setValue, opens;
    const char* start;
  };
  // Each case gives a chip and a parameter file ("" means none) with the expected state of each
  // control. The last field is the expected start address text.
  for (Case c : {Case{"RZ62400", "sample.prm", false, true, true, true, "000000H"},
                 Case{"RZ62400", "", false, false, false, true, "000000H"},
                 Case{"RZ4F0100", "sample.prm", true, true, true, true, "000000H"},
                 Case{"RZ4F0E20KA STEP1", "", false, true, false, false, "040000H"},
                 Case{"RZ62400", "offset.prm", false, true, true, true, "100000H"}}) {
    auto w = Open(c.chip, c.prm);
    SCOPED_TRACE(std::string(c.chip) + " " + c.prm);
    EXPECT_TRUE(w->Enabled(Control::Download));
    EXPECT_EQ(w->Enabled(Control::Erase), c.erase);
    EXPECT_EQ(w->Enabled(Control::FullOperation), c.full);
    EXPECT_EQ(w->Enabled(Control::SetValue), c.setValue);
    EXPECT_EQ(w->Enabled(Control::HexOpen), c.opens);
    EXPECT_EQ(w->Enabled(Control::ParameterOpen), c.opens);
    for (Control k :
         {Control::BlankCheck, Control::ProgramVerify, Control::ReadCompare, Control::Copy})
      EXPECT_FALSE(w->Enabled(k));
    EXPECT_EQ(Text(w->window->findChild<QLabel*>("startAddressText")),
              QString::fromLatin1(c.start));
  }
}

TEST_F(MainWindowTest, ChoosingAnotherChipInTheListUpdatesTheWindow) {
  auto w = Open("RZ62400", "sample.prm");
  // Changing the list index alone must update the dialog's chip, the window and DATAFILE.TXT.
  w->window->chipList()->setCurrentIndex(ChipIndex("RZ4F0E20KA STEP1"));
  EXPECT_EQ(w->dialog->chip.name, "RZ4F0E20KA STEP1");
  EXPECT_FALSE(w->Enabled(Control::HexOpen));
  EXPECT_EQ(Text(w->window->findChild<QLineEdit*>("hexFileName")),
            QStringLiteral("RZ4F0E20KA_STEP1.mhx"));
  EXPECT_EQ(w->window->crystalList()->count(), 2);
  EXPECT_EQ(ini::GetInt(dir.dir.File("DATAFILE.TXT"), "Recent", "CPU", -1),
            ChipIndex("RZ4F0E20KA STEP1"));
}

TEST_F(MainWindowTest, TooltipsShowOnlyWhenSwitchedOn) {
  // The setting is written to Customize.ini before each window opens, so each window reads it at
  // start-up: first off, then on.
  for (int on : {0, 1}) {
    ini::WriteString(dir.dir.File("Customize.ini"), "Tool", "ToolTips", std::to_string(on));
    auto w = Open("RZ62400", "sample.prm", dir.dir.File("x.mhx"));
    EXPECT_EQ(w->Widget(Control::ChipList)->toolTip(),
              on ? QStringLiteral("Choose a microcomputer") : QString());
    EXPECT_EQ(
        w->Widget(Control::Copy)->toolTip(),
        on ? QStringLiteral("Make file the data of flash data of the microcomputer") : QString());
    // The hex file name's tip is the full path.
    EXPECT_EQ(w->window->findChild<QLineEdit*>("hexFileName")->toolTip(),
              on ? QString::fromStdString(dir.dir.File("x.mhx")) : QString());
  }
}

TEST_F(MainWindowTest, LettersActAsMnemonicsWithoutAlt) {
  const std::string hex = WriteHexFile(dir.dir.File("chosen.mhx"), 0, 16);
  auto w = Open("RZ62400");
  ScreenDriver driver;
  driver.port = &w->ui;
  // O opens the hex file dialog; pick a file there.
  driver.modals.push_back([&](QWidget* m) {
    auto* fd = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(fd, nullptr);
    AcceptFile(fd, QString::fromStdString(hex));
  });
  w->window->chipList()->setFocus();
  // A plain O, without Alt, on the chip list must act as the Open mnemonic and not as a search in
  // the list.
  QTest::keyClick(w->window->chipList(), Qt::Key_O);
  EXPECT_EQ(w->dialog->hexFilePath, hex);
  EXPECT_EQ(Text(w->window->findChild<QLineEdit*>("hexFileName")), QStringLiteral("chosen.mhx"));
  EXPECT_EQ(w->window->chipList()->currentText(), QStringLiteral("RZ62400"));  // no list search

  // T and Y move to the lists.
  QTest::keyClick(w->Widget(Control::Download), Qt::Key_Y);
  EXPECT_EQ(w->window->focusWidget(), w->window->crystalList());
  QTest::keyClick(w->window->crystalList(), Qt::Key_T);
  EXPECT_EQ(w->window->focusWidget(), w->window->chipList());

  // A letter of a disabled command does nothing; Enter and Escape do nothing either.
  QTest::keyClick(w->window->chipList(), Qt::Key_R);
  w->Widget(Control::Download)->setFocus();
  QTest::keyClick(w->Widget(Control::Download), Qt::Key_Return);
  QTest::keyClick(w->Widget(Control::Download), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(w->window->isVisible());
  // The only window recorded is the file dialog from the O press.
  EXPECT_EQ(driver.seen.size(), 1u);  // only the file dialog ever showed
  EXPECT_FALSE(w->dialog->progress);
  EXPECT_FALSE(w->device.IsOpen());
}

TEST_F(MainWindowTest, ComMenuChecksTheCurrentPortAndWritesTheChoice) {
  const std::string ini = dir.dir.File("Customize.ini");
  for (int com : {3, 6}) {
    // The stored value is the port number minus one, so writing 2 selects COM3.
    ini::WriteString(ini, "Com", "Com", std::to_string(com - 1));
    auto w = Open("RZ62400");
    std::unique_ptr<QMenu> menu(w->window->CreateComMenu(w->window.get()));
    ASSERT_EQ(menu->actions().size(), 4);
    for (int n = 1; n <= 4; ++n) {
      QAction* a = menu->actions()[n - 1];
      EXPECT_EQ(a->text(), QStringLiteral("COM%1").arg(n));
      EXPECT_EQ(a->isChecked(), n == com) << "COM" << com << " item " << n;
    }
  }

  // A right click on the free area pops the menu; choosing COM2 writes it.
  auto w = Open("RZ62400");
  QStringList shown;
  // After 20 ms, this looks at the open popup, records every item, triggers the chosen one and
  // closes the menu. That is what ends the menu's own event loop inside sendEvent.
  auto pick = [&](const QString& item) {
    QTimer::singleShot(20, [&shown, item] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions()) {
        shown << a->text();
        if (a->text() == item) a->trigger();
      }
      menu->close();
    });
  };
  pick(QStringLiteral("COM2"));
  // The version label stands in for an empty part of the window where a right click is accepted.
  QLabel* freeArea = w->window->findChild<QLabel*>("version");
  QContextMenuEvent onLabel(QContextMenuEvent::Mouse, QPoint(2, 2),
                            freeArea->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(freeArea, &onLabel);
  EXPECT_EQ(shown, (QStringList{"COM1", "COM2", "COM3", "COM4"}));
  // Choosing COM2 stores 1, following the same minus-one rule.
  EXPECT_EQ(ini::GetInt(ini, "Com", "Com", -1), 1);
  EXPECT_EQ(w->window->commandGroup()->title(), QStringLiteral("Command  to  COM2"));

  // On a button there is no menu.
  shown.clear();
  pick(QStringLiteral("COM4"));
  QWidget* button = w->Widget(Control::Download);
  QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(2, 2),
                             button->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(button, &onButton);
  // With no menu opened, the wait lets the scheduled pick fire and find no popup, so nothing is
  // recorded.
  QTest::qWait(60);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(ini::GetInt(ini, "Com", "Com", -1), 1);
}

// Another program maps the port (vexlor-cli ports map) while the window is open: the device
// line shows what the next command will use, but not in the middle of a command.
TEST_F(MainWindowTest, TheDeviceLineFollowsTheSettingsFileChangedByAnotherProgram) {
  auto w = Open("RZ62400");
  QLabel* line = w->window->comDevice();
  ASSERT_TRUE(line->text().startsWith(QStringLiteral("COM1 = ")));
  ASSERT_TRUE(SetComDevicePath(dir.path(), 1, "/dev/ttyUSB7"));
  auto shows = [line](const char* start) {
    // Polls for up to 250 × 20 ms, about 5 s, until the line starts with the expected text.
    for (int i = 0; i < 250 && !line->text().startsWith(QString::fromLatin1(start)); ++i)
      QTest::qWait(20);
    return line->text().startsWith(QString::fromLatin1(start));
  };
  EXPECT_TRUE(shows("COM1 = /dev/ttyUSB7 ")) << line->text().toStdString();

  // During a command the change waits for its end; choosing another port counts too.
  w->window->SetContentEnabled(false);
  ini::WriteString(dir.dir.File("Customize.ini"), "Com", "Com", "2");
  QTest::qWait(300);
  EXPECT_TRUE(line->text().startsWith(QStringLiteral("COM1 = /dev/ttyUSB7 ")));
  w->window->SetContentEnabled(true);
  EXPECT_TRUE(shows("COM3 = ")) << line->text().toStdString();
  EXPECT_EQ(w->window->commandGroup()->title(), QStringLiteral("Command  to  COM3"));
}

// The device line reads as text, not as a greyed-out control; a name cut short shows whole
// in its tooltip with tooltips switched off; an empty parameter file field says one is needed.
TEST_F(MainWindowTest, TheDeviceLineIsReadableAndTheParameterFileIsAskedFor) {
  auto w = Open("RZ62400", "");
  QLabel* line = w->window->comDevice();
  // A long name squeezed into 200 px forces the line to cut its text.
  line->setText(QStringLiteral(
      "COM1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (not present)"));
  line->resize(200, line->height());
  const QImage shot = line->grab().toImage();
  int darkest = 255;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) darkest = qMin(darkest, qGray(shot.pixel(x, y)));
  // The darkest pixel must be within 40 grey levels of the text colour, which a greyed-out
  // rendering would not reach.
  EXPECT_LE(darkest, qGray(line->palette().color(QPalette::WindowText).rgb()) + 40);

  ASSERT_TRUE(line->toolTip().isEmpty());  // tooltips are off
  // The tooltip event is sent directly, so the label must supply the whole text itself even though
  // its tooltip property is empty.
  QHelpEvent help(QEvent::ToolTip, QPoint(100, 5), line->mapToGlobal(QPoint(100, 5)));
  QApplication::sendEvent(line, &help);
  EXPECT_EQ(QToolTip::text(), line->text());
  QToolTip::hideText();

  auto* parameter = w->window->findChild<QLineEdit*>(QStringLiteral("parameterFileName"));
  ASSERT_NE(parameter, nullptr);
  EXPECT_TRUE(parameter->text().isEmpty());
  // The placeholder must mention the ".prm" extension.
  EXPECT_TRUE(parameter->placeholderText().contains(QStringLiteral(".prm")));
}

// Sends a drag-enter and then a drop carrying a local file URL. sendEvent delivers both
// synchronously, so the stack-held mime data outlives them.
void Drop(QWidget* target, const QString& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

TEST_F(MainWindowTest, DroppedFileBecomesTheHexFileButNotADirectory) {
  const std::string hex = WriteHexFile(dir.dir.File("dropped.mhx"), 0, 16);
  auto w = Open("RZ62400");
  auto* name = w->window->findChild<QLineEdit*>("hexFileName");
  // A directory must be refused and leave the hex file name empty.
  Drop(w->window.get(), QString::fromStdString(dir.path()));  // a directory
  EXPECT_EQ(name->text(), QString());
  Drop(w->window.get(), QString::fromStdString(hex));
  EXPECT_EQ(name->text(), QStringLiteral("dropped.mhx"));
  EXPECT_EQ(w->dialog->hexFilePath, hex);

  auto step1 = Open("RZ4F0E20KA STEP1", "");
  const std::string before = step1->dialog->hexFilePath;
  // For this chip the hex file cannot be chosen, so a drop must leave the path unchanged.
  Drop(step1->window.get(), QString::fromStdString(hex));
  EXPECT_EQ(step1->dialog->hexFilePath, before);
}

TEST_F(MainWindowTest, ClosingIsRefusedWhileACommandRunsAndSaysWhy) {
  auto w = Open("RZ62400");
  // Disabling the main window through the port is how a running command looks to the window.
  w->ui.SetMainWindowEnabled(false);
  EXPECT_FALSE(w->window->close());
  EXPECT_FALSE(w->dialog->closing);
  // Told, without a modal box that would stop the command's own loop.
  auto* note = w->window->findChild<QMessageBox*>(QStringLiteral("busyNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(note->isModal());
  EXPECT_EQ(note->text(), QString::fromLatin1(kBusyCloseText));
  // The second attempt is refused as well, and the same note is reused: only one message box
  // exists afterwards.
  EXPECT_FALSE(w->window->close());  // a second try shows the same note, not another
  EXPECT_EQ(w->window->findChildren<QMessageBox*>().size(), 1);
  note->close();
  w->ui.SetMainWindowEnabled(true);
  EXPECT_TRUE(w->window->close());
  EXPECT_TRUE(w->dialog->closing);
}

TEST_F(MainWindowTest, AboutBoxShowsTitleVersionProgramDirectoryAndOkFromButtonOrLetter) {
  auto w = Open("RZ62400");
  QPushButton* about = w->window->aboutButton();
  // A button that looks like one and takes the focus like the others.
  EXPECT_FALSE(about->isFlat());
  EXPECT_EQ(about->focusPolicy(), Qt::StrongFocus);
  ScreenDriver driver;
  QString version, programDir;
  // Three handlers answer the three openings below: a click, the bare letter and Alt with the
  // letter.
  for (int i = 0; i < 3; ++i)
    driver.modals.push_back([&](QWidget* m) {
      auto* v = m->findChild<QLabel*>("aboutVersion");
      if (v) version = v->text();
      if (auto* d = m->findChild<QLabel*>("aboutProgramDir")) programDir = d->text();
      ClickMessageButton(m, QStringLiteral("OK"));
    });
  about->click();
  // Its letter works with Alt and, like every other letter here, without.
  QTest::keyClick(w->Widget(Control::Download), Qt::Key_A);
  // A shortcut needs the active window, as the desktop makes it again after a box.
  w->window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w->window.get()));
  QTest::keyClick(w->Widget(Control::Download), Qt::Key_A, Qt::AltModifier);
  // A mnemonic presses the button visibly: the click comes a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return driver.seen.size() == 3; }, 3000));
  ASSERT_EQ(driver.seen.size(), 3u);
  // Nothing follows the bar, so no main message text is recorded for the about box.
  for (const QString& seen : driver.seen) EXPECT_EQ(seen, QStringLiteral("(C)Information|"));
  EXPECT_EQ(version, QString::fromStdString(WriterDialog::VersionText()));
  EXPECT_EQ(programDir, QString::fromStdString("Program directory: " + w->dialog->programDir));
}

// Also run at twice the scale with a 144 dpi font (see CMakeLists.txt).
TEST_F(MainWindowTest, TextsHaveRoomForTheirWholeText) {
  auto w = Open("RZ62400");
  EXPECT_EQ(ClippedTexts(w->window.get()).join(QStringLiteral(" | ")).toStdString(), "");
}

TEST_F(MainWindowTest, AStartUpFailureIsCentredOnTheScreenNotOnTheHiddenWindow) {
  // An empty CHIPDEF.INI makes Initialise fail and show its failure box.
  dir.dir.Write("CHIPDEF.INI", "");
  QtUiPort ui;
  TestClock clock;
  QueuePeer quiet;
  vexlor::testing::FakeSerialDevice device(clock, quiet);
  WriterDialog dialog(dir.path(), {}, ui, device, clock);
  MainWindow window(dialog, ui);  // built, not yet shown: as at start-up
  ScreenDriver driver;
  // owner starts as the window, so the null check below also proves the handler ran.
  QWidget* owner = &window;
  QPoint centre;
  driver.modals.push_back([&](QWidget* m) {
    owner = m->parentWidget();
    centre = m->frameGeometry().center();
    ClickMessageButton(m, QStringLiteral("OK"));
  });
  EXPECT_FALSE(dialog.Initialise());
  ASSERT_EQ(driver.seen.size(), 1u);
  // The failure names what is wrong; it comes centred on the screen, not at the corner
  // of a window not shown yet.
  EXPECT_TRUE(driver.seen[0].startsWith(QStringLiteral("vexlor|REGIST FAILED!")))
      << driver.seen[0].toStdString();
  EXPECT_EQ(owner, nullptr);
  const QPoint screen = QApplication::primaryScreen()->availableGeometry().center();
  // The box centre must lie within 40 px, measured as Manhattan distance, of the centre of the
  // primary screen's available area.
  EXPECT_LE((centre - screen).manhattanLength(), 40);
}

}  // namespace
}  // namespace vexlor::gui::testing
