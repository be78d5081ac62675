// The main window: renders WriterDialog's controls model and hands every click, key,
// drop and selection change back to it. It holds no state of its own beyond widgets.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>

#include "app/main_controls.h"

class QComboBox;
class QFileSystemWatcher;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;

namespace vexlor {
class WriterDialog;
}

namespace vexlor::gui {

class QtUiPort;

constexpr const char* kMainTitle = "Microcontroller with Flash Memory Programmer";
// Why the window stays when it is closed during a command.
constexpr const char* kBusyCloseText =
    "A command is still running. The window can be closed when it has ended; press "
    "Cancel in its progress window to stop it sooner where the command allows it.";

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  MainWindow(WriterDialog& dialog, QtUiPort& port, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Copies the model into the widgets.
  void Render();
  // While a command runs its progress window disables everything here.
  bool ContentEnabled() const;
  void SetContentEnabled(bool enabled);
  void FocusChipList();

  // The widget of a control (nullptr for none); the COM menu as it would pop up.
  QWidget* ControlWidget(Control control) const;
  QMenu* CreateComMenu(QWidget* parent);
  void ShowAbout();

  QComboBox* chipList() const { return chipList_; }
  QComboBox* crystalList() const { return crystalList_; }
  QGroupBox* commandGroup() const { return commandGroup_; }
  QLabel* comDevice() const { return comDevice_; }
  QLabel* versionLabel() const { return version_; }
  QPushButton* aboutButton() const { return about_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void Run(Control control);
  QPushButton* AddButton(Control control, const char* label);
  void ApplyToolTips();
  // Another program (vexlor-cli ports) may change the settings file while the window is
  // open: read it again, once nothing here holds the settings.
  void WatchSettings();
  void SettingsFileChanged();
  void ReloadSettingsWhenIdle();

  WriterDialog& dialog_;
  QtUiPort& port_;
  QWidget* content_ = nullptr;
  std::array<QWidget*, kControlCount> widgets_{};
  QComboBox* chipList_ = nullptr;
  QComboBox* crystalList_ = nullptr;
  QLineEdit* hexName_ = nullptr;
  QLineEdit* parameterName_ = nullptr;
  QLabel* chipSelect_ = nullptr;
  QLabel* startAddress_ = nullptr;
  QLabel* flashSize_ = nullptr;
  QLabel* sectorErase_ = nullptr;
  QLabel* picture_ = nullptr;
  QLabel* version_ = nullptr;
  QPushButton* about_ = nullptr;
  QGroupBox* commandGroup_ = nullptr;
  QLabel* comDevice_ = nullptr;
  QPointer<QMessageBox> busyNote_;
  QStringList shownChips_, shownCrystals_;
  QFileSystemWatcher* settingsWatcher_ = nullptr;
  QString settingsStamp_;  // the settings file's time and size when last read
  bool settingsPending_ = false;
};

}  // namespace vexlor::gui
