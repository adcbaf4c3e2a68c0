// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a dialog that is hidden and shown again, never recreated, appears: centred on its
// screen the first time, and after that where the user last left it (Qt would centre it
// again at every showing, and some window managers place a re-mapped window anew).
//
// Call placeBeforeShow() just before the dialog is shown and rememberOnHide() just before
// (or as) it is hidden by the program.

#include <QPoint>

class QWidget;

class DialogPlacement
{
public:
    void placeBeforeShow(QWidget *dialog);
    void rememberOnHide(const QWidget *dialog);

private:
    bool m_shownBefore = false;
    QPoint m_lastPosition;
};
