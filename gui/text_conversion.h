// Text shapes the core uses that Qt spells differently.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

namespace vexlor::gui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// "Label (*.a;*.b)|*.a;*.b|all files (*.*)|*.*||" becomes
// "Label (*.a *.b);;all files (*)": pairs of label and patterns, ended by an empty label.
QString QtFilter(const std::string& filter);

// Message texts use CR LF line ends.
QString MessageText(const std::string& text);

// The width a line of text really takes when drawn: fractional glyph advances, as at a
// scale factor of 2 or a font DPI of 144, and a mnemonic's "&" left out.
int TextWidth(const QWidget* widget, const QString& text);

// Gives every one-line label, check box and radio button under root the room its whole
// text needs, so no layout clips the last letter at any scale.
void RoomForText(QWidget* root);

}  // namespace vexlor::gui
