// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialog_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

// Places a dialog at the position recorded by its last hide or, until a hide has been recorded, in
// the middle of the screen's available area.
void DialogPlacement::placeBeforeShow(QWidget *dialog)
{
    if (m_shownBefore) {
        dialog->move(m_lastPosition);
        return;
    }
    QScreen *screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    if (!dialog->windowHandle()) {
        // No window yet, so no frame to measure: the client area is centred.
        dialog->setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog->size(), area));
        return;
    }
    const QSize outer = dialog->frameGeometry().size();
    // For an area starting at 50 and 1000 wide, a frame 400 wide gets x = 50 + 300 = 350.
    dialog->move(area.x() + (area.width() - outer.width()) / 2,
                 area.y() + (area.height() - outer.height()) / 2);
}

void DialogPlacement::rememberOnHide(const QWidget *dialog)
{
    // pos() and move() both count the window frame, so the stored point can be passed back
    // unchanged.
    m_lastPosition = dialog->pos();
    m_shownBefore = true;
}
