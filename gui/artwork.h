// The program icon and the product picture, drawn at run time so no image files have
// to travel with the executable.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace vexlor::gui {

// A chip with pins, in several sizes.
QIcon ProgramIcon();
// The icon drawn into a size x size square of p; small sizes drop the detail. The
// installed icon files are drawn with it too.
void PaintProgramIcon(QPainter& p, int size);
// The picture of the main window: the chip beside a flash memory and a serial line.
QPixmap ProductPicture(int width, int height);

}  // namespace vexlor::gui
