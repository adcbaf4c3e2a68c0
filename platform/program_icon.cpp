// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_icon.h"

#include <QPainter>
#include <QSvgRenderer>

// Renders an SVG drawing into a square bitmap, which the pixmap and the multi-size icon are then
// built from.
QImage iconImage(const QString &drawing, int side)
{
    QSvgRenderer renderer(drawing);
    if (!renderer.isValid() || side <= 0)
        return QImage();
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, which would show wherever the drawing paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

QPixmap iconPixmap(const QString &drawing, int side)
{
    return QPixmap::fromImage(iconImage(drawing, side));
}

QIcon iconFromDrawing(const QString &drawing)
{
    QIcon icon;
    for (int side : kIconSizes)
        icon.addPixmap(iconPixmap(drawing, side));
    return icon;
}
