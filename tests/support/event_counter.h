// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the events of one type a widget is given, without taking them from it:
//     EventCounter paints(QEvent::Paint);
//     widget->installEventFilter(&paints);

#include <QEvent>
#include <QObject>

class EventCounter final : public QObject
{
public:
    explicit EventCounter(QEvent::Type type) : m_type(type) {}

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};
