// The "FLASH SECTOR SELECT" sheet: the Flash Setting page (CSelect1), eight Sector
// Select pages (CSelect2..CSelect9) and the "Save Selct" choice, rendering the
// SectorSelectSheet model.
#pragma once

#include <QDialog>
#include <array>

#include "sectors/sector_select_sheet.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace vexlor::gui {

class SectorSheetDialog;

// "Save Selct": Save, Save As..., or closed without a choice.
class SaveChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SaveChoiceDialog(QWidget* parent);
  int choice() const { return choice_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* saveAsButton() const { return saveAs_; }

 private:
  int choice_ = kSaveChoiceNeither;
  QPushButton* save_ = nullptr;
  QPushButton* saveAs_ = nullptr;
};

// CSelect1.
class FlashSettingPageWidget : public QWidget {
  Q_OBJECT
 public:
  FlashSettingPageWidget(SectorSelectSheet& sheet, SectorSheetDialog* owner);
  void Render();
  QRadioButton* chipSelect(int index) const { return radios_[index]; }
  QLineEdit* startAddress() const { return start_; }
  QLineEdit* romSize() const { return size_; }
  QLineEdit* offset() const { return offset_; }
  QCheckBox* enableSector() const { return enable_; }
  // The sectors ticked on the sector pages, one line each, as the commands will use them.
  QListWidget* selectedSectors() const { return selected_; }

 private:
  SectorSelectSheet& sheet_;
  SectorSheetDialog* owner_;
  std::array<QRadioButton*, kChipSelectRadios> radios_{};
  QLineEdit* start_ = nullptr;
  QLineEdit* size_ = nullptr;
  QLineEdit* offset_ = nullptr;
  QCheckBox* enable_ = nullptr;
  QListWidget* selected_ = nullptr;
};

// CSelect2..CSelect9: 50 rows of check box, start and end address.
class SectorPageWidget : public QWidget {
  Q_OBJECT
 public:
  SectorPageWidget(SectorSelectSheet& sheet, int page, SectorSheetDialog* owner);
  void Render();
  QCheckBox* check(int row) const { return checks_[row]; }
  QLineEdit* start(int row) const { return starts_[row]; }
  QLineEdit* end(int row) const { return ends_[row]; }
  // Why the rows are grey, when they are.
  QLabel* hint() const { return hint_; }

 private:
  SectorSelectPage& Model() const { return sheet_.sectorPages[page_]; }
  SectorSelectSheet& sheet_;
  int page_;
  SectorSheetDialog* owner_;
  std::array<QCheckBox*, kSectorsPerPage> checks_{};
  std::array<QLineEdit*, kSectorsPerPage> starts_{};
  std::array<QLineEdit*, kSectorsPerPage> ends_{};
  QLabel* hint_ = nullptr;
};

// What is wrong with the chosen sectors, for the user to see before saving: a chosen sector
// without a valid range, and chosen sectors that overlap. Empty when nothing is.
QString SectorProblems(const SectorSelectSheet& sheet);

class SectorSheetDialog : public QDialog {
  Q_OBJECT
 public:
  SectorSheetDialog(SectorSelectSheet& sheet, QWidget* parent);

  QTabWidget* tabs() const { return tabs_; }
  // Every page's title at once, beside the page: nine titles do not fit one row of tabs.
  QListWidget* pageList() const { return pageList_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* applyButton() const { return apply_; }
  FlashSettingPageWidget* flashPage() const { return flash_; }
  SectorPageWidget* sectorPage(int page) const { return pages_[page]; }
  QLabel* problems() const { return problems_; }

  // An edit on a page: the model is marked modified; Apply follows it.
  void Modified();

 private:
  void PageShown(int index);
  void ShowProblems();

  SectorSelectSheet& sheet_;
  QLabel* problems_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QListWidget* pageList_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* apply_ = nullptr;
  FlashSettingPageWidget* flash_ = nullptr;
  std::array<SectorPageWidget*, kSectorPages> pages_{};
};

}  // namespace vexlor::gui
