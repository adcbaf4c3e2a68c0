// zentrova-icon-render: renders one of our icon drawings as the PNG sizes of an icon theme.
//   zentrova-icon-render DRAWING.svg OUTPUT-DIR NAME SIZE...
// writes OUTPUT-DIR/<SIZE>x<SIZE>/apps/NAME.png for each size. A refused drawing fails the
// build, so the bitmaps never fall behind the drawing.

#include "svg_icon.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DRAWING.svg OUTPUT-DIR NAME SIZE...\n", argv[0]);
        return 2;
    }
    const QString drawingPath = QString::fromLocal8Bit(argv[1]);
    const QString outputDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);

    QFile drawing(drawingPath);
    if (!drawing.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(drawing.errorString()));
        return 1;
    }
    const QByteArray svg = drawing.readAll();

    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "%s: not a size\n", argv[i]);
            return 2;
        }
        const SvgIconResult result = renderSvgIcon(svg, size);
        if (result.image.isNull()) {
            std::fprintf(stderr, "%s:%s\n", argv[1], qPrintable(result.error));
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outputDir).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
        if (!QDir().mkpath(dir) || !result.image.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot be written\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
