// SPDX-License-Identifier: GPL-3.0-or-later
// zentrova-icon-render: paints one of our icon drawings as the PNG sizes of an icon theme.
//   zentrova-icon-render DRAWING.svg OUTPUT-DIR NAME
// writes OUTPUT-DIR/<SIZE>x<SIZE>/apps/NAME.png for each size the window icon carries, with
// the programs' own painter, so the menu shows what the window shows. A drawing that does
// not render fails the build.

#include "program_icon.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DRAWING.svg OUTPUT-DIR NAME\n", argv[0]);
        return 2;
    }
    const QString drawing = QString::fromLocal8Bit(argv[1]);
    const QString outputDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);

    for (int side : kIconSizes) {
        const QImage image = iconImage(drawing, side);
        if (image.isNull()) {
            std::fprintf(stderr, "%s: not a drawing Qt's SVG module can paint\n", argv[1]);
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outputDir).arg(side);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
        if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot be written\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
