// SPDX-License-Identifier: GPL-3.0-or-later
#include "shape.h"

#include <QPainter>

TShape::TShape(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
}

void TShape::setPenColor(const QColor &color)
{
    if (color == m_pen)
        return;
    m_pen = color;
    update();
}

void TShape::setBrushColor(const QColor &color, const QString &description)
{
    // Lamps are set ten times a second, mostly to what they already show: compare with our
    // own copy rather than asking the widget for its description each time.
    if (description != m_description) {
        m_description = description;
        setAccessibleDescription(description);
    }
    if (color == m_brush)
        return;
    m_brush = color;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    const int side = qMin(width(), height());
    // The outline is drawn on the pixel centres inside the square, so it is never clipped.
    const QRectF figure((width() - side) / 2 + 0.5, (height() - side) / 2 + 0.5, side - 1,
                        side - 1);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_pen, 1));
    painter.setBrush(m_brush);
    if (m_kind == Kind::Circle) {
        painter.drawEllipse(figure);
    } else {
        const qreal radius = side / 4.0;
        painter.drawRoundedRect(figure, radius, radius);
    }
}
