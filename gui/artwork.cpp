/*
 * Draws the program icon and the product picture with QPainter at run time. DrawChip paints a
 * square package with pins on all four sides, a gradient body, a pin-one dot and an optional bold
 * label. PaintProgramIcon uses it for the icon and adds a blue arrow at 24 px and above.
 * ProductPicture uses it for the MCU, beside a column of flash cells and a dashed arrow.
 * IconPixmap renders one transparent square at a given size, ProgramIcon gathers six such sizes
 * into one QIcon, and the colour constants are shared by all of the drawings.
 */
#include "gui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vexlor::gui {
namespace {

const QColor kChipBody(0x2b, 0x33, 0x3d);
const QColor kPin(0xc8, 0xa8, 0x4a);
const QColor kAccent(0x2f, 0x8f, 0xd8);

// A square chip package with pins on all four sides inside rect.
void DrawChip(QPainter& p, const QRectF& rect, int pinsPerSide, const QString& label) {
  // Pins take 12% of the width on every side and the body is what remains; a 32 px icon gives
  // pinLen 3.84 and a body 24.32 wide.
  const qreal pinLen = rect.width() * 0.12;
  const QRectF body = rect.adjusted(pinLen, pinLen, -pinLen, -pinLen);
  // The body is split into pinsPerSide+1 gaps so the pins sit at i*pitch and none lands on a
  // corner. With 5 pins on a 24.32 body, pitch is about 4.05 and pinW about 1.82. Only the width
  // is used, for the vertical sides too, so rect has to be square, as both callers make it.
  const qreal pitch = body.width() / (pinsPerSide + 1);
  const qreal pinW = pitch * 0.45;
  p.setPen(Qt::NoPen);
  p.setBrush(kPin);
  for (int i = 1; i <= pinsPerSide; ++i) {
    qreal x = body.left() + i * pitch - pinW / 2;
    qreal y = body.top() + i * pitch - pinW / 2;
    // Each pin is one pixel longer than pinLen, and the bottom and right pins start one pixel
    // inside the body, so every pin overlaps the body edge.
    p.drawRect(QRectF(x, rect.top(), pinW, pinLen + 1));
    p.drawRect(QRectF(x, body.bottom() - 1, pinW, pinLen + 1));
    p.drawRect(QRectF(rect.left(), y, pinLen + 1, pinW));
    p.drawRect(QRectF(body.right() - 1, y, pinLen + 1, pinW));
  }
  QLinearGradient g(body.topLeft(), body.bottomRight());
  g.setColorAt(0, kChipBody.lighter(140));
  g.setColorAt(1, kChipBody);
  p.setBrush(g);
  // The corner radius is 6% of the body width in both directions.
  p.drawRoundedRect(body, body.width() * 0.06, body.width() * 0.06);
  // Pin-one mark.
  p.setBrush(QColor(255, 255, 255, 90));
  const qreal d = body.width() * 0.12;
  p.drawEllipse(QRectF(body.left() + d * 0.6, body.top() + d * 0.6, d, d));
  if (!label.isEmpty()) {
    QFont f = p.font();
    f.setBold(true);
    // The label is 22% of the body height, but never below 6 px.
    f.setPixelSize(qMax(6, int(body.height() * 0.22)));
    p.setFont(f);
    p.setPen(QColor(0xe8, 0xee, 0xf4));
    p.drawText(body, Qt::AlignCenter, label);
  }
}

QPixmap IconPixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  PaintProgramIcon(p, size);
  return pm;
}

}  // namespace

void PaintProgramIcon(QPainter& p, int size) {
  p.setRenderHint(QPainter::Antialiasing);
  // 32 px and larger get 5 pins a side and the "F" label; smaller sizes get 3 pins and no label.
  DrawChip(p, QRectF(0, 0, size, size), size >= 32 ? 5 : 3,
           size >= 32 ? QStringLiteral("F") : QString());
  // A blue arrow into the chip: writing.
  if (size >= 24) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    QPainterPath arrow;
    const qreal s = size;
    // The arrow is given in fractions of size. Its shaft runs from x 0.52 to 0.80 between y 0.56
    // and 0.76, and its head widens to 0.47–0.85 with the tip at (0.98, 0.66), past the chip
    // body's right edge.
    arrow.moveTo(s * 0.52, s * 0.56);
    arrow.lineTo(s * 0.80, s * 0.56);
    arrow.lineTo(s * 0.80, s * 0.47);
    arrow.lineTo(s * 0.98, s * 0.66);
    arrow.lineTo(s * 0.80, s * 0.85);
    arrow.lineTo(s * 0.80, s * 0.76);
    arrow.lineTo(s * 0.52, s * 0.76);
    arrow.closeSubpath();
    p.drawPath(arrow);
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is drawn separately, so each gets its own level of detail rather than a scaled copy.
  for (int s : {16, 24, 32, 48, 64, 128}) icon.addPixmap(IconPixmap(s));
  return icon;
}

QPixmap ProductPicture(int width, int height) {
  QPixmap pm(width, height);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, 0, height);
  bg.setColorAt(0, QColor(0xf3, 0xf7, 0xfb));
  bg.setColorAt(1, QColor(0xd9, 0xe6, 0xf2));
  p.setPen(QPen(QColor(0xa9, 0xbc, 0xcf), 1));
  p.setBrush(bg);
  p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 6, 6);

  // The chip side is the smaller of 78% of the height and 42% of the width, so it fits both ways;
  // it is centred vertically.
  const qreal chipSize = qMin(height * 0.78, width * 0.42);
  const QRectF mcu(width * 0.08, (height - chipSize) / 2, chipSize, chipSize);
  DrawChip(p, mcu, 6, QStringLiteral("MCU"));

  // The flash memory: a stack of blocks, the lower ones already written.
  const qreal fw = width * 0.26;
  // The flash column is 26% of the width, and its right edge sits 6% in from the right border.
  const qreal fx = width - width * 0.06 - fw;
  const int rows = 6;
  // The six cells share the chip's height, so the column lines up with the chip top and bottom.
  const qreal rowH = chipSize / rows;
  for (int r = 0; r < rows; ++r) {
    QRectF cell(fx, mcu.top() + r * rowH + 1, fw, rowH - 2);
    p.setPen(QPen(QColor(0x6b, 0x80, 0x96), 1));
    // Rows 0 and 1 stay white (unwritten). Rows 2 to 5 are the accent lightened by 127, 133, 139
    // and 145 percent, so they grow paler downwards.
    p.setBrush(r >= 2 ? kAccent.lighter(115 + r * 6) : QColor(0xff, 0xff, 0xff));
    p.drawRoundedRect(cell, 2, 2);
  }
  // Data flowing from the chip into the flash.
  const qreal y = height / 2.0;
  const qreal x0 = mcu.right() + width * 0.03;
  const qreal x1 = fx - width * 0.03;
  // The head is 6% of the height but at least 4 px; the pen width likewise has a 2 px floor.
  const qreal head = qMax(4.0, height * 0.06);
  p.setPen(QPen(kAccent, qMax(2.0, height * 0.03), Qt::DashLine, Qt::FlatCap));
  // The dashed shaft stops at x1-head, inside the head's base at x1-1.4*head, so its flat end is
  // covered by the filled head.
  p.drawLine(QPointF(x0, y), QPointF(x1 - head, y));
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  QPainterPath arrowHead;
  arrowHead.moveTo(x1, y);
  arrowHead.lineTo(x1 - head * 1.4, y - head);
  arrowHead.lineTo(x1 - head * 1.4, y + head);
  arrowHead.closeSubpath();
  p.drawPath(arrowHead);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(qMax(7, int(rowH * 0.7)));
  p.setFont(f);
  p.setPen(QColor(0x2b, 0x33, 0x3d));
  // The label spans the top two rows, the white ones, so the dark text stays readable.
  p.drawText(QRectF(fx, mcu.top(), fw, rowH * 2), Qt::AlignCenter, QStringLiteral("FLASH"));
  return pm;
}

}  // namespace vexlor::gui
