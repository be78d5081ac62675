/*
 * Builds the program's main window over a WriterDialog model and keeps the two in step. Render
 * copies the model's lists, texts and per-control enabled flags into the widgets; each click,
 * letter key, list change, COM menu choice or file drop calls into the dialog and then renders
 * again. Widgets are found through widgets_, indexed by Control value and filled by Build and
 * AddButton. An application-wide event filter turns unmodified letter keys into dialog commands. A
 * watcher on the settings file and its folder marks a reload as pending, and the reload waits
 * until the content is enabled and no modal widget is open.
 */
#include "gui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "gui/about_dialog.h"
#include "gui/artwork.h"
#include "gui/device_label.h"
#include "gui/progress_window.h"
#include "gui/qt_ui_port.h"
#include "gui/text_conversion.h"
#include "settings/user_settings.h"

namespace vexlor::gui {
namespace {

// Sunken, centred label for a read-only value. Its minimum width fits eight characters such as
// "0000000H" plus 12 px, so a value of that length keeps its room whatever text is shown.
QLabel* ValueLabel(const QString& text, QWidget* parent, const char* name) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("0000000H")) + 12);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// Controls with their own meaning for a right click: the COM menu is for the free area.
void KeepContextMenu(QWidget* w) { w->setContextMenuPolicy(Qt::PreventContextMenu); }

}  // namespace

// Every part of the window is a child of this widget, so Qt deletes the whole tree with it.
MainWindow::MainWindow(WriterDialog& dialog, QtUiPort& port, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      dialog_(dialog),
      port_(port) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromLatin1(kMainTitle));
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  // Build creates every widget pointer that Render and eventFilter dereference, so it has to run
  // before the filter is installed and before the first Render.
  Build();
  port_.SetMainWindow(this);
  // Letter keys anywhere in this window act as mnemonics; see eventFilter.
  qApp->installEventFilter(this);
  WatchSettings();
  Render();
}

// Undoes the constructor's registrations, so neither the application nor the port keeps a pointer
// to a destroyed window.
MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  port_.SetMainWindow(nullptr);
}

// Records the button at its Control's index, so Render can enable it from the model and
// ControlWidget can find it. Auto-default is off so that no button takes Enter, which eventFilter
// swallows. Clicks go through Run, which ignores them while the content is disabled.
QPushButton* MainWindow::AddButton(Control control, const char* label) {
  auto* b = new QPushButton(QString::fromLatin1(label), content_);
  b->setAutoDefault(false);
  b->setObjectName(QStringLiteral("button%1").arg(static_cast<int>(control)));
  KeepContextMenu(b);
  widgets_[static_cast<size_t>(control)] = b;
  connect(b, &QPushButton::clicked, this, [this, control] { Run(control); });
  return b;
}

void MainWindow::Build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // All controls live in content_ rather than directly in the window. Disabling it disables
  // everything at once, while the window itself still gets close and activation events.
  content_ = new QWidget(this);
  outer->addWidget(content_);

  // Selection: chip, crystal, hex file.
  auto* chipLabel = new QLabel(QStringLiteral("&Target Microcontroller"), content_);
  chipList_ = new QComboBox(content_);
  chipList_->setObjectName(QStringLiteral("chipList"));
  chipList_->setMinimumContentsLength(20);
  // With Alt the label's letter focuses the list through the buddy; unmodified letters are handled
  // by eventFilter instead.
  chipLabel->setBuddy(chipList_);
  auto* crystalLabel = new QLabel(QStringLiteral("Cr&ystal Frequency"), content_);
  crystalList_ = new QComboBox(content_);
  crystalList_->setObjectName(QStringLiteral("crystalList"));
  crystalLabel->setBuddy(crystalList_);
  auto* hexLabel = new QLabel(QStringLiteral("Hex File"), content_);
  hexName_ = new QLineEdit(content_);
  hexName_->setObjectName(QStringLiteral("hexFileName"));
  hexName_->setReadOnly(true);
  KeepContextMenu(chipList_);
  KeepContextMenu(crystalList_);
  widgets_[static_cast<size_t>(Control::ChipList)] = chipList_;
  widgets_[static_cast<size_t>(Control::CrystalList)] = crystalList_;
  QPushButton* hexOpen = AddButton(Control::HexOpen, "&Open");

  connect(chipList_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    // A negative index comes from a cleared or empty list. Render changes the index with signals
    // blocked, so only user changes reach the dialog here.
    if (i < 0) return;
    dialog_.OnChipChanged(i);
    Render();
  });
  connect(crystalList_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (i < 0) return;
    dialog_.OnCrystalChanged(i);
    Render();
  });

  // Commands.
  QPushButton* full = AddButton(Control::FullOperation, "&Full Operation(D+E+B+P)");
  QPushButton* download = AddButton(Control::Download, "&Download");
  QPushButton* erase = AddButton(Control::Erase, "&Erase");
  QPushButton* blank = AddButton(Control::BlankCheck, "&Blank Check");
  // A doubled ampersand shows as one literal ampersand rather than marking a mnemonic.
  QPushButton* program = AddButton(Control::ProgramVerify, "&Program && Verify");
  QPushButton* read = AddButton(Control::ReadCompare, "&Read && Compare");
  QPushButton* copy = AddButton(Control::Copy, "&Copy");
  QPushButton* setEnv = AddButton(Control::SetEnvironment, "&Set Environment");

  // Flash region display.
  auto* regionBox = new QGroupBox(content_);
  auto* chipSelectLabel = new QLabel(QStringLiteral("Chip Select"), regionBox);
  auto* startLabel = new QLabel(QStringLiteral("Start Adddress"), regionBox);
  auto* sizeLabel = new QLabel(QStringLiteral("Flash Memory Size"), regionBox);
  commandGroup_ = new QGroupBox(QStringLiteral("Command"), content_);
  commandGroup_->setObjectName(QStringLiteral("commandGroup"));
  auto* optionGroup = new QGroupBox(QStringLiteral("Option"), content_);
  picture_ = new QLabel(content_);
  picture_->setPixmap(ProductPicture(150, 104));
  picture_->setAlignment(Qt::AlignCenter);
  QPushButton* help = AddButton(Control::Help, "&Help");
  version_ = new QLabel(QStringLiteral("version"), content_);
  version_->setObjectName(QStringLiteral("version"));
  QPushButton* setValue = AddButton(Control::SetValue, "Set value");
  // Render replaces these initial texts at the end of construction.
  chipSelect_ = ValueLabel(QStringLiteral("CS0"), regionBox, "chipSelectText");
  startAddress_ = ValueLabel(QStringLiteral("080000H"), regionBox, "startAddressText");
  flashSize_ = ValueLabel(QStringLiteral("080000H"), regionBox, "flashSizeText");
  auto* offsetLabel = new QLabel(QStringLiteral("(+Offset)"), regionBox);
  auto* sectorLabel = new QLabel(QStringLiteral("SectorErase Select"), regionBox);
  sectorErase_ = ValueLabel(QString(), regionBox, "sectorEraseText");
  parameterName_ = new QLineEdit(content_);
  parameterName_->setObjectName(QStringLiteral("parameterFileName"));
  parameterName_->setReadOnly(true);
  // At first start nothing else says that the flash commands need one.
  parameterName_->setPlaceholderText(QStringLiteral("a parameter file (.prm) is needed: Open"));
  QPushButton* parameterOpen = AddButton(Control::ParameterOpen, "Open");
  auto* parameterGroup = new QGroupBox(QStringLiteral("Parameter Info"), content_);

  // Not a control of the classic window: Linux window managers have no system menu to
  // carry the version item, so the about box gets a small button of its own.
  about_ = new QPushButton(QStringLiteral("version(vexlor) (&A)..."), content_);
  about_->setObjectName(QStringLiteral("about"));
  about_->setAutoDefault(false);
  KeepContextMenu(about_);
  // eventFilter also clicks this button for an unmodified A key.
  connect(about_, &QPushButton::clicked, this, &MainWindow::ShowAbout);

  // ---- layout
  auto* root = new QVBoxLayout(content_);
  root->setContentsMargins(12, 12, 12, 10);
  root->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(14);
  top->addWidget(picture_, 0, Qt::AlignTop);
  auto* selection = new QGridLayout;
  selection->setHorizontalSpacing(8);
  selection->addWidget(chipLabel, 0, 0);
  selection->addWidget(chipList_, 0, 1, 1, 2);
  selection->addWidget(crystalLabel, 1, 0);
  selection->addWidget(crystalList_, 1, 1, 1, 2);
  selection->addWidget(hexLabel, 2, 0);
  selection->addWidget(hexName_, 2, 1);
  selection->addWidget(hexOpen, 2, 2);
  selection->setColumnStretch(1, 1);
  selection->setRowStretch(3, 1);
  top->addLayout(selection, 1);
  root->addLayout(top);

  auto* commands = new QGridLayout(commandGroup_);
  commands->setSpacing(6);
  // Which device "COMn" is on this machine, right under the caption that names it.
  comDevice_ = new DeviceLabel(commandGroup_);
  comDevice_->setObjectName(QStringLiteral("comDevice"));
  commands->addWidget(comDevice_, 0, 0, 1, 3);
  // The combined command is 6 px taller than its natural height and bold, setting it apart from
  // the single steps below it.
  full->setMinimumHeight(full->sizeHint().height() + 6);
  QFont fullFont = full->font();
  fullFont.setBold(true);
  full->setFont(fullFont);
  commands->addWidget(full, 1, 0, 1, 3);
  commands->addWidget(download, 2, 0);
  commands->addWidget(erase, 2, 1);
  commands->addWidget(blank, 2, 2);
  commands->addWidget(program, 3, 0);
  commands->addWidget(read, 3, 1);
  commands->addWidget(copy, 3, 2);
  root->addWidget(commandGroup_);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(10);
  auto* options = new QVBoxLayout(optionGroup);
  options->addWidget(setEnv);
  options->addWidget(help);
  options->addStretch(1);
  auto* versionRow = new QHBoxLayout;
  versionRow->addWidget(version_);
  versionRow->addStretch(1);
  versionRow->addWidget(about_);
  options->addLayout(versionRow);
  bottom->addWidget(optionGroup);

  auto* parameters = new QVBoxLayout(parameterGroup);
  auto* region = new QGridLayout(regionBox);
  region->setHorizontalSpacing(8);
  region->addWidget(chipSelectLabel, 0, 0);
  region->addWidget(chipSelect_, 0, 1);
  region->addWidget(sectorLabel, 0, 2);
  region->addWidget(sectorErase_, 0, 3);
  region->addWidget(startLabel, 1, 0);
  region->addWidget(startAddress_, 1, 1);
  region->addWidget(offsetLabel, 1, 2);
  region->addWidget(sizeLabel, 2, 0);
  region->addWidget(flashSize_, 2, 1);
  region->setColumnStretch(4, 1);
  parameters->addWidget(regionBox);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(parameterName_, 1);
  fileRow->addWidget(parameterOpen);
  fileRow->addWidget(setValue);
  parameters->addLayout(fileRow);
  bottom->addWidget(parameterGroup, 1);
  root->addLayout(bottom);

  // The window takes the layout's size hint and cannot be resized by the user. A longer text shown
  // later grows it instead.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  // Tab order: the order of the controls above.
  QList<QWidget*> order = {chipList_, crystalList_, hexName_,       hexOpen,       full,  download,
                           erase,     blank,        program,        read,          copy,  setEnv,
                           help,      setValue,     parameterName_, parameterOpen, about_};
  // Chains each widget to the next: 17 widgets give 16 setTabOrder calls.
  for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
  KeepContextMenu(hexName_);
  KeepContextMenu(parameterName_);
  // Files dropped on the name fields belong to the window's own drop handling.
  hexName_->setAcceptDrops(false);
  parameterName_->setAcceptDrops(false);
  RoomForText(content_);
}

namespace {

// Stamp of modification time in milliseconds and size, e.g. "1000/512" for a 512-byte file. It is
// empty when the file does not exist, so deleting or creating the file also counts as a change.
QString FileStamp(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return QString();
  return QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('/') +
         QString::number(info.size());
}

}  // namespace

void MainWindow::WatchSettings() {
  const QString file = Q(CustomizeFile(dialog_.programDir));
  // The stamp of the settings as the dialog holds them when the window opens, so a later change
  // event can be compared against it.
  settingsStamp_ = FileStamp(file);
  settingsWatcher_ = new QFileSystemWatcher(this);
  // The folder too: a file replaced by another (a safe write) drops out of a watch on it.
  settingsWatcher_->addPath(QFileInfo(file).absolutePath());
  // A path can only be watched once it exists. When the file appears later, a folder event reaches
  // SettingsFileChanged, which adds it then.
  if (QFileInfo::exists(file)) settingsWatcher_->addPath(file);
  connect(settingsWatcher_, &QFileSystemWatcher::fileChanged, this,
          &MainWindow::SettingsFileChanged);
  connect(settingsWatcher_, &QFileSystemWatcher::directoryChanged, this,
          &MainWindow::SettingsFileChanged);
}

// Folder events fire for any entry in the folder, and a replaced file drops out of the watch. This
// re-adds the file when needed, and the stamp check filters out events that did not change it.
void MainWindow::SettingsFileChanged() {
  const QString file = Q(CustomizeFile(dialog_.programDir));
  if (QFileInfo::exists(file) && !settingsWatcher_->files().contains(file))
    settingsWatcher_->addPath(file);
  const QString stamp = FileStamp(file);
  // An unchanged time and size mean nothing to reload, e.g. another file in the same folder
  // changed.
  if (stamp == settingsStamp_) return;
  settingsPending_ = true;
  ReloadSettingsWhenIdle();
}

// Reached from three places: a file change, SetContentEnabled(true) and the window's activation.
// The pending flag survives until one of them finds the window idle.
void MainWindow::ReloadSettingsWhenIdle() {
  // A running command and an open sheet work on the settings read before them; the sheet
  // reads the file again as it closes.
  if (!settingsPending_ || !ContentEnabled() || QApplication::activeModalWidget()) return;
  settingsPending_ = false;
  // The stamp is taken from the file as it is now. A change that arrived after the watcher fired
  // is then read too, and does not trigger a second reload.
  settingsStamp_ = FileStamp(Q(CustomizeFile(dialog_.programDir)));
  dialog_.LoadUserSettings();
  Render();
}

// Count marks the end of the enum and has no slot. Controls without a widget stay nullptr because
// widgets_ is value-initialised.
QWidget* MainWindow::ControlWidget(Control control) const {
  if (control == Control::Count) return nullptr;
  return widgets_[static_cast<size_t>(control)];
}

void MainWindow::Run(Control control) {
  // Clicks delivered while a command runs and the content is disabled are dropped.
  if (!ContentEnabled()) return;
  dialog_.RunCommand(control);
  Render();
}

// Render is idempotent and is called after every model change, so widgets never hold state the
// model lacks.
void MainWindow::Render() {
  const MainControls& c = dialog_.controls;

  QStringList chips;
  // Chip names are shown in upper case whatever case the model holds them in.
  for (const std::string& name : dialog_.chipList) chips << Q(name).toUpper();
  {
    // Blocking signals keeps these programmatic changes from calling back into the dialog and
    // rendering again.
    QSignalBlocker block(chipList_);
    // The items are rebuilt only when the names differ, so an unchanged list keeps its popup and
    // state across renders.
    if (chips != shownChips_) {
      chipList_->clear();
      chipList_->addItems(chips);
      shownChips_ = chips;
    }
    // An index beyond the list leaves nothing selected: chipIndex 5 with three chips sets -1.
    chipList_->setCurrentIndex(dialog_.chipIndex < chips.size() ? dialog_.chipIndex : -1);
  }
  QStringList crystals;
  for (const std::string& label : dialog_.chip.clockLabels) crystals << Q(label);
  {
    QSignalBlocker block(crystalList_);
    if (crystals != shownCrystals_) {
      crystalList_->clear();
      crystalList_->addItems(crystals);
      shownCrystals_ = crystals;
    }
    crystalList_->setCurrentIndex(dialog_.crystalIndex < crystals.size() ? dialog_.crystalIndex
                                                                         : -1);
  }

  hexName_->setText(Q(c.hexFileNameText));
  parameterName_->setText(Q(c.parameterFileNameText));
  chipSelect_->setText(Q(c.chipSelectText));
  startAddress_->setText(Q(c.startAddressText));
  flashSize_->setText(Q(c.flashSizeText));
  sectorErase_->setText(Q(c.sectorEraseText));
  commandGroup_->setTitle(Q(c.commandCaption));
  comDevice_->setText(Q(c.comDeviceText));
  version_->setText(Q(c.versionText));

  for (size_t i = 0; i < kControlCount; ++i) {
    // Slots with no widget are skipped; every other control follows its enabled flag in the model.
    if (widgets_[i]) widgets_[i]->setEnabled(c.enabled[i]);
  }
  ApplyToolTips();
}

// Runs on every Render, so turning tooltips off in the settings clears them at once: each one is
// set to an empty string instead of its text.
void MainWindow::ApplyToolTips() {
  const bool on = dialog_.settings.toolTips != 0;
  auto tip = [on](QWidget* w, const QString& text) { w->setToolTip(on ? text : QString()); };
  auto tipOf = [&](Control control, const char* text) {
    tip(ControlWidget(control), QString::fromLatin1(text));
  };
  tipOf(Control::ChipList, "Choose a microcomputer");
  tipOf(Control::CrystalList, "Set Rate of the microcomputer");
  tipOf(Control::FullOperation, "Execute Download and Erase and Blank and Program");
  tipOf(Control::ReadCompare, "Compares hex file and flash data of the microcomputer");
  tipOf(Control::Copy, "Make file the data of flash data of the microcomputer");
  tipOf(Control::SetEnvironment, "Set COM port and sound and tooltips");
  tipOf(Control::HexOpen, "Choose a hex file");
  tip(hexName_, Q(dialog_.controls.hexFileTooltip));
  tipOf(Control::Download, "Transfers a control program to the microcomputer");
  tipOf(Control::Erase, "Erase a flash ROM");
  tipOf(Control::BlankCheck, "Erasure confirmation of the flash ROM");
  tipOf(Control::ProgramVerify, "Program hex file data in the flash and verify");
  tipOf(Control::SetValue, "Chip");
  tip(startAddress_, QStringLiteral("The Programming head address"));
  tip(comDevice_, Q(dialog_.controls.comDeviceText));  // shortened names show theirs anyway
  tip(flashSize_, QStringLiteral("The flash size"));
}

bool MainWindow::ContentEnabled() const { return content_->isEnabled(); }

void MainWindow::SetContentEnabled(bool enabled) {
  content_->setEnabled(enabled);
  // The reload is deferred through the event loop with a zero timer, so it runs only after the
  // caller that re-enables the window has returned.
  if (enabled) QTimer::singleShot(0, this, &MainWindow::ReloadSettingsWhenIdle);
}

void MainWindow::FocusChipList() { chipList_->setFocus(Qt::OtherFocusReason); }

// The caller owns the returned menu. The four actions are checkable, but each stays independent:
// only the model's choice decides the check mark when the menu is built again.
QMenu* MainWindow::CreateComMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("comMenu"));
  // comIndex is zero-based and the menu numbers start at 1. A comIndex of 0 checks COM1, and one
  // outside 0..3 checks none.
  const int current = dialog_.settings.comIndex + 1;
  for (int n = 1; n <= 4; ++n) {
    QAction* a = menu->addAction(QStringLiteral("COM%1").arg(n));
    a->setCheckable(true);
    a->setChecked(n == current);
    connect(a, &QAction::triggered, this, [this, n] {
      // Receives the one-based port number.
      dialog_.ChooseComPort(n);
      Render();
    });
  }
  return menu;
}

void MainWindow::ShowAbout() {
  AboutDialog about(dialog_.controls.versionText, dialog_.programDir, this);
  // While the box is open it is the active modal widget, so a settings reload waits. Its closing
  // reactivates this window, and eventFilter then runs the reload.
  about.exec();
}

// Installed on the application, so it sees events for every object. Letter handling is kept to
// widgets whose top-level window is this one, so the about box, the busy note and the progress
// window keep their own keys.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Back from a box or a sheet: a settings change that arrived meanwhile shows now.
  if (watched == this && event->type() == QEvent::WindowActivate) ReloadSettingsWhenIdle();
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != this) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Alt, Ctrl and Meta combinations pass on, so Qt mnemonics and shortcuts still work. Shift is
  // not excluded, so Shift+letter acts like the plain letter.
  if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
    return QWidget::eventFilter(watched, event);
  const int k = key->key();
  // Enter has no default action here, and no button takes it.
  if (k == Qt::Key_Return || k == Qt::Key_Enter) return true;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) {
    // While a command runs, letters are swallowed without effect.
    if (!ContentEnabled()) return true;
    // The about entry's letter works without Alt like every other one.
    if (k == Qt::Key_A) {
      about_->setFocus(Qt::ShortcutFocusReason);
      about_->click();
      return true;
    }
    // Qt's letter keys are contiguous, so Key_C becomes 'C' ('A' + 2). The dialog decides what the
    // letter does and reports which control it acted on. Only the two lists then get focus, and
    // only if enabled.
    const Control acted = dialog_.HandleLetter(static_cast<char>('A' + (k - Qt::Key_A)));
    if (acted == Control::ChipList || acted == Control::CrystalList) {
      QWidget* list = ControlWidget(acted);
      if (list->isEnabled()) list->setFocus(Qt::ShortcutFocusReason);
    }
    Render();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The COM menu belongs to the right mouse button, not to the keyboard's menu key.
  if (event->reason() != QContextMenuEvent::Mouse) return;
  if (!ContentEnabled()) return;
  // Interactive controls keep right clicks to themselves (PreventContextMenu), so what
  // arrives here came from the free area, a label or a frame.
  QMenu* menu = CreateComMenu(this);
  menu->exec(event->globalPos());
  // exec blocks until the menu closes, so any chosen action's slot has already run when the menu
  // is deleted.
  delete menu;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Any URL list is accepted here; non-local URLs are filtered out in dropEvent.
  if (ContentEnabled() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (!ContentEnabled()) return;
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.push_back(S(url.toLocalFile()));
  }
  event->acceptProposedAction();
  // A drop made only of non-local URLs is accepted but changes nothing.
  if (paths.empty()) return;
  dialog_.DropFiles(paths);
  Render();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A running command owns the progress window and this window's state; it ends first.
  if (!ContentEnabled()) {
    event->ignore();
    // Said without waiting for an answer: the command goes on talking to the board
    // while the note is open.
    if (!busyNote_) {
      // busyNote_ is a QPointer and the box deletes itself on close, which nulls the pointer.
      // Repeated close attempts while the note is open show and raise the same box; after it
      // closes, the next attempt builds a new one.
      busyNote_ = new QMessageBox(QMessageBox::Information, QString::fromLatin1(kAppCaption),
                                  QString::fromLatin1(kBusyCloseText), QMessageBox::Ok, this);
      busyNote_->setObjectName(QStringLiteral("busyNote"));
      busyNote_->setAttribute(Qt::WA_DeleteOnClose);
      busyNote_->setWindowModality(Qt::NonModal);
    }
    busyNote_->show();
    busyNote_->raise();
    return;
  }
  // The dialog is told before the close is accepted, while the window and its model are still
  // intact.
  dialog_.Close();
  event->accept();
}

}  // namespace vexlor::gui
