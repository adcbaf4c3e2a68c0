// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.h"

#include "program_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Draws the arrows between neighbouring outputs and renders the program's icon from its
// compiled-in drawing. ArrowPicture turns each pair of centres into two calls of drawArrow, whose
// direction follows from the order of the two x values.
void drawArrow(QPainter &p, int fromX, int toX, int y, const QColor &colour)
{
    const int head = 6;
    const int dir = toX > fromX ? 1 : -1;
    p.setPen(QPen(colour, 2));
    p.drawLine(fromX, y, toX - dir * head, y);
    QPainterPath tip;
    tip.moveTo(toX, y);
    // With head 6 the tip's base lies 8.4 behind the point, so it covers the line's end, 6 behind.
    tip.lineTo(toX - dir * head * 1.4, y - head * 0.8);
    tip.lineTo(toX - dir * head * 1.4, y + head * 0.8);
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(tip);
}

} // namespace

QPixmap ArrowPicture(QSize size, const QList<int> &centres, int gap, int txY, int rxY)
{
    QPixmap picture(size);
    // A new QPixmap holds undefined pixels until filled.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i + 1 < centres.size(); ++i) {
        const int left = centres.at(i) + gap;
        const int right = centres.at(i + 1) - gap;
        drawArrow(p, left, right, txY, QColor(255, 0, 0));
        drawArrow(p, right, left, rxY, QColor(0, 0, 255));
    }
    return picture;
}

QPixmap ProgramPicture(int side)
{
    return iconPixmap(kProgramDrawing, side);
}

QIcon ProgramIcon()
{
    return iconFromDrawing(kProgramDrawing);
}
