#include "gui/qt_ui_port.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QProcess>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTextBrowser>

#include "feedback/messages.h"
#include "gui/customize_sheet_dialog.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/sector_sheet_dialog.h"
#include "gui/text_conversion.h"
#include "platform/stop_request.h"

namespace vexlor::gui {
namespace {

// A desktop without a CHM viewer would hand the file to an archive tool or nothing.
bool DefaultChmViewerPresent() {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (tool.isEmpty()) return false;
  QProcess p;
  p.start(tool, {QStringLiteral("query"), QStringLiteral("default"),
                 QStringLiteral("application/vnd.ms-htmlhelp")});
  if (!p.waitForFinished(3000)) {
    p.kill();
    return false;
  }
  return !p.readAllStandardOutput().trimmed().isEmpty();
}

QMessageBox::Icon BoxIcon(Icon icon) {
  switch (icon) {
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Error:
    case Icon::Stop:
      return QMessageBox::Critical;
    case Icon::Question:
      return QMessageBox::Question;
    case Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

bool OpenUrlOnDesktop(const QUrl& url, int waitMs) {
  // Qt counts a launcher that started as success, so a desktop with no browser would leave
  // Help doing nothing; xdg-open's exit status says whether something took the page.
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (tool.isEmpty()) return QDesktopServices::openUrl(url);
  auto* launcher = new QProcess(qApp);
  launcher->setProgram(tool);
  launcher->setArguments({url.toString(QUrl::FullyEncoded)});
  launcher->setStandardOutputFile(QProcess::nullDevice());
  launcher->start();
  if (!launcher->waitForStarted(3000)) {
    delete launcher;
    return false;
  }
  if (launcher->waitForFinished(waitMs)) {
    const bool ok = launcher->exitStatus() == QProcess::NormalExit && launcher->exitCode() == 0;
    delete launcher;
    return ok;
  }
  // Some browsers keep their launcher until they close: it has the page, let it run.
  QObject::connect(launcher, &QProcess::finished, launcher, &QObject::deleteLater);
  return true;
}

QtUiPort::QtUiPort()
    : openUrl([](const QUrl& url) { return OpenUrlOnDesktop(url); }),
      chmViewerPresent(DefaultChmViewerPresent) {}

QtUiPort::~QtUiPort() { delete helpBrowser_.data(); }

void QtUiPort::SetMainWindow(MainWindow* window) { main_ = window; }

QWidget* QtUiPort::TopWidget() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return main_;
}

QWidget* QtUiPort::OwnerWidget(Owner owner) const {
  switch (owner) {
    case Owner::Progress:
      if (progress_) return progress_;
      return TopWidget();
    case Owner::Main:
      // Before the window is first shown (a start-up failure) a box it owned would sit at
      // its hidden corner: on its own it is centred on the screen.
      if (main_ && !main_->isVisible() && !QApplication::activeModalWidget()) return nullptr;
      return TopWidget();
    case Owner::Desktop:
      break;
  }
  return nullptr;
}

Answer QtUiPort::MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                            Icon icon, Owner owner) {
  QMessageBox box(BoxIcon(icon), Q(caption), MessageText(text), QMessageBox::NoButton,
                  OwnerWidget(owner));
  box.setObjectName(QStringLiteral("messageBox"));
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
  }
  // A window asked to close (SIGTERM, a logout) waits for nobody: the safe answer.
  const int r = StopRequested() ? -1 : box.exec();
  switch (r) {
    case QMessageBox::Ok:
      return Answer::Ok;
    case QMessageBox::Cancel:
      return Answer::Cancel;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      break;
  }
  // Closed with Escape or the close box: the safe answer of the buttons shown.
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::OkCancel:
      return Answer::Cancel;
    case Buttons::YesNo:
      return Answer::No;
  }
  return Answer::None;
}

bool QtUiPort::StopRequested() { return StopRequests() > 0; }

void ConfigureFileDialog(QFileDialog& dialog, const FileRequest& request) {
  // Qt's own dialog: the same on every desktop, and usable without a platform theme.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save || !request.mustExist ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.promptOverwrite);
  if (!request.filter.empty()) dialog.setNameFilter(QtFilter(request.filter));
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(Q(request.defaultExtension));
  QString start = Q(request.initialPath);
  if (start.isEmpty()) start = QDir::currentPath();
  QFileInfo info(start);
  if (info.isDir()) {
    dialog.setDirectory(info.absoluteFilePath());
  } else {
    dialog.setDirectory(info.absolutePath());
    if (!request.save || info.exists()) dialog.selectFile(info.fileName());
  }
  // A preset name such as "*.wav" is a pattern, not a file: the filter shows it already.
  if (!request.initialName.empty() && request.initialName.find('*') == std::string::npos)
    dialog.selectFile(Q(request.initialName));
}

std::optional<std::string> QtUiPort::ChooseFile(const FileRequest& request) {
  QFileDialog dialog(TopWidget());
  dialog.setObjectName(QStringLiteral("fileDialog"));
  ConfigureFileDialog(dialog, request);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
  return S(QDir::cleanPath(files.first()));
}

void QtUiPort::Beep() { QApplication::beep(); }

void QtUiPort::PlayWave(const std::string& path) {
  StopSound();
  const QFileInfo info(Q(path));
  if (!info.isFile()) return;                           // missing: silent
  if (QMediaDevices::audioOutputs().isEmpty()) return;  // no sound device: silent
  sound_ = std::make_unique<QSoundEffect>();
  sound_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  sound_->play();  // plays once loaded; an unreadable file stays silent
}

void QtUiPort::StopSound() {
  if (sound_) sound_->stop();
  sound_.reset();
}

bool QtUiPort::soundActive() const { return sound_ != nullptr; }

void QtUiPort::OpenHelp(const std::string& path) {
  const QFileInfo chm(Q(path));
  const QFileInfo html(chm.absolutePath() + QStringLiteral("/help/index.html"));
  if (chm.isFile() && chmViewerPresent && chmViewerPresent() &&
      openUrl(QUrl::fromLocalFile(chm.absoluteFilePath())))
    return;
  // No CHM viewer on this desktop: the same pages as HTML in the browser, or, without
  // one, in a window of our own.
  if (html.isFile()) {
    if (openUrl(QUrl::fromLocalFile(html.absoluteFilePath()))) return;
    ShowHelpPages(html.absoluteFilePath());
    return;
  }
  if (chm.isFile() && openUrl(QUrl::fromLocalFile(chm.absoluteFilePath()))) return;
  const std::string what =
      chm.isFile() ? "The help file " + path + " exists, but no viewer for it was found."
                   : "The help pages are not installed: neither " + S(html.absoluteFilePath()) +
                         " nor " + path + " exists.";
  MessageBox(what, kAppCaption, Buttons::Ok, Icon::Exclamation, Owner::Main);
}

void QtUiPort::ShowHelpPages(const QString& indexPath) {
  if (!helpBrowser_) {
    helpBrowser_ = new QTextBrowser;
    helpBrowser_->setObjectName(QStringLiteral("helpBrowser"));
    helpBrowser_->setAttribute(Qt::WA_DeleteOnClose);
    helpBrowser_->setWindowTitle(QStringLiteral("vexlor help"));
    helpBrowser_->setWindowIcon(QApplication::windowIcon());
    // Links to other sites go to whatever can open them; ours stay here.
    helpBrowser_->setOpenExternalLinks(true);
    helpBrowser_->resize(720, 640);
  }
  helpBrowser_->setSource(QUrl::fromLocalFile(indexPath));
  helpBrowser_->show();
  helpBrowser_->raise();
  helpBrowser_->activateWindow();
}

std::unique_ptr<ProgressView> QtUiPort::CreateProgressView(ProgressDialog& model) {
  auto* window = new ProgressWindow(model, main_);
  progress_ = window;
  return std::make_unique<QtProgressView>(window);
}

void QtUiPort::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtUiPort::RefreshMainWindow() {
  if (main_) {
    main_->Render();
    main_->repaint();
  }
}

bool QtUiPort::MainWindowEnabled() { return main_ ? main_->ContentEnabled() : detachedEnabled_; }

void QtUiPort::SetMainWindowEnabled(bool enabled) {
  if (main_)
    main_->SetContentEnabled(enabled);
  else
    detachedEnabled_ = enabled;
}

void QtUiPort::FocusChipList() {
  if (main_) main_->FocusChipList();
}

void QtUiPort::RunCustomizeSheet(CustomizeSheet& sheet) {
  CustomizeSheetDialog dialog(sheet, TopWidget());
  dialog.exec();
}

void QtUiPort::RunSectorSelectSheet(SectorSelectSheet& sheet) {
  SectorSheetDialog dialog(sheet, TopWidget());
  dialog.exec();
}

int QtUiPort::ChooseSave() {
  SaveChoiceDialog dialog(TopWidget());
  dialog.exec();
  return dialog.choice();
}

}  // namespace vexlor::gui
