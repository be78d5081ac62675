/*
 * Provides the shared machinery for the widget tests. App() builds the QApplication once, on the
 * offscreen platform unless QT_QPA_PLATFORM is already set. ProgramDir fills a temporary directory
 * with copies of the source tree's sample data. Window builds the real WriterDialog and MainWindow
 * over a fake serial device, then shows and activates the window. ScreenDriver polls on a 5 ms
 * timer and hands each newly appeared modal window to the next queued handler. The remaining
 * helpers click, type and write files as a user would.
 */
#include "gui/tests/gui_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "chips/chip_definition.h"
#include "platform/ini_file.h"

namespace vexlor::gui::testing {

QApplication& App() {
  // The lambda runs only on the first call, so every later call returns the same application.
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

ScreenDriver::ScreenDriver() {
  // The application must exist before the timer is started. The timer only fires while some event
  // loop runs, such as qWait, processEvents or a modal exec.
  App();
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  timer_.start(5);
}

ScreenDriver::~ScreenDriver() { timer_.stop(); }

void ScreenDriver::Tick() {
  QWidget* modal = QApplication::activeModalWidget();
  // current_ is a QPointer and becomes null once its window is destroyed, so a later modal at a
  // reused address still counts as new. A modal already being handled is skipped on later ticks.
  if (modal && modal != current_) {
    current_ = modal;
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
    seen.push_back(modal->windowTitle() + QStringLiteral("|") + text);
    std::function<void(QWidget*)> handler;
    if (!modals.empty()) {
      handler = modals.front();
      modals.pop_front();
    } else if (fallback) {
      handler = fallback;
    } else {
      // Nobody expected this window: close it rather than hang the test.
      handler = [](QWidget* w) { w->close(); };
    }
    // Posted, so a handler that opens a further modal window does not block the checks.
    QPointer<QWidget> target = modal;
    // The call is bound to modal as its context, so it is dropped if the window is gone first. The
    // QPointer check covers a window that is deleted while the call is queued.
    QTimer::singleShot(0, modal, [handler, target] {
      if (target) handler(target);
    });
    // A tick that found a new modal does not also poll the progress window.
    return;
  }
  // onProgress is called on every tick while the progress window stays visible, not just once.
  if (port && onProgress) {
    ProgressWindow* p = port->progressWindow();
    if (p && p->isVisible()) onProgress(p);
  }
}

void ClickMessageButton(QWidget* box, const QString& text) {
  for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
    // The '&' mnemonic markers are stripped and the comparison ignores case, so "OK" matches "&OK"
    // and "ok".
    if (b->text().remove(QLatin1Char('&')).compare(text, Qt::CaseInsensitive) == 0) {
      b->click();
      return;
    }
  }
  // If no button matches, the box is closed so the test does not hang.
  box->close();
}

void Click(QWidget* button) {
  if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  else
    QTest::mouseClick(button, Qt::LeftButton);
}

void AcceptFile(QWidget* fileDialog, const QString& name) {
  auto* fd = qobject_cast<QFileDialog*>(fileDialog);
  // ASSERT_ only returns from this void helper, so the caller carries on after a failure.
  ASSERT_NE(fd, nullptr);
  // This looks up Qt's own file dialog by the object name of its line edit, which only exists when
  // the dialog is not a native one.
  auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  // DirectConnection makes accept run at once, inside this call.
  QMetaObject::invokeMethod(fd, "accept", Qt::DirectConnection);
}

namespace {
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string, so the copy below becomes an empty file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

ProgramDir::ProgramDir() {
  const std::string data = std::string(VEXLOR_SOURCE_DIR) + "/data/";
  // Each sample file is copied from the source tree's data directory into the temporary directory
  // under the same name.
  for (const char* f :
       {"CHIPDEF.INI", "kernel_rz62.bin", "kernel_rz4f0e20.bin", "kernel_rz60320.bin",
        "kernel_rz60650.bin", "kernel_rz4f01.bin", "sample.prm", "sectors.prm", "offset.prm"}) {
    std::ofstream out(dir.File(f), std::ios::binary);
    out << Slurp(data + f);
  }
}

void ProgramDir::Recent(int cpu, int rate, const std::string& hex, const std::string& prm) {
  const std::string file = dir.File("DATAFILE.TXT");
  // Each value goes into the "Recent" section of DATAFILE.TXT, and the numbers are written as
  // text.
  ini::WriteString(file, "Recent", "CPU", std::to_string(cpu));
  ini::WriteString(file, "Recent", "RATE", std::to_string(rate));
  ini::WriteString(file, "Recent", "Write File", hex);
  ini::WriteString(file, "Recent", "Parameter File", prm);
}

int ChipIndex(const std::string& name) {
  std::string failure;
  // The list is read from the source tree's CHIPDEF.INI, not from the temporary copy, and the
  // failure text is not looked at.
  const std::vector<std::string> list =
      LoadChipList(std::string(VEXLOR_SOURCE_DIR) + "/data/CHIPDEF.INI", &failure);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == name) return static_cast<int>(i);
  // An unknown name marks the test failed but returns 0, so the test goes on with the first chip.
  ADD_FAILURE_AT(__FILE__, __LINE__);
  return 0;
}

// clock is declared before device, so it is already constructed when device is given it here.
Window::Window(ProgramDir& dir, vexlor::testing::SerialPeer& peer) : device(clock, peer) {
  App();
  dialog =
      std::make_unique<WriterDialog>(dir.path(), std::vector<std::string>{}, ui, device, clock);
  window = std::make_unique<MainWindow>(*dialog, ui);
  // The result is stored rather than asserted, so each test decides what a failed start-up means.
  initialised = dialog->Initialise();
  window->Render();
  window->show();
  window->activateWindow();
  // Focus and key events need an active window, on the offscreen platform as well.
  if (!QTest::qWaitForWindowActive(window.get(), 2000)) ADD_FAILURE() << "window not active";
}

Window::~Window() {
  // The window is destroyed before the dialog it was built over.
  window.reset();
  dialog.reset();
}

bool Window::Enabled(Control c) const {
  QWidget* w = Widget(c);
  // A control with no widget counts as disabled.
  return w && w->isEnabled();
}

std::string WriteHexFile(const std::string& path, uint32_t address, size_t size) {
  std::string text = "S0030000FC\r\n";
  // The data is split into S3 records of at most 32 bytes each. For example, size 40 gives records
  // of 32 and 8 bytes, the second at address + 32.
  for (size_t done = 0; done < size;) {
    const size_t n = std::min<size_t>(32, size - done);
    const uint32_t a = address + static_cast<uint32_t>(done);
    // The count byte covers 4 address bytes, the data and 1 checksum byte, so a full record has a
    // count of 37 (0x25). The checksum sum starts from this count.
    unsigned sum = static_cast<unsigned>(n + 5);
    char buf[16];
    std::snprintf(buf, sizeof buf, "S3%02X%08X", static_cast<unsigned>(n + 5), a);
    std::string line = buf;
    for (int i = 0; i < 4; ++i) sum += (a >> (8 * i)) & 0xFF;
    for (size_t i = 0; i < n; ++i) {
      // The pattern byte depends on the offset from the start of the file: offset 0 gives 11
      // (0x0B), offset 1 gives 48 (0x30).
      const unsigned b = static_cast<unsigned>((done + i) * 37 + 11) & 0xFF;
      sum += b;
      std::snprintf(buf, sizeof buf, "%02X", b);
      line += buf;
    }
    // The checksum is the one's complement of the low byte of the sum of the count, address and
    // data bytes.
    std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xFF);
    line += buf;
    text += line + "\r\n";
    done += n;
  }
  // An S7 end record closes the file after the S0 header written at the start.
  text += "S70500000000FA\r\n";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

QStringList ClippedTexts(QWidget* root) {
  // Drawn text that runs into the right edge of the widget's text area has lost its end:
  // a whole letter keeps at least a sliver of background after it. Judged on the pixels,
  // since the glyphs at a high scale can take more than the font's metrics say.
  QStringList clipped;
  auto inkAtRightEdge = [](QWidget* w, const QRect& area) {
    const QImage image = w->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // Logical coordinates are scaled to image pixels. At dpr 2 with area.right() equal to 99,
    // right is 200 and columns 198 and 199 are scanned.
    const int right = qMin(image.width(), qRound((area.right() + 1) * dpr));
    const int top = qMax(0, qRound(area.top() * dpr));
    const int bottom = qMin(image.height(), qRound((area.bottom() + 1) * dpr));
    // The background colour is sampled at the top-right pixel of the area.
    const QRgb background = image.pixel(qMax(0, right - 1), top);
    for (int x = qMax(0, right - qRound(dpr)); x < right; ++x)
      for (int y = top; y < bottom; ++y)
        if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 60) return true;
    return false;
  };
  for (QLabel* l : root->findChildren<QLabel*>()) {
    // Word-wrapped labels are skipped, since they break lines instead of cutting text.
    if (!l->isVisibleTo(root) || l->text().isEmpty() || l->wordWrap()) continue;
    if (l->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;  // elides itself
    if (inkAtRightEdge(l, l->contentsRect())) clipped << l->text();
  }
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(root) || b->text().isEmpty()) continue;
    if (!qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) continue;
    if (inkAtRightEdge(b, b->rect())) clipped << b->text();
  }
  return clipped;
}

}  // namespace vexlor::gui::testing
