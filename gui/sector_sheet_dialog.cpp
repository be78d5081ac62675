/*
 * Builds the sector sheet dialog and the Save / Save As chooser. The sheet holds one Flash Setting
 * page and kSectorPages sector pages in a tab widget whose tab bar is hidden; a list beside the
 * tabs picks the page. User edits are written straight into the SectorSelectSheet model, and then
 * the owner's Modified marks the model, enables Apply and checks the ranges again. Each page
 * copies the model back into its widgets in Render, with signals blocked. The dialog calls Render
 * through PageShown after telling the model which page is shown.
 */
#include "gui/sector_sheet_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "chips/chip_traits.h"
#include "gui/text_conversion.h"

namespace vexlor::gui {
namespace {

// Sets a box's text only when it differs, so the cursor of a box being typed in stays.
void SetText(QLineEdit* edit, const std::string& text) {
  const QString t = Q(text);
  if (edit->text() != t) {
    QSignalBlocker b(edit);
    edit->setText(t);
  }
}

QLineEdit* AddressEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  // The width fits ten digits in the current font plus a fixed margin.
  e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 14);
  return e;
}

}  // namespace

// --------------------------------------------------------------------- Save Selct

SaveChoiceDialog::SaveChoiceDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("saveChoice"));
  setWindowTitle(QString::fromLatin1(kSaveChoiceTitle));
  auto* label = new QLabel(QString::fromLatin1(kSaveChoiceLabel), this);
  save_ = new QPushButton(QString::fromLatin1(kSaveChoiceSave), this);
  saveAs_ = new QPushButton(QString::fromLatin1(kSaveChoiceSaveAs), this);
  // Save is the default, so Enter picks it.
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, [this] {
    // choice_ is set before accept, so whoever reads it after exec sees the button pressed;
    // closing the window any other way leaves it unchanged.
    choice_ = kSaveChoiceSaveResult;
    accept();
  });
  connect(saveAs_, &QPushButton::clicked, this, [this] {
    choice_ = kSaveChoiceSaveAsResult;
    accept();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(save_);
  row->addWidget(saveAs_);
  layout->addLayout(row);
  // The dialog keeps the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// ------------------------------------------------------------------ Flash Setting

FlashSettingPageWidget::FlashSettingPageWidget(SectorSelectSheet& sheet, SectorSheetDialog* owner)
    : QWidget(owner), sheet_(sheet), owner_(owner) {
  auto* group = new QGroupBox(QStringLiteral("Chip Select"), this);
  auto* radios = new QGridLayout(group);
  auto* buttons = new QButtonGroup(this);
  for (int i = 0; i < kChipSelectRadios; ++i) {
    radios_[i] = new QRadioButton(QStringLiteral("CS%1").arg(i), group);
    radios_[i]->setObjectName(QStringLiteral("cs%1").arg(i));
    // The button id is the chip-select index that the click slot writes to the model.
    buttons->addButton(radios_[i], i);
    // Four radios to a row: for example, CS5 stands in row 1, column 1.
    radios->addWidget(radios_[i], i / 4, i % 4);
    radios->setColumnMinimumWidth(i % 4, 70);
  }
  // Choosing a chip select marks nothing: only the text boxes and the switch do.
  connect(buttons, &QButtonGroup::idClicked, this,
          [this](int id) { sheet_.flash.chipSelectRadio = id; });

  start_ = AddressEdit(this);
  start_->setObjectName(QStringLiteral("startAddress"));
  size_ = AddressEdit(this);
  size_->setObjectName(QStringLiteral("romSize"));
  offset_ = AddressEdit(this);
  offset_->setObjectName(QStringLiteral("offset"));
  enable_ = new QCheckBox(QStringLiteral("Enable Sector"), this);
  enable_->setObjectName(QStringLiteral("enableSector"));

  // Builds one slot per member pointer. Each slot writes the box's text into that field of
  // sheet_.flash and reports the change. textEdited fires only when the user types, so the SetText
  // calls in Render do not echo back.
  auto edited = [this](std::string FlashSettingPage::*field) {
    return [this, field](const QString& text) {
      sheet_.flash.*field = S(text);
      owner_->Modified();
    };
  };
  connect(start_, &QLineEdit::textEdited, this, edited(&FlashSettingPage::startText));
  connect(size_, &QLineEdit::textEdited, this, edited(&FlashSettingPage::sizeText));
  connect(offset_, &QLineEdit::textEdited, this, edited(&FlashSettingPage::offsetText));
  // clicked, not toggled, so the setChecked call in Render does not count as an edit.
  connect(enable_, &QCheckBox::clicked, this, [this](bool on) {
    sheet_.SetEnableSector(on);
    owner_->Modified();
  });

  auto* region = new QGroupBox(QStringLiteral("Flash Region"), this);
  auto* form = new QFormLayout(region);
  form->addRow(QStringLiteral("Start Address (HEX)"), start_);
  form->addRow(QStringLiteral("Rom Size (HEX)"), size_);
  form->addRow(QStringLiteral("Offset (HEX)"), offset_);

  // What the sector pages hold, at a glance, so the sheet need not be paged through to
  // see which sectors a command will touch.
  auto* sectors = new QGroupBox(QStringLiteral("Selected Sectors"), this);
  selected_ = new QListWidget(sectors);
  selected_->setObjectName(QStringLiteral("selectedSectors"));
  selected_->setSelectionMode(QAbstractItemView::NoSelection);
  selected_->setFocusPolicy(Qt::NoFocus);
  auto* sectorsLayout = new QVBoxLayout(sectors);
  sectorsLayout->addWidget(enable_);
  sectorsLayout->addWidget(selected_, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(group);
  left->addWidget(region);
  left->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addWidget(sectors, 1);
}

void FlashSettingPageWidget::Render() {
  const FlashSettingPage& m = sheet_.flash;
  // A radio is checked only where its index equals the model's chipSelectRadio, and it is enabled
  // as radioEnabled says.
  for (int i = 0; i < kChipSelectRadios; ++i) {
    QSignalBlocker b(radios_[i]);
    radios_[i]->setAutoExclusive(false);
    radios_[i]->setChecked(m.chipSelectRadio == i);
    radios_[i]->setAutoExclusive(true);
    radios_[i]->setEnabled(m.radioEnabled[i]);
  }
  SetText(start_, m.startText);
  SetText(size_, m.sizeText);
  SetText(offset_, m.offsetText);
  QSignalBlocker b(enable_);
  enable_->setChecked(m.enableSector != 0);

  // Rebuilt from every page on each Render. Rows that are unchecked, or not allowed for the chip,
  // are left out. For example, sector 7 with "1F000" and "1FFFF" shows as "  7:  1F000 - 1FFFFH".
  selected_->clear();
  for (const SectorSelectPage& page : sheet_.sectorPages) {
    for (int r = 0; r < kSectorsPerPage; ++r) {
      if (page.checks[r] == 0 || !SectorRowAllowed(sheet_.table.chipName, page.FirstSector() + r))
        continue;
      selected_->addItem(QStringLiteral("%1:  %2 - %3H")
                             .arg(page.FirstSector() + r, 3)
                             .arg(Q(page.starts[r]), Q(page.ends[r])));
    }
  }
  // A placeholder, so an empty selection says so.
  if (selected_->count() == 0) selected_->addItem(QStringLiteral("(none)"));
  // Greyed while Enable Sector is off.
  selected_->setEnabled(m.enableSector != 0);
}

// ------------------------------------------------------------------ Sector Select

SectorPageWidget::SectorPageWidget(SectorSelectSheet& sheet, int page, SectorSheetDialog* owner)
    : QWidget(owner), sheet_(sheet), page_(page), owner_(owner) {
  // Three columns of rows so a page of 50 fits without scrolling on a small screen.
  constexpr int kColumns = 3;
  // Rounds up: for 50 rows, (50 + 2) / 3 = 17 rows per column, so the columns hold 17, 17 and 16.
  constexpr int kRowsPerColumn = (kSectorsPerPage + kColumns - 1) / kColumns;
  auto* inner = new QWidget;
  auto* grid = new QGridLayout(inner);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(6);
  for (int col = 0; col < kColumns; ++col) {
    // Each column takes four grid columns: check box, start, end and a spacer. The spacer after
    // the last column gets no minimum width.
    const int c0 = col * 4;
    grid->addWidget(new QLabel(QStringLiteral("Start Address"), inner), 0, c0 + 1);
    grid->addWidget(new QLabel(QStringLiteral("End Address  (HEX)"), inner), 0, c0 + 2);
    if (col + 1 < kColumns) grid->setColumnMinimumWidth(c0 + 3, 18);
  }
  // The global sector number of this page's first row: page 2 at 50 rows a page starts at 100.
  const int first = page * kSectorsPerPage;
  for (int r = 0; r < kSectorsPerPage; ++r) {
    // Row 0 holds the headings, hence the +1. For example, with 17 rows per column, r = 20 lands
    // in column 1, grid row 4, grid columns 4 to 6.
    const int col = r / kRowsPerColumn, row = r % kRowsPerColumn + 1, c0 = col * 4;
    checks_[r] = new QCheckBox(QString::number(first + r), inner);
    checks_[r]->setObjectName(QStringLiteral("sector%1").arg(first + r));
    starts_[r] = AddressEdit(inner);
    starts_[r]->setObjectName(QStringLiteral("sectorStart%1").arg(first + r));
    ends_[r] = AddressEdit(inner);
    ends_[r]->setObjectName(QStringLiteral("sectorEnd%1").arg(first + r));
    grid->addWidget(checks_[r], row, c0);
    grid->addWidget(starts_[r], row, c0 + 1);
    grid->addWidget(ends_[r], row, c0 + 2);
    // Each slot captures its row and writes only that row of the page model. clicked and
    // textEdited come only from the user, so Render's updates do not mark the sheet modified.
    connect(checks_[r], &QCheckBox::clicked, this, [this, r](bool on) {
      Model().checks[r] = on ? 1 : 0;
      owner_->Modified();
    });
    connect(starts_[r], &QLineEdit::textEdited, this, [this, r](const QString& t) {
      Model().starts[r] = S(t);
      owner_->Modified();
    });
    connect(ends_[r], &QLineEdit::textEdited, this, [this, r](const QString& t) {
      Model().ends[r] = S(t);
      owner_->Modified();
    });
  }
  // A stretch row below the last row keeps the rows at the top.
  grid->setRowStretch(kRowsPerColumn + 1, 1);
  // Room beyond the rows goes to the right, so each check box stays by its addresses.
  grid->setColumnStretch(kColumns * 4, 1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(inner);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The whole page where the screen has room for it; on a small screen it scrolls, so the
  // sheet never outgrows the screen (the list of pages, the buttons and the frame need
  // the rest).
  QSize room(900, 560);
  // Without an owner or a screen, the fixed 900 x 560 is the room.
  if (QScreen* screen = owner ? owner->screen() : nullptr)
    room = screen->availableGeometry().size() - QSize(260, 200);
  // The minimum is the content's hint plus 4 pixels, capped by the room, with the room at least
  // 200 x 150. For example, a 1000 x 700 hint with room 764 x 500 gives 764 x 500, and the page
  // scrolls.
  scroll->setMinimumSize((inner->sizeHint() + QSize(4, 4)).boundedTo(room.expandedTo({200, 150})));
  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("sectorHint"));
  hint_->setWordWrap(true);
  // Hidden until Render has a reason to show.
  hint_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(hint_);
  layout->addWidget(scroll);
}

void SectorPageWidget::Render() {
  const SectorSelectPage& m = Model();
  for (int r = 0; r < kSectorsPerPage; ++r) {
    {
      QSignalBlocker b(checks_[r]);
      // The blocker lives only for this line's scope, so the edits below are guarded by SetText
      // alone.
      checks_[r]->setChecked(m.checks[r] != 0);
    }
    SetText(starts_[r], m.starts[r]);
    SetText(ends_[r], m.ends[r]);
    for (QWidget* w : {static_cast<QWidget*>(checks_[r]), static_cast<QWidget*>(starts_[r]),
                       static_cast<QWidget*>(ends_[r])})
      w->setEnabled(m.rowEnabled[r]);
  }
  // Grey rows say why they are grey.
  int allowed = 0;
  for (int r = 0; r < kSectorsPerPage; ++r)
    if (SectorRowAllowed(sheet_.table.chipName, m.FirstSector() + r)) ++allowed;
  QString why;
  // Checked in order: the switch off first, then a page with no allowed row, then a page with some
  // rows disallowed. When every row is allowed and the switch is on, the text is empty and the
  // label is hidden.
  if (sheet_.sheetSectorSelect == 0)
    why = QStringLiteral(
        "Sectors are chosen only with \"Enable Sector\" switched on in Flash "
        "Setting.");
  else if (allowed == 0)
    why = QStringLiteral("This microcontroller has no sectors %1 - %2.")
              .arg(m.FirstSector())
              .arg(m.FirstSector() + kSectorsPerPage - 1);
  else if (allowed < kSectorsPerPage)
    why = QStringLiteral("The grey rows are sectors this microcontroller does not have.");
  hint_->setText(why);
  hint_->setVisible(!why.isEmpty());
}

namespace {

// A hexadecimal address as the pages hold it ("1F000", "1F000H"); nullopt for anything else.
std::optional<uint32_t> HexAddress(const std::string& text) {
  // Trims the text, drops one trailing H in either case and parses base 16. "1F000H" gives
  // 0x1F000, while "H" alone, an empty text or a non-hex digit gives nullopt.
  QString t = Q(text).trimmed();
  if (t.endsWith(QLatin1Char('H'), Qt::CaseInsensitive)) t.chop(1);
  bool ok = false;
  const uint value = t.toUInt(&ok, 16);
  if (t.isEmpty() || !ok) return std::nullopt;
  return value;
}

}  // namespace

// Only rows that are checked and allowed for the chip are tested. A row missing an address, or
// whose end lies before its start, is reported; the rest are sorted by start and each is compared
// with its neighbour. Ends count as inclusive: 00000-0FFFF followed by 0F000-1FFFF overlaps, but
// followed by 10000 it does not.
QString SectorProblems(const SectorSelectSheet& sheet) {
  struct Chosen {
    int sector;
    uint32_t start, end;
  };
  std::vector<Chosen> chosen;
  QStringList problems;
  for (const SectorSelectPage& page : sheet.sectorPages) {
    for (int r = 0; r < kSectorsPerPage; ++r) {
      const int sector = page.FirstSector() + r;
      if (page.checks[r] == 0 || !SectorRowAllowed(sheet.table.chipName, sector)) continue;
      const std::optional<uint32_t> start = HexAddress(page.starts[r]);
      const std::optional<uint32_t> end = HexAddress(page.ends[r]);
      if (!start || !end || *end < *start)
        problems << QStringLiteral("Sector %1 has no valid address range.").arg(sector);
      else
        chosen.push_back({sector, *start, *end});
    }
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const Chosen& a, const Chosen& b) { return a.start < b.start; });
  for (size_t i = 1; i < chosen.size(); ++i) {
    if (chosen[i].start <= chosen[i - 1].end)
      problems << QStringLiteral("Sectors %1 and %2 overlap.")
                      .arg(qMin(chosen[i - 1].sector, chosen[i].sector))
                      .arg(qMax(chosen[i - 1].sector, chosen[i].sector));
  }
  // One line, with sentences joined by spaces; empty when all is well.
  return problems.join(QLatin1Char(' '));
}

// ------------------------------------------------------------------------- sheet

SectorSheetDialog::SectorSheetDialog(SectorSelectSheet& sheet, QWidget* parent)
    : QDialog(parent), sheet_(sheet) {
  setObjectName(QStringLiteral("sectorSheet"));
  setWindowTitle(QString::fromLatin1(kSectorSheetCaption));
  tabs_ = new QTabWidget(this);
  flash_ = new FlashSettingPageWidget(sheet, this);
  tabs_->addTab(flash_, Q(SectorSelectSheet::PageTitle(0)));
  for (int p = 0; p < kSectorPages; ++p) {
    pages_[p] = new SectorPageWidget(sheet, p, this);
    tabs_->addTab(pages_[p], Q(SectorSelectSheet::PageTitle(p + 1)));
  }
  // Nine titles do not fit one row of tabs at a reasonable width: they stand in a list
  // beside the pages instead, all of them in sight.
  tabs_->tabBar()->hide();
  pageList_ = new QListWidget(this);
  pageList_->setObjectName(QStringLiteral("pageList"));
  // List row i is tab i. The two connections keep them in step, and since each signal fires only
  // on a change, the pair does not loop.
  for (int i = 0; i < tabs_->count(); ++i) pageList_->addItem(tabs_->tabText(i));
  pageList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pageList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Width is taken from the widest title and height from one row times the page count, so every
  // title shows with both scroll bars off.
  pageList_->setFixedWidth(pageList_->sizeHintForColumn(0) + 2 * pageList_->frameWidth() + 8);
  pageList_->setMinimumHeight(pageList_->sizeHintForRow(0) * tabs_->count() +
                              2 * pageList_->frameWidth());
  pageList_->setCurrentRow(0);
  connect(pageList_, &QListWidget::currentRowChanged, tabs_, &QTabWidget::setCurrentIndex);
  connect(tabs_, &QTabWidget::currentChanged, pageList_,
          qOverload<int>(&QListWidget::setCurrentRow));

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  apply_ = buttons->addButton(QDialogButtonBox::Apply);
  // Stays off until the first edit reaches Modified.
  apply_->setEnabled(false);
  // A refused apply (no choice in "Save Selct", Save As cancelled) keeps the sheet open.
  connect(ok_, &QPushButton::clicked, this, [this] {
    // Closes only when Apply succeeds; otherwise Apply stays as modified() says.
    if (sheet_.Apply()) accept();
    apply_->setEnabled(sheet_.modified());
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] {
    // The result is not used; the button follows modified() either way.
    sheet_.Apply();
    apply_->setEnabled(sheet_.modified());
  });
  // Fires on every page change, including changes made from the list.
  connect(tabs_, &QTabWidget::currentChanged, this, &SectorSheetDialog::PageShown);

  auto* pages = new QHBoxLayout;
  pages->addWidget(pageList_);
  pages->addWidget(tabs_, 1);
  // Said, not refused: the user may be part way through typing a range.
  problems_ = new QLabel(this);
  problems_->setObjectName(QStringLiteral("sectorProblems"));
  problems_->setWordWrap(true);
  problems_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pages);
  layout->addWidget(problems_);
  layout->addWidget(buttons);
  // The connection was made after the tabs were added, so the first page is rendered here.
  PageShown(0);
  RoomForText(this);
}

void SectorSheetDialog::ShowProblems() {
  // Recomputed over all pages each time, not only the page shown.
  const QString problems = SectorProblems(sheet_);
  problems_->setText(problems);
  problems_->setVisible(!problems.isEmpty());
}

void SectorSheetDialog::PageShown(int index) {
  // The model learns which page is shown before that page's widgets are filled from it.
  sheet_.Activate(index);
  // Index 0 is Flash Setting, and indices 1 to kSectorPages map to pages_[index - 1]; any other
  // index renders nothing. The Flash Setting list of selected sectors is rebuilt only here.
  if (index == 0)
    flash_->Render();
  else if (index >= 1 && index <= kSectorPages)
    pages_[index - 1]->Render();
  ShowProblems();
}

// Called by each page's user-edit slot. It renders nothing; it marks the model, enables Apply and
// shows the range problems again.
void SectorSheetDialog::Modified() {
  sheet_.MarkModified();
  apply_->setEnabled(true);
  ShowProblems();
}

}  // namespace vexlor::gui
