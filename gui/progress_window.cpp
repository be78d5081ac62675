#include "gui/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

#include "gui/text_conversion.h"

namespace vexlor::gui {
namespace {

// The layout, in dialog units.
constexpr int kWidth = 215;
constexpr int kFullHeight = 103;
constexpr int kButtonTop = 85;
constexpr int kBarTop = 65;

// A report's "Label : value" lines (ErrorAddress, Flash, HexFile) are aligned with spaces,
// which only line up in the font they were counted in: shown as a table, their colons stand
// in one column. Empty when the text has fewer than two such lines.
QString AlignedReport(const QString& plain) {
  static const QRegularExpression labelLine(
      QStringLiteral("^\\s*([A-Za-z][A-Za-z ]*[A-Za-z])\\s*:\\s(.*)$"));
  const QStringList lines = plain.split(QLatin1Char('\n'));
  int first = lines.size();
  while (first > 0 && labelLine.match(lines[first - 1]).hasMatch()) --first;
  if (lines.size() - first < 2) return QString();
  QString html = QStringLiteral("<p style=\"white-space:pre-wrap; margin:0\">") +
                 lines.mid(0, first).join(QLatin1Char('\n')).toHtmlEscaped() +
                 QStringLiteral("</p><table cellspacing=\"0\" cellpadding=\"0\">");
  for (int i = first; i < lines.size(); ++i) {
    const QRegularExpressionMatch m = labelLine.match(lines[i]);
    html += QStringLiteral("<tr><td>&nbsp;%1&nbsp;</td><td>:&nbsp;</td><td>%2</td></tr>")
                .arg(m.captured(1).toHtmlEscaped(), m.captured(2).toHtmlEscaped());
  }
  return html + QStringLiteral("</table>");
}

}  // namespace

ProgressWindow::ProgressWindow(ProgressDialog& model, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                         Qt::WindowCloseButtonHint),
      model_(model) {
  setObjectName(QStringLiteral("progressWindow"));
  setModal(false);
  // Dialog units follow the font, as a resource-built dialog would.
  const QFontMetrics fm(font());
  baseX_ = qMax(4, fm.horizontalAdvance(
                       QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                       52);
  baseY_ = qMax(8, fm.height());

  icon_label_ = new QLabel(this);
  icon_label_->setGeometry(Dx(18), Dy(16), qMax(Dx(20), 32), qMax(Dy(20), 32));
  icon_label_->setAlignment(Qt::AlignCenter);

  text_ = new QLabel(QStringLiteral("information"), this);
  text_->setObjectName(QStringLiteral("information"));
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::PlainText);
  // A report names devices and commands the user may want to paste elsewhere.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setContextMenuPolicy(Qt::DefaultContextMenu);

  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);

  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("progressNote"));
  note_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  note_->setTextFormat(Qt::PlainText);
  note_->hide();

  button_ = new QPushButton(QStringLiteral("cancel"), this);
  button_->setObjectName(QStringLiteral("progressButton"));
  button_->setAutoDefault(false);
  button_->setDefault(false);
  connect(button_, &QPushButton::clicked, this, [this] { model_.Press(); });

  Layout();
  setFixedSize(Dx(kWidth), Dy(kFullHeight));
}

int ProgressWindow::Dx(int dlu) const { return (dlu * baseX_ + 2) / 4; }
int ProgressWindow::Dy(int dlu) const { return (dlu * baseY_ + 4) / 8; }

int ProgressWindow::HeightOf(ProgressHeight height) const {
  switch (height) {
    case ProgressHeight::AboveButton:
      return Dy(kButtonTop) + extraHeight_;
    case ProgressHeight::AboveBar:
      return Dy(kBarTop) + extraHeight_;
    case ProgressHeight::Full:
      break;
  }
  return Dy(kFullHeight) + extraHeight_;
}

void ProgressWindow::Layout() {
  const QFontMetrics fm(text_->font());
  text_->setGeometry(Dx(48), Dy(20) - fm.height() / 2, Dx(162) + extraWidth_,
                     Dy(42) + fm.height() / 2 + extraHeight_);
  // The note keeps its place beside the bar.
  SetNote(note_->isHidden() ? std::string() : S(note_->text()));
  const int buttonWidth = Dx(50);
  button_->setGeometry((Dx(kWidth) + extraWidth_ - buttonWidth) / 2, Dy(85) + extraHeight_,
                       buttonWidth, Dy(14));
}

void ProgressWindow::FitText() {
  const QFontMetrics fm(text_->font());
  const int width = Dx(162);
  const int height = Dy(42) + fm.height() / 2;
  // Wider first, for lines with a long device name or a command in them, up to most of the
  // screen; then as many more lines as the wrapped text takes.
  int widest = 0;
  for (const QString& line : plainText_.split(QLatin1Char('\n')))
    widest = qMax(widest, fm.horizontalAdvance(line) + fm.averageCharWidth());
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  const int mostExtra = qMax(0, area.width() * 9 / 10 - Dx(kWidth));
  const int extraWidth = qBound(0, widest - width, mostExtra);
  const int needed = text_->heightForWidth(width + extraWidth);
  const int extraHeight = qMax(0, needed - height);
  if (extraWidth == extraWidth_ && extraHeight == extraHeight_) return;
  const QPoint centre = frameGeometry().center();
  extraWidth_ = extraWidth;
  extraHeight_ = extraHeight;
  Layout();
  setFixedSize(Dx(kWidth) + extraWidth_, HeightOf(height_));
  // Grown about its centre, so it stays over the main window.
  if (isVisible()) {
    QRect r = frameGeometry();
    r.moveCenter(centre);
    move(r.topLeft());
  }
}

void ProgressWindow::SetIconKind(Icon icon) {
  icon_ = icon;
  QStyle::StandardPixmap sp;
  switch (icon) {
    case Icon::Information:
      sp = QStyle::SP_MessageBoxInformation;
      break;
    case Icon::Exclamation:
      sp = QStyle::SP_MessageBoxWarning;
      break;
    case Icon::Error:
    case Icon::Stop:
      sp = QStyle::SP_MessageBoxCritical;
      break;
    case Icon::Question:
      sp = QStyle::SP_MessageBoxQuestion;
      break;
    case Icon::None:
    default:
      icon_label_->clear();
      return;
  }
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon_label_->setPixmap(style()->standardIcon(sp, nullptr, this).pixmap(size, size));
}

void ProgressWindow::SetInformation(const std::string& text) {
  text_->setEnabled(true);
  // The model holds the text as it is to be read (captions carry one ampersand already,
  // reports may name files with one): shown as it is.
  plainText_ = MessageText(text);
  const QString aligned = AlignedReport(plainText_);
  text_->setTextFormat(aligned.isEmpty() ? Qt::PlainText : Qt::RichText);
  text_->setText(aligned.isEmpty() ? plainText_ : aligned);
  FitText();
  text_->repaint();
}

void ProgressWindow::SetButton(const std::string& label, bool enabled) {
  button_->setText(Q(label));
  button_->setEnabled(enabled);
  if (enabled) button_->setFocus();
}

void ProgressWindow::SetBarEnabled(bool enabled) { bar_->setEnabled(enabled); }

void ProgressWindow::SetBar(int low, int high, int position) {
  if (high < low) high = low;
  bar_->setRange(low, high);
  // A progress bar ignores values outside its range; keep the nearest end instead.
  bar_->setValue(qBound(low, position, high));
}

void ProgressWindow::SetNote(const std::string& note) {
  const QRect full(Dx(5), Dy(65) + extraHeight_, Dx(205) + extraWidth_, Dy(10));
  if (note.empty()) {
    note_->hide();
    bar_->setGeometry(full);
    return;
  }
  note_->setText(Q(note));
  // Room for the longest note of its kind, so the bar does not jump as seconds pass.
  const int width =
      note_->fontMetrics().horizontalAdvance(QStringLiteral("0000 s of 0000 s")) + Dx(4);
  const int height = qMax(full.height(), note_->fontMetrics().height());
  note_->setGeometry(full.right() + 1 - width, full.center().y() - height / 2, width, height);
  bar_->setGeometry(full.x(), full.y(), full.width() - width - Dx(4), full.height());
  note_->show();
  note_->repaint();
}

void ProgressWindow::SetHeightClass(ProgressHeight height) {
  height_ = height;
  setFixedSize(Dx(kWidth) + extraWidth_, HeightOf(height));
}

void ProgressWindow::CentreOverOwner() {
  QWidget* owner = parentWidget();
  QRect area = owner ? owner->window()->frameGeometry()
                     : (screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600));
  QRect r = frameGeometry();
  r.moveCenter(area.center());
  move(r.topLeft());
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
  // Enter does nothing here; Escape reaches reject().
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // The close box is the window's cancel button: a press, and the window stays.
  event->ignore();
  model_.Press();
}

void ProgressWindow::reject() { model_.Press(); }

QtProgressView::~QtProgressView() { delete window_.data(); }

void QtProgressView::SetTitle(const std::string& title) {
  if (window_) window_->setWindowTitle(Q(title));
}
void QtProgressView::SetText(const std::string& text) {
  if (window_) window_->SetInformation(text);
}
void QtProgressView::SetIcon(Icon icon) {
  if (window_) window_->SetIconKind(icon);
}
void QtProgressView::SetButton(const std::string& label, bool enabled) {
  if (window_) window_->SetButton(label, enabled);
}
void QtProgressView::SetBarEnabled(bool enabled) {
  if (window_) window_->SetBarEnabled(enabled);
}
void QtProgressView::SetBar(int low, int high, int position) {
  if (window_) window_->SetBar(low, high, position);
}
void QtProgressView::SetHeight(ProgressHeight height) {
  if (window_) window_->SetHeightClass(height);
}
void QtProgressView::Centre() {
  if (window_) window_->CentreOverOwner();
}
void QtProgressView::SetNote(const std::string& note) {
  if (window_) window_->SetNote(note);
}
void QtProgressView::Show() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->activateWindow();
}

}  // namespace vexlor::gui
