/*
 * Qt pages for the customize sheet, which keep no settings of their own. A control's signal passes
 * the change to the shared CustomizeSheet model. The handler then calls Render on the owning
 * CCustomPropMain, which writes the model back into all three pages and the Apply button. The page
 * Render methods block signals where writing the model into a widget would fire its handler again.
 * The COM page shares one two-column port list among all its device boxes and refills it when a
 * SerialPortWatch reports a change. The Sound page checks a typed wave name from an event filter
 * when the box loses focus or gets Enter.
 */
#include "gui/customize_sheet_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/device_label.h"
#include "gui/text_conversion.h"
#include "settings/customize_sheet.h"

namespace vexlor::gui {

// ------------------------------------------------------------------------------ sheet

CCustomPropMain::CCustomPropMain(CustomizeSheet& sheet, QWidget* parent)
    : QDialog(parent), sheet_(sheet) {
  setObjectName(QStringLiteral("customizeSheet"));
  setWindowTitle(QString::fromLatin1(CustomizeSheet::kCaption));
  tabs_ = new QTabWidget(this);
  // Each page gets this dialog as its owner, so its handlers can call Render on the whole sheet.
  com_ = new CCustomPropCom(sheet, this);
  sound_ = new CCustomPropSound(sheet, this);
  tool_ = new CCustomPropTool(sheet, this);
  // The tabs must be added in the order of the CustomizeSheet::Page values, because PageShown
  // casts the tab index straight to Page.
  tabs_->addTab(com_,
                QString::fromLatin1(CustomizeSheet::PageTitle(CustomizeSheet::Page::ComPort)));
  tabs_->addTab(sound_,
                QString::fromLatin1(CustomizeSheet::PageTitle(CustomizeSheet::Page::Sound)));
  tabs_->addTab(tool_,
                QString::fromLatin1(CustomizeSheet::PageTitle(CustomizeSheet::Page::Tooltips)));

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  apply_ = buttons->addButton(QDialogButtonBox::Apply);
  // The sheet offers no help.
  QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
  help->setEnabled(false);
  // Ok and Apply go through the model; Cancel only rejects the dialog and tells the model nothing
  // here.
  connect(ok_, &QPushButton::clicked, this, [this] {
    // A save that failed has been told; the sheet stays open with what the user chose.
    if (sheet_.Ok())
      accept();
    else
      Render();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] {
    // Render afterwards brings the Apply button up to date with applyEnabled().
    sheet_.Apply();
    Render();
  });
  connect(tabs_, &QTabWidget::currentChanged, this, &CCustomPropMain::PageShown);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
  // A fixed size constraint keeps the dialog at its layout's size, so it follows its contents and
  // cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The first tab was added before the currentChanged connection, so the model is told about it
  // here, which also does the first Render.
  PageShown(0);
  RoomForText(this);
}

void CCustomPropMain::PageShown(int index) {
  // currentChanged reports -1 when there is no tab; anything outside the page range is dropped
  // before the cast.
  if (index < 0 || index >= CustomizeSheet::kPageCount) return;
  sheet_.ShowPage(static_cast<CustomizeSheet::Page>(index));
  Render();
}

void CCustomPropMain::Render() {
  com_->Render();
  sound_->Render();
  tool_->Render();
  apply_->setEnabled(sheet_.applyEnabled());
}

// ---------------------------------------------------------------------------- COM PORT

CCustomPropCom::CCustomPropCom(CustomizeSheet& sheet, CCustomPropMain* owner)
    : QWidget(owner), sheet_(sheet), owner_(owner) {
  auto* group = new QGroupBox(QStringLiteral("COM PORT SELECT"), this);
  auto* grid = new QGridLayout(group);
  auto* buttons = new QButtonGroup(this);
  // One list for every row: the path a row stores, and what the port is.
  portModel_ = new QStandardItemModel(0, 2, this);
  grid->addWidget(new QLabel(QStringLiteral("Port"), group), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Device"), group), 0, 1);
  for (int i = 0; i < CustomizeSheet::kPorts; ++i) {
    radios_[i] = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), group);
    radios_[i]->setObjectName(QStringLiteral("com%1").arg(i + 1));
    // Button ids are zero-based, and ClickComRadio and comRadio() use them that way. DevicePath
    // and SetDevicePath take the one-based port number instead.
    buttons->addButton(radios_[i], i);
    // Which device each COM number stands for on this machine.
    devices_[i] = new QComboBox(group);
    devices_[i]->setObjectName(QStringLiteral("comDevice%1").arg(i + 1));
    devices_[i]->setEditable(true);
    // NoInsert keeps typed text out of the shared list, so one row's typing never shows up in the
    // other boxes.
    devices_[i]->setInsertPolicy(QComboBox::NoInsert);
    devices_[i]->setModel(portModel_);
    // A tree view lets the popup show both columns, path and description, side by side.
    auto* view = new QTreeView(devices_[i]);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    devices_[i]->setView(view);
    devices_[i]->setMinimumContentsLength(24);
    devices_[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    devices_[i]->setToolTip(QStringLiteral("Serial device used as COM%1").arg(i + 1));
    identities_[i] = new DeviceLabel(group);
    identities_[i]->setObjectName(QStringLiteral("comIdentity%1").arg(i + 1));
    // The sheet has room for what a port is; it grows rather than shortening it.
    identities_[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    grid->addWidget(radios_[i], i + 1, 0);
    grid->addWidget(devices_[i], i + 1, 1);
    grid->addWidget(identities_[i], i + 1, 2);
    const int port = i + 1;
    connect(devices_[i], &QComboBox::editTextChanged, this, [this, port](const QString& text) {
      // Every edit is stored at once, trimmed, and Render then updates this row's identity line
      // from it.
      sheet_.SetDevicePath(port, S(text.trimmed()));
      owner_->Render();
    });
  }
  // Only the identity column stretches, so extra width goes to the device description.
  grid->setColumnStretch(2, 1);
  connect(buttons, &QButtonGroup::idClicked, this, [this](int id) {
    sheet_.ClickComRadio(id);
    owner_->Render();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  auto* note = new QLabel(Q(ComPortPageNote()), this);
  layout->addWidget(note);
  layout->addStretch(1);

  ShowPorts(ListSerialPorts());
  // Adapters plugged in or out while the sheet is open show up at once.
  watch_ = std::make_unique<SerialPortWatch>();
  // A negative descriptor means no change events can be had; the list then stays as it was at
  // opening.
  if (watch_->fd() >= 0) {
    auto* notifier = new QSocketNotifier(watch_->fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      // The notifier only says the descriptor is readable; Changed() decides whether the port list
      // is actually relisted.
      if (watch_->Changed()) ShowPorts(ListSerialPorts());
    });
  }
}

CCustomPropCom::~CCustomPropCom() = default;

// ports_ is kept for Render, which describes each row's device from it.
void CCustomPropCom::ShowPorts(const std::vector<SerialPort>& ports) {
  ports_ = ports;
  // Refilling the shared list must not change what any row holds.
  std::array<QSignalBlocker*, CustomizeSheet::kPorts> blockers{};
  for (int i = 0; i < CustomizeSheet::kPorts; ++i) blockers[i] = new QSignalBlocker(devices_[i]);
  // Removing the rows can change each box's text; the saved paths are written back below, before
  // each blocker is deleted.
  portModel_->removeRows(0, portModel_->rowCount());
  auto addRow = [this](const std::string& path, const QString& what) {
    auto* name = new QStandardItem(Q(path));
    auto* about = new QStandardItem(what);
    name->setToolTip(what);
    about->setToolTip(what);
    portModel_->appendRow({name, about});
  };
  for (const SerialPort& p : ports_) {
    const QString what = Q(p.Description());
    // The stable name first: it stays right when adapters are plugged in another order.
    if (!p.byIdPath.empty()) addRow(p.byIdPath, what + QStringLiteral(" = ") + Q(p.devicePath));
    addRow(p.devicePath, what);
  }
  for (int i = 0; i < CustomizeSheet::kPorts; ++i) {
    if (auto* view = qobject_cast<QTreeView*>(devices_[i]->view())) {
      view->resizeColumnToContents(0);
      view->resizeColumnToContents(1);
      // The popup is at least as wide as both columns together plus 24 px, so neither one is cut
      // off.
      view->setMinimumWidth(view->columnWidth(0) + view->columnWidth(1) + 24);
    }
    devices_[i]->setEditText(Q(sheet_.DevicePath(i + 1)));
    delete blockers[i];
  }
  // Render redraws the identity lines against the new list, so a device that came or went shows at
  // once.
  Render();
}

void CCustomPropCom::Render() {
  for (int i = 0; i < CustomizeSheet::kPorts; ++i) {
    QSignalBlocker b(radios_[i]);
    radios_[i]->setAutoExclusive(false);
    radios_[i]->setChecked(sheet_.comRadio() == i);
    radios_[i]->setAutoExclusive(true);
    const std::string path = sheet_.DevicePath(i + 1);
    // The text is rewritten only when it differs, so a box already showing the model's path is
    // left as it is.
    if (devices_[i]->currentText() != Q(path)) {
      QSignalBlocker bd(devices_[i]);
      devices_[i]->setEditText(Q(path));
    }
    // A row with no path is described as its default device for that COM number, so the line says
    // what the port would use.
    const std::string shown = path.empty() ? DefaultComDevicePath(i + 1) : path;
    identities_[i]->setText(Q(DescribeDevice(shown, ports_)));
  }
}

// ------------------------------------------------------------------------------- Sound

CCustomPropSound::CCustomPropSound(CustomizeSheet& sheet, CCustomPropMain* owner)
    : QWidget(owner), sheet_(sheet), owner_(owner) {
  enable_ = new QCheckBox(QStringLiteral("&Enable sound"), this);
  enable_->setObjectName(QStringLiteral("enableSound"));
  eventLabel_ = new QLabel(QStringLiteral("Event"), this);
  event_ = new QComboBox(this);
  event_->setObjectName(QStringLiteral("event"));
  // The items' indices are the event numbers: ERROR is 0 and END is 1. SelectEvent and
  // selectedEvent use the same numbers.
  event_->addItems({QStringLiteral("ERROR"), QStringLiteral("END")});
  typeGroup_ = new QGroupBox(QStringLiteral("Sound type"), this);
  wave_ = new QRadioButton(QStringLiteral("&Wave"), typeGroup_);
  wave_->setObjectName(QStringLiteral("wave"));
  beep_ = new QRadioButton(QStringLiteral("&Beep"), typeGroup_);
  beep_->setObjectName(QStringLiteral("beep"));
  auto* typeLayout = new QHBoxLayout(typeGroup_);
  typeLayout->addWidget(wave_);
  typeLayout->addWidget(beep_);
  typeLayout->addStretch(1);
  waveLabel_ = new QLabel(QStringLiteral(" Wave &File"), this);
  waveBox_ = new QComboBox(this);
  waveBox_->setObjectName(QStringLiteral("waveFile"));
  waveBox_->setEditable(true);
  waveBox_->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& w : CustomizeSheet::WaveChoices()) waveBox_->addItem(Q(w));
  waveBox_->setMinimumContentsLength(28);
  waveLabel_->setBuddy(waveBox_);
  open_ = new QPushButton(QStringLiteral("&Open"), this);
  play_ = new QPushButton(QStringLiteral("&Play"), this);
  stop_ = new QPushButton(QStringLiteral("&Stop"), this);
  // With autoDefault off, Enter in the page reaches the sheet's default button rather than Open,
  // Play or Stop.
  for (QPushButton* b : {open_, play_, stop_}) b->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(enable_, 0, 0, 1, 4);
  grid->addWidget(eventLabel_, 1, 0);
  grid->addWidget(event_, 1, 1);
  grid->addWidget(typeGroup_, 2, 0, 1, 4);
  grid->addWidget(waveLabel_, 3, 0);
  grid->addWidget(waveBox_, 3, 1, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(open_);
  buttons->addWidget(play_);
  buttons->addWidget(stop_);
  grid->addLayout(buttons, 4, 0, 1, 4);
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(3, 1);

  // clicked and activated fire on user action only, not on the setChecked and setCurrentIndex
  // calls in Render.
  connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
    sheet_.SetSoundEnabled(on);
    owner_->Render();
  });
  connect(event_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    sheet_.SelectEvent(i);
    owner_->Render();
  });
  connect(wave_, &QRadioButton::clicked, this, [this] {
    sheet_.ClickSoundType(CustomizeSheet::kWave);
    owner_->Render();
  });
  connect(beep_, &QRadioButton::clicked, this, [this] {
    sheet_.ClickSoundType(CustomizeSheet::kBeep);
    owner_->Render();
  });
  connect(waveBox_, &QComboBox::textActivated, this, [this](const QString& text) {
    sheet_.ChooseWaveFromList(S(text));
    owner_->Render();
  });
  connect(open_, &QPushButton::clicked, this, [this] {
    sheet_.OpenWave();
    owner_->Render();
  });
  // Play and Stop change nothing the page shows, so there is no Render after them.
  connect(play_, &QPushButton::clicked, this, [this] { sheet_.Play(); });
  connect(stop_, &QPushButton::clicked, this, [this] { sheet_.Stop(); });
  // The combo box receives the focus changes of its text field.
  waveBox_->installEventFilter(this);
}

bool CCustomPropSound::eventFilter(QObject* watched, QEvent* event) {
  // checkingWave_ keeps a focus change caused by the check itself, such as the warning box taking
  // focus, from starting a second check inside the first.
  if (watched == waveBox_ && !checkingWave_) {
    if (event->type() == QEvent::KeyPress &&
        (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter)) {
      // Enter ends the typing as leaving the box does: the name is checked and taken
      // before the default button closes the sheet. A refused name keeps it open.
      const std::string typed = S(waveBox_->currentText());
      checkingWave_ = true;
      const std::string shown = sheet_.WaveBoxFocusLost(typed);
      // The box shows the name the model settled on, which may differ from what was typed.
      waveBox_->setEditText(Q(shown));
      checkingWave_ = false;
      owner_->Render();
      // A refused name swallows Enter so the default button does not close the sheet. An
      // acceptable one lets Enter pass on to it.
      if (!CustomizeSheet::AcceptableWaveName(typed)) return true;
    } else if (event->type() == QEvent::FocusIn) {
      sheet_.WaveBoxFocusGained();
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
      // The box's own list and a switch to another window are not the end of typing.
      // The check may show a warning box, which moves the focus again.
      checkingWave_ = true;
      const std::string shown = sheet_.WaveBoxFocusLost(S(waveBox_->currentText()));
      // This runs the same check as Enter does, but the focus event always passes on.
      waveBox_->setEditText(Q(shown));
      checkingWave_ = false;
      owner_->Render();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CCustomPropSound::Render() {
  {
    QSignalBlocker b1(enable_), b2(event_), b3(wave_), b4(beep_), b5(waveBox_);
    enable_->setChecked(sheet_.soundEnabled());
    event_->setCurrentIndex(sheet_.selectedEvent());
    wave_->setChecked(sheet_.shownType() == CustomizeSheet::kWave);
    beep_->setChecked(sheet_.shownType() == CustomizeSheet::kBeep);
    // A box that has focus is left alone, so the model does not overwrite text still being typed.
    if (!waveBox_->hasFocus()) waveBox_->setEditText(Q(sheet_.shownWave()));
  }
  // These widgets are enabled from the model on every Render, separately for the event controls
  // and for the wave controls.
  const bool events = sheet_.EventControlsEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{eventLabel_, event_, typeGroup_, wave_, beep_})
    w->setEnabled(events);
  const bool waves = sheet_.WaveControlsEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{waveLabel_, waveBox_, open_, play_, stop_})
    w->setEnabled(waves);
}

// ---------------------------------------------------------------------------- Tooltips

CCustomPropTool::CCustomPropTool(CustomizeSheet& sheet, CCustomPropMain* owner)
    : QWidget(owner), sheet_(sheet), owner_(owner) {
  check_ = new QCheckBox(QStringLiteral("&Tooltips"), this);
  check_->setObjectName(QStringLiteral("toolTips"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(check_);
  layout->addStretch(1);
  // The model decides what the box shows. Render then sets the box back to toolTipsChecked(),
  // which may differ from the click.
  connect(check_, &QCheckBox::clicked, this, [this](bool on) {
    sheet_.ClickToolTips(on);
    owner_->Render();
  });
}

void CCustomPropTool::Render() {
  QSignalBlocker b(check_);
  check_->setChecked(sheet_.toolTipsChecked());
}

}  // namespace vexlor::gui
