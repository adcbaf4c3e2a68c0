#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void drawArrow(QPainter &p, int fromX, int toX, int y, const QColor &colour)
{
    const int head = 6;
    const int dir = toX > fromX ? 1 : -1;
    p.setPen(QPen(colour, 2));
    p.drawLine(fromX, y, toX - dir * head, y);
    QPainterPath tip;
    tip.moveTo(toX, y);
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
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side / 64.0;
    p.scale(s, s);
    p.setPen(QPen(QColor(0, 0, 80), 2));
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    // Six bars rising one after another, the way the outputs switch on the way to TX.
    const QColor colours[] = {QColor(0, 223, 0),   QColor(0, 223, 0),   QColor(255, 255, 0),
                              QColor(255, 128, 0), QColor(255, 128, 0), QColor(255, 0, 0)};
    for (int i = 0; i < 6; ++i) {
        const qreal h = 10 + i * 7;
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawRect(QRectF(8 + i * 8.5, 54 - h, 6, h));
    }
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(8, 56), QPointF(56, 56));
    return picture;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(ProgramPicture(side));
    return icon;
}
