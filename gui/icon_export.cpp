// vexlor-icons OUTDIR: the window's icon as a desktop looks for it, drawn by the same
// code: OUTDIR/hicolor/NxN/apps/vexlor.png at the usual sizes and
// OUTDIR/hicolor/scalable/apps/vexlor.svg. Run at build time; not installed.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "gui/artwork.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexlor-icons OUTDIR\n");
    return 2;
  }
  // Drawing needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");

  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString dir = out + QStringLiteral("%1x%1/apps").arg(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      vexlor::gui::PaintProgramIcon(p, size);
    }
    if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/vexlor.png"))) {
      std::fprintf(stderr, "vexlor-icons: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }

  // The scalable one keeps every detail of the large sizes.
  const QString dir = out + QStringLiteral("scalable/apps");
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "vexlor-icons: cannot write %s\n", qPrintable(dir));
    return 1;
  }
  constexpr int kSize = 128;
  QSvgGenerator svg;
  svg.setFileName(dir + QStringLiteral("/vexlor.svg"));
  svg.setSize(QSize(kSize, kSize));
  svg.setViewBox(QRect(0, 0, kSize, kSize));
  svg.setTitle(QStringLiteral("vexlor"));
  {
    QPainter p;
    if (!p.begin(&svg)) {
      std::fprintf(stderr, "vexlor-icons: cannot write %s\n", qPrintable(dir));
      return 1;
    }
    vexlor::gui::PaintProgramIcon(p, kSize);
  }
  return 0;
}
