/*
 * When the environment variable names a directory, saves documentation pictures and then quits the
 * program. A single shot half a second after start either saves the main window or starts a 40 ms
 * poll and runs one scene's commands through the dialog. The poll can fire only while those calls
 * process events, so each Director::Tick looks at the modal dialog or progress window on screen at
 * that moment, saves each picture once and presses the button that lets the command go on. Both
 * lambdas share one Director, whose flags record which pictures are already taken.
 */
#include "gui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "app/writer_dialog.h"
#include "gui/customize_sheet_dialog.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/qt_ui_port.h"
#include "gui/sector_sheet_dialog.h"

namespace vexlor::gui {
namespace {

struct Director {
  QString dir;
  QString scene;
  // Ticks spent on a sheet: 0 saves the first page and turns to tab 1, 1 saves that page and
  // rejects the sheet, and later ticks only count.
  int step = 0;
  // Set by the scene just before its command runs, so pictures of another command are never taken.
  bool programming = false;
  bool erasing = false;
  bool eraseSaved = false;
  bool progressSaved = false;
  bool reportSaved = false;
  bool messageSaved = false;

  // What the display shows where the window is, not the widget painted again on its own:
  // a picture of the screen shows a window that failed to reach it.
  void Save(QWidget* w, const QString& name) const {
    QApplication::processEvents();  // pending paints reach the screen first
    // grabWindow with window id 0 takes the rectangle from the whole screen; where that gives a
    // null pixmap, the widget renders itself instead.
    QScreen* screen = w->screen();
    const QRect r = w->geometry();  // the client area; no window manager draws a frame here
    const QPixmap shot =
        screen ? screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()) : QPixmap();
    (shot.isNull() ? w->grab() : shot).save(QDir(dir).filePath(name));
  }

  // One look at the screen: take the pictures due and move the run on.
  void Tick(QtUiPort& ui) {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (!messageSaved) {
        Save(box, QStringLiteral("message_box.png"));
        messageSaved = true;
      }
      // The default button answers the box, so the command waiting on it goes on; nothing else is
      // checked on this tick.
      if (QAbstractButton* b = box->defaultButton()) b->click();
      return;
    }
    if (auto* sheet = qobject_cast<CCustomPropMain*>(modal)) {
      if (step == 0) {
        Save(sheet, QStringLiteral("customize_sheet.png"));
        sheet->tabs()->setCurrentIndex(1);
      } else if (step == 1) {
        Save(sheet, QStringLiteral("customize_sound.png"));
        sheet->reject();
      }
      ++step;
      return;
    }
    if (auto* sheet = qobject_cast<SectorSheetDialog*>(modal)) {
      if (step == 0) {
        Save(sheet, QStringLiteral("sector_sheet.png"));
        sheet->tabs()->setCurrentIndex(1);
      } else if (step == 1) {
        Save(sheet, QStringLiteral("sector_page.png"));
        sheet->reject();
      }
      ++step;
      return;
    }
    ProgressWindow* progress = ui.progressWindow();
    if (!progress || !progress->isVisible()) return;
    QPushButton* button = progress->button();
    // An enabled button reading "OK" in any case means the command has ended and waits to be
    // acknowledged.
    const bool acknowledge = button->isEnabled() &&
                             button->text().compare(QStringLiteral("ok"), Qt::CaseInsensitive) == 0;
    if (acknowledge) {
      if (programming && !reportSaved) {
        Save(progress, QStringLiteral("progress_report.png"));
        reportSaved = true;
      }
      button->click();
      return;
    }
    // An erase's seconds against its limit, a moment into the wait.
    if (erasing && !eraseSaved && progress->note()->isVisible() &&
        !progress->note()->text().startsWith(QLatin1String("0 s"))) {
      Save(progress, QStringLiteral("progress_erase.png"));
      eraseSaved = true;
    }
    QProgressBar* bar = progress->bar();
    // Waits until a third of the range is done. For example, with minimum 0, maximum 300 and value
    // 100, 100 >= 300/3 and the picture is taken; an empty range never qualifies.
    if (programming && !progressSaved && bar->maximum() > bar->minimum() &&
        bar->value() - bar->minimum() >= (bar->maximum() - bar->minimum()) / 3) {
      Save(progress, QStringLiteral("progress_window.png"));
      progressSaved = true;
    }
  }
};

}  // namespace

void ScheduleScreenshots(MainWindow& window, WriterDialog& dialog, QtUiPort& ui) {
  const QString dir = qEnvironmentVariable("VEXLOR_SCREENSHOT");
  // Without the variable the program runs as usual.
  if (dir.isEmpty()) return;
  // Shared, because both lambdas outlive this function.
  auto director = std::make_shared<Director>();
  director->dir = dir;
  director->scene = qEnvironmentVariable("VEXLOR_SCREENSHOT_SCENE", QStringLiteral("main"));
  QDir().mkpath(dir);

  auto* poll = new QTimer(&window);
  // The port is captured by reference, so it must outlive the window that owns the timer.
  QObject::connect(poll, &QTimer::timeout, &window, [director, &ui] { director->Tick(ui); });

  QTimer::singleShot(500, &window, [director, poll, &window, &dialog] {
    const QString& scene = director->scene;
    if (scene == QLatin1String("main")) {
      director->Save(&window, QStringLiteral("main_window.png"));
    } else {
      // The poll starts before the commands because its ticks run inside them; it stops once they
      // return.
      poll->start(40);
      if (scene == QLatin1String("customize")) {
        dialog.RunCommand(Control::SetEnvironment);
      } else if (scene == QLatin1String("sectors")) {
        dialog.RunCommand(Control::SetValue);
      } else if (scene == QLatin1String("progress")) {
        // The Download comes first, and the window is redrawn before the next command, so the
        // board holds data to program or erase.
        dialog.RunCommand(Control::Download);
        window.Render();
        director->programming = true;
        dialog.RunCommand(Control::ProgramVerify);
      } else if (scene == QLatin1String("erase")) {
        dialog.RunCommand(Control::Download);
        window.Render();
        director->erasing = true;
        dialog.RunCommand(Control::Erase);
      }
      poll->stop();
      window.Render();
      director->Save(&window,
                     QStringLiteral("main_window_after_") + scene + QStringLiteral(".png"));
    }
    // Every scene ends the program here.
    QApplication::quit();
  });
}

}  // namespace vexlor::gui
