// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EarlyClickGuard: a button that only a click aimed at it can press.
//
// A dialog that opens under the pointer catches the second click of a double-click meant
// for the control that opened it. A guarded button ignores every mouse press that comes
// before the user could have seen it: within the double-click interval of its first paint
// after its window shows (of the showing itself while it is not painted yet). Keys (Enter, Space on
// the focused button) and any later click work as ever; each showing of the window starts anew.

#include <QElapsedTimer>
#include <QObject>

class QAbstractButton;

class EarlyClickGuard : public QObject
{
public:
    // Guards `button` for as long as it lives (the guard is its child).
    static void protect(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EarlyClickGuard(QAbstractButton *button);
    bool pressTooEarly() const;

    QAbstractButton *m_button;
    QElapsedTimer m_shown; // since the latest showing, or since its first paint after it
    bool m_painted = false;
};
