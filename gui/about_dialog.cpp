/*
 * Builds the About box: icon at left, a bold product line, rights, version and program directory
 * on the right, and an OK button that accepts the dialog. All widgets are parented to the dialog,
 * which owns them, and the layout fixes the dialog's size.
 */
#include "gui/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include "gui/artwork.h"
#include "gui/text_conversion.h"

namespace vexlor::gui {

AboutDialog::AboutDialog(const std::string& versionText, const std::string& programDir,
                         QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(QString::fromLatin1(kAboutTitle));
  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  auto* product = new QLabel(QString::fromLatin1(kAboutProductLine), this);
  QFont bold = product->font();
  bold.setBold(true);
  product->setFont(bold);
  auto* rights = new QLabel(QString::fromLatin1(kAboutRightsLine), this);
  auto* version = new QLabel(Q(versionText), this);
  // Object names let these labels be found with findChild without relying on layout position.
  version->setObjectName(QStringLiteral("aboutVersion"));
  // Where CHIPDEF.INI, the settings and MESSFILE.TXT are, for whoever looks for them.
  auto* dir = new QLabel(QStringLiteral("Program directory: ") + Q(programDir), this);
  dir->setObjectName(QStringLiteral("aboutProgramDir"));
  // Selectable so the path can be copied; it is not editable.
  dir->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(16);
  // The icon spans the four text rows in column 0. The button box takes row 4 across both columns.
  grid->addWidget(icon, 0, 0, 4, 1);
  grid->addWidget(product, 0, 1);
  grid->addWidget(rights, 1, 1);
  grid->addWidget(version, 2, 1);
  grid->addWidget(dir, 3, 1);
  grid->addWidget(buttons, 4, 0, 1, 2);
  // The dialog takes the layout's size hint and cannot be resized by the user.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  RoomForText(this);
}

}  // namespace vexlor::gui
