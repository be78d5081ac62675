#include "gui/text_conversion.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QtMath>

namespace vexlor::gui {

QString QtFilter(const std::string& filter) {
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString label = parts[i];
    if (label.isEmpty()) break;
    QStringList patterns;
    for (QString p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      p = p.trimmed();
      // "*.*" means every file; on Linux a name need not have a dot.
      patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    QString name = label;
    const int paren = name.indexOf(QLatin1Char('('));
    if (paren >= 0) name = name.left(paren);
    name = name.trimmed();
    out << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
  }
  return out.join(QStringLiteral(";;"));
}

QString MessageText(const std::string& text) {
  QString t = Q(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

int TextWidth(const QWidget* widget, const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  shown.remove(QLatin1Char('&'));
  shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  const QFontMetricsF fm(widget->font());
  // The advance, or the ink of a last letter that reaches past it; then room for glyphs
  // drawn at a high scale, which come out a little wider than the metrics say, and for
  // a sliver of background after the last letter.
  const qreal drawn = qMax(fm.horizontalAdvance(shown), fm.boundingRect(shown).right());
  return qCeil(drawn * 1.02) + 3;
}

void RoomForText(QWidget* root) {
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label->wordWrap() || label->text().contains(QLatin1Char('\n')))
      continue;
    const QMargins m = label->contentsMargins();
    const int frame = 2 * label->frameWidth() + 2 * label->margin();
    const int need = TextWidth(label, label->text()) + m.left() + m.right() + frame;
    if (label->minimumWidth() < need) label->setMinimumWidth(need);
  }
  // Check boxes and radio buttons ask for their text's whole-pixel width beside the box.
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (!qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) continue;
    if (b->text().isEmpty()) continue;
    const int need = b->sizeHint().width() + 2;
    if (b->minimumWidth() < need) b->setMinimumWidth(need);
  }
}

}  // namespace vexlor::gui
