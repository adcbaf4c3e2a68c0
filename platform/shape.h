// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TShape: a lamp drawn as a circle or a rounded square with an outline and a fill colour.
//
// Responsibilities: draw the figure as large as the shorter side of the widget and centred
// in it, outline one pixel wide; repaint when a colour changes; carry a description of its
// fill for assistive tools, so a lamp is not told by its colour alone.

#include <QColor>
#include <QWidget>

class TShape : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        Circle,
        RoundSquare
    };

    explicit TShape(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QColor penColor() const { return m_pen; }
    void setPenColor(const QColor &color);
    QColor brushColor() const { return m_brush; }
    // `description` names the fill in words ("green"); it becomes the accessible description.
    void setBrushColor(const QColor &color, const QString &description = QString());

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QColor m_pen = Qt::black;
    QColor m_brush = Qt::white;
    QString m_description;
};
