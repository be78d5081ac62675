// The user-interface port on Qt: message boxes, file dialogs, sounds, help, the
// progress window and the modal sheets, all owned by the main window.
#pragma once

#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <functional>
#include <memory>

#include "gui/progress_window.h"
#include "platform/ui_port.h"

class QFileDialog;
class QSoundEffect;
class QWidget;

namespace vexlor::gui {

class MainWindow;

class QtUiPort : public UiPort {
 public:
  QtUiPort();
  ~QtUiPort() override;

  void SetMainWindow(MainWindow* window);

  Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
                    Owner owner) override;
  std::optional<std::string> ChooseFile(const FileRequest& request) override;
  void Beep() override;
  void PlayWave(const std::string& path) override;
  void StopSound() override;
  void OpenHelp(const std::string& path) override;
  std::unique_ptr<ProgressView> CreateProgressView(ProgressDialog& model) override;
  void PumpMessages() override;
  void RefreshMainWindow() override;
  bool MainWindowEnabled() override;
  void SetMainWindowEnabled(bool enabled) override;
  void FocusChipList() override;
  void RunCustomizeSheet(CustomizeSheet& sheet) override;
  void RunSectorSelectSheet(SectorSelectSheet& sheet) override;
  int ChooseSave() override;
  // SIGTERM, SIGHUP or Ctrl-C came (the main program installs the handlers): the running
  // command stops at its Cancel point and the window closes.
  bool StopRequested() override;

  // The progress window of the running command, if any.
  ProgressWindow* progressWindow() const { return progress_; }
  // Whether a wave is loaded or playing (for tests).
  bool soundActive() const;

  // Help: how a URL is opened, and whether a CHM viewer is installed. Replaceable so
  // the choice can be tested without starting a browser.
  std::function<bool(const QUrl&)> openUrl;
  std::function<bool()> chmViewerPresent;
  // Our own window on the HTML pages, when nothing on this desktop opens them.
  QTextBrowser* helpBrowser() const { return helpBrowser_; }

 private:
  void ShowHelpPages(const QString& indexPath);
  QWidget* OwnerWidget(Owner owner) const;
  QWidget* TopWidget() const;

  QPointer<MainWindow> main_;
  QPointer<ProgressWindow> progress_;
  QPointer<QTextBrowser> helpBrowser_;
  std::unique_ptr<QSoundEffect> sound_;
  bool detachedEnabled_ = true;  // state when there is no main window
};

// Opens a URL with the desktop's launcher (xdg-open where there is one), false when nothing
// took it: the launcher failed to start or ended with an error within waitMs.
bool OpenUrlOnDesktop(const QUrl& url, int waitMs = 5000);

// Applies a file request to a dialog: mode, filter, suffix, overwrite prompt, start.
void ConfigureFileDialog(QFileDialog& dialog, const FileRequest& request);

}  // namespace vexlor::gui
