// Text shapes the core uses that Qt spells differently.
#pragma once

#include <QString>
#include <string>

namespace vexlor::gui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// "Label (*.a;*.b)|*.a;*.b|all files (*.*)|*.*||" becomes
// "Label (*.a *.b);;all files (*)": pairs of label and patterns, ended by an empty label.
QString QtFilter(const std::string& filter);

// Message texts use CR LF line ends.
QString MessageText(const std::string& text);

}  // namespace vexlor::gui
