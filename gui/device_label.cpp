/*
 * A label that draws its own text, shortened in the middle to fit its width, behind a warning mark
 * when the text says the device is not present. TextRect is shared by the painting, the shortening
 * and the tooltip test, so all three agree on the space left after the mark. A tooltip with the
 * whole text shows only when the text is shortened and no other tooltip is set.
 */
#include "gui/device_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace vexlor::gui {

DeviceLabel::DeviceLabel(QWidget* parent) : QLabel(parent) {
  // Ignoring the horizontal hint lets the layout give the label any width. The COM page sets
  // Preferred instead, so that there it grows to its hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setTextFormat(Qt::PlainText);
}

QSize DeviceLabel::sizeHint() const {
  QSize size = QLabel::sizeHint();
  // The mark's width is a square of the font height plus a 4 px gap, the same amount TextRect
  // leaves.
  if (warning()) size.rwidth() += fontMetrics().height() + 4;
  return size;
}

// With a minimum width of zero, the label can shrink until only the ellipsis, or nothing, is left.
QSize DeviceLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QString DeviceLabel::shownText() const {
  // The text is shortened to the width after the mark, keeping both its start and its end.
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width());
}

bool DeviceLabel::warning() const {
  // This matches only the exact text "not present" or one ending in "(not present)".
  return text() == QLatin1String("not present") || text().endsWith(QLatin1String("(not present)"));
}

void DeviceLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (warning()) {
    const int size = fontMetrics().height();
    style()
        ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
        .paint(&painter, QRect(contentsRect().left(), contentsRect().top(), size, size));
  }
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

bool DeviceLabel::event(QEvent* event) {
  // A shortened name is readable only here, so it shows with tooltips switched off too.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(event);
}

QRect DeviceLabel::TextRect() const {
  QRect r = contentsRect();
  // The text starts after the mark plus a 4 px gap, and only when the mark is drawn.
  if (warning()) r.setLeft(r.left() + fontMetrics().height() + 4);
  return r;
}

}  // namespace vexlor::gui
