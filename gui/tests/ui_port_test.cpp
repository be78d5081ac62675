/*
 * Exercises the Qt side of the UI port: filter strings, file dialog settings, message boxes, help
 * opening, sound stopping and file choosing. Each test calls App() before it makes any widget.
 * Modal dialogs are driven by a ScreenDriver. Each callback queued in its modals list handles one
 * modal as it appears, and its seen list records each message box as "caption|text". The help
 * tests replace QtUiPort's openUrl and chmViewerPresent hooks, or put a fake xdg-open on PATH, to
 * stand in for the desktop.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>

#include "gui/qt_ui_port.h"
#include "gui/tests/gui_fixture.h"
#include "gui/text_conversion.h"
#include "platform/testing/temp_dir.h"

namespace vexlor::gui::testing {
namespace {

using vexlor::testing::TempDir;

// The cases cover several rules. Patterns separated by ";" become separated by spaces, "*.*"
// becomes "*", and the label's own parenthesised part is rebuilt from the patterns, so "Binary"
// gains "(*.bin)". An empty filter gives an empty string.
TEST(QtFilterTest, ConvertsPairsToQtForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|all files (*.*)|*.*||",
                      "S format files (*.mhx *.cnv *.ahx);;all files (*)"},
                 Case{"Parameter file (*.prm)|*.prm|all files (*.*)|*.*||",
                      "Parameter file (*.prm);;all files (*)"},
                 Case{"Sound (*.wav)|*.wav||", "Sound (*.wav)"},
                 Case{"Binary|*.bin||", "Binary (*.bin)"}, Case{"", ""}}) {
    // Streaming c.in names the case that failed.
    EXPECT_EQ(QtFilter(c.in), QString::fromLatin1(c.out)) << c.in;
  }
}

TEST(FileDialogTest, RequestsBecomeDialogSettings) {
  App();
  TempDir dir;
  FileRequest save;
  save.save = true;
  save.defaultExtension = "prm";
  save.promptOverwrite = true;
  save.filter = "Parameter files (*.prm)|*.prm|all files (*.*)|*.*||";
  // initialPath names a file inside dir, and the dialog is expected to open in dir itself.
  save.initialPath = dir.path() + "old.prm";
  QFileDialog d;
  ConfigureFileDialog(d, save);
  EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(d.defaultSuffix(), QStringLiteral("prm"));
  // promptOverwrite set must leave DontConfirmOverwrite off, so the dialog asks before replacing a
  // file.
  EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
  // Both sides are canonicalised so that two spellings of the same temporary directory still
  // compare equal.
  EXPECT_EQ(QDir(d.directory()).canonicalPath(),
            QDir(QString::fromStdString(dir.path())).canonicalPath());

  FileRequest open;
  open.mustExist = true;
  open.initialName = "*.wav";
  open.filter = "Sound (*.wav)|*.wav||";
  QFileDialog o;
  ConfigureFileDialog(o, open);
  EXPECT_EQ(o.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(o.fileMode(), QFileDialog::ExistingFile);
  // A filter with a single label and pattern pair yields exactly one name filter.
  EXPECT_EQ(o.nameFilters(), QStringList{QStringLiteral("Sound (*.wav)")});
}

TEST(QtUiPortTest, MessageBoxesShowCaptionTextButtonsAndIcon) {
  App();
  QtUiPort ui;
  ScreenDriver driver;
  struct Case {
    Buttons buttons;
    Icon icon;
    QMessageBox::Icon shown;
    QString press;  // empty: Escape
    Answer answer;
  };
  // Escape answers No on a Yes/No box and Cancel on an OK/Cancel box. Exclamation is shown as
  // Warning and Stop as Critical.
  for (Case c :
       {Case{Buttons::YesNo, Icon::Question, QMessageBox::Question, "Yes", Answer::Yes},
        Case{Buttons::YesNo, Icon::Question, QMessageBox::Question, "", Answer::No},
        Case{Buttons::OkCancel, Icon::Exclamation, QMessageBox::Warning, "", Answer::Cancel},
        Case{Buttons::Ok, Icon::Stop, QMessageBox::Critical, "OK", Answer::Ok},
        Case{Buttons::Ok, Icon::Information, QMessageBox::Information, "OK", Answer::Ok}}) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool selectable = false;  // a reported device or command can be copied
    // The callback reads icon, buttons and flags before it presses anything, because the press
    // closes the box.
    driver.modals.push_back([&](QWidget* m) {
      auto* box = qobject_cast<QMessageBox*>(m);
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      selectable = box->textInteractionFlags() & Qt::TextSelectableByMouse;
      if (c.press.isEmpty())
        QTest::keyClick(box, Qt::Key_Escape);
      else
        ClickMessageButton(box, c.press);
    });
    EXPECT_EQ(ui.MessageBox("line one\r\nline two", "crc checking", c.buttons, c.icon, Owner::Main),
              c.answer);
    EXPECT_EQ(icon, c.shown);
    // Buttons::Ok gives one button; each two-choice set gives two.
    EXPECT_EQ(buttons, c.buttons == Buttons::Ok ? 1 : 2);
    EXPECT_TRUE(selectable);
  }
  // One modal is seen per case, five in all.
  ASSERT_EQ(driver.seen.size(), 5u);
  // The caption comes before the bar, and the CR LF in the text arrives as a bare LF.
  EXPECT_EQ(driver.seen[0], QStringLiteral("crc checking|line one\nline two"));
}

// The desktop's launcher is there but nothing takes the page (no browser): our own window
// shows it; a launcher that succeeds leaves it to the desktop.
TEST(QtUiPortTest, HelpFallsBackToItsOwnWindowWhenTheLauncherFails) {
  App();
  TempDir dir;
  const std::string chm = dir.Write("vexlor_html.chm", "ITSF");
  dir.Write("help/index.html", "<html></html>");
  const QByteArray oldPath = qgetenv("PATH");
  // Each pass puts a fresh fake xdg-open first on PATH. The failing script exits with 3 and a
  // message on stderr, as a launcher does when no browser takes the page.
  for (const bool launcherWorks : {false, true}) {
    TempDir tools;
    const std::string launcher =
        tools.Write("xdg-open", launcherWorks ? "#!/bin/sh\nexit 0\n"
                                              : "#!/bin/sh\necho no browser >&2\nexit 3\n");
    // owner_all makes the script executable, so PATH lookup can run it.
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(tools.path()) + ":" + oldPath);
    QtUiPort ui;  // the desktop's own opener
    // With no CHM viewer, help goes to the HTML pages and so to the launcher.
    ui.chmViewerPresent = [] { return false; };
    ui.OpenHelp(chm);
    // PATH is restored right after OpenHelp, so the next pass and later tests see the original.
    qputenv("PATH", oldPath);
    // The built-in help window should exist only when the launcher failed.
    EXPECT_EQ(ui.helpBrowser() != nullptr, !launcherWorks) << "launcher works: " << launcherWorks;
  }
}

TEST(QtUiPortTest, HelpOpensTheChmOnlyWithAViewerElseTheHtmlPages) {
  App();
  TempDir dir;
  const std::string chm = dir.Write("vexlor_html.chm", "ITSF");
  dir.Write("help/index.html", "<html></html>");
  QtUiPort ui;
  std::vector<QUrl> opened;
  // This hook stands for a launcher that accepts every URL; each URL is kept for checking.
  ui.openUrl = [&](const QUrl& u) {
    opened.push_back(u);
    return true;
  };
  bool viewer = true;
  ui.chmViewerPresent = [&] { return viewer; };
  // The first call has a viewer and opens the CHM; the second has none and opens help/index.html.
  ui.OpenHelp(chm);
  viewer = false;
  ui.OpenHelp(chm);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("vexlor_html.chm")));
  EXPECT_TRUE(opened[1].toLocalFile().endsWith(QStringLiteral("help/index.html")));

  // No browser and no launcher: our own window shows the HTML pages.
  ui.openUrl = [&](const QUrl& u) {
    // Returning false stands for a launch that failed, which sends OpenHelp to its own window.
    opened.push_back(u);
    return false;
  };
  ui.OpenHelp(chm);
  ASSERT_NE(ui.helpBrowser(), nullptr);
  EXPECT_TRUE(ui.helpBrowser()->isVisible());
  EXPECT_TRUE(ui.helpBrowser()->source().toLocalFile().endsWith(QStringLiteral("help/index.html")));

  // Only the CHM and nothing to open it with, or nothing at all: the user is told which.
  ScreenDriver driver;
  // Two OK presses are queued, one for each notice that follows.
  for (int i = 0; i < 2; ++i)
    driver.modals.push_back([](QWidget* m) { ClickMessageButton(m, QStringLiteral("OK")); });
  TempDir chmOnly;
  // Only the CHM exists here, with no help/index.html beside it and no viewer.
  ui.OpenHelp(chmOnly.Write("vexlor_html.chm", "ITSF"));
  TempDir empty;
  // File only names a path and writes nothing, so neither help file exists.
  ui.OpenHelp(empty.File("vexlor_html.chm"));
  ASSERT_EQ(driver.seen.size(), 2u);
  EXPECT_EQ(driver.seen[0], QStringLiteral("vexlor|The help file ") +
                                QString::fromStdString(chmOnly.File("vexlor_html.chm")) +
                                QStringLiteral(" exists, but no viewer for it was found."));
  EXPECT_EQ(driver.seen[1], QStringLiteral("vexlor|The help pages are not installed: neither ") +
                                QString::fromStdString(empty.File("help/index.html")) +
                                QStringLiteral(" nor ") +
                                QString::fromStdString(empty.File("vexlor_html.chm")) +
                                QStringLiteral(" exists."));
}

// A missing file starts no sound. A second StopSound with nothing playing must be harmless.
TEST(QtUiPortTest, MissingWaveIsSilentAndStopAlwaysWorks) {
  App();
  QtUiPort ui;
  ui.PlayWave("/nonexistent/alarm.wav");
  EXPECT_FALSE(ui.soundActive());
  ui.StopSound();
  ui.StopSound();
  EXPECT_FALSE(ui.soundActive());
}

TEST(QtUiPortTest, ChooseFileReturnsThePickedPath) {
  App();
  TempDir dir;
  const std::string file = dir.Write("board.mhx", "S70500000000FA\r\n");
  QtUiPort ui;
  ScreenDriver driver;
  // The first modal accepts the file and the second rejects its dialog, so the two ChooseFile
  // calls return the path and then nullopt.
  driver.modals.push_back([&](QWidget* m) {
    auto* fd = qobject_cast<QFileDialog*>(m);
    AcceptFile(fd, QString::fromStdString(file));
  });
  driver.modals.push_back([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
  FileRequest r;
  r.mustExist = true;
  r.filter = "S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|all files (*.*)|*.*||";
  r.initialPath = dir.path();
  EXPECT_EQ(ui.ChooseFile(r), std::optional<std::string>(file));
  EXPECT_EQ(ui.ChooseFile(r), std::nullopt);
}

}  // namespace
}  // namespace vexlor::gui::testing
