// The "(C)Information" box: program icon, title line, rights notice, version, the
// program directory in use, OK.
#pragma once

#include <QDialog>
#include <string>

namespace vexlor::gui {

constexpr const char* kAboutTitle = "(C)Information";
constexpr const char* kAboutProductLine = "vexlor - Microcontroller with Flash Memory Programmer";
constexpr const char* kAboutRightsLine =
    "Copyright (C) the vexlor developers. All rights reserved.";

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  AboutDialog(const std::string& versionText, const std::string& programDir, QWidget* parent);
};

}  // namespace vexlor::gui
