// SPDX-License-Identifier: GPL-3.0-or-later
#include "early_click_guard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

void EarlyClickGuard::protect(QAbstractButton *button)
{
    if (button)
        new EarlyClickGuard(button);
}

EarlyClickGuard::EarlyClickGuard(QAbstractButton *button)
    : QObject(button)
    , m_button(button)
{
    button->installEventFilter(this);
}

bool EarlyClickGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_button)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // A button left pressed at the last hiding must not finish that click now.
        m_button->setDown(false);
        m_shown.start();
        m_painted = false;
        break;
    case QEvent::Paint:
        // The user can see it from here on; a window mapped late gets its full interval.
        if (!m_painted) {
            m_shown.start();
            m_painted = true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (pressTooEarly()) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

bool EarlyClickGuard::pressTooEarly() const
{
    // Never shown: it cannot have been seen. Shown but not yet painted, the interval runs
    // from the showing, so a window that is never painted cannot leave the button dead.
    if (!m_shown.isValid())
        return true;
    return m_shown.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}
