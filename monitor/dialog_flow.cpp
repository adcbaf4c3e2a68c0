// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialog_flow.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>

void TMonitorDialog::showOver(QWidget *owner)
{
    m_owner = owner;
    ShowDialogOver(owner, this);
}

void TMonitorDialog::leave()
{
    LeaveDialogTo(this, m_owner);
}

// A spontaneous show or hide comes from the window system (minimizing and restoring, say), not
// from the program: the dialog keeps its place and its show handler does not run again.
void TMonitorDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        m_placement.placeBeforeShow(this);
        onShown();
    }
    QDialog::showEvent(event);
}

void TMonitorDialog::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        m_placement.rememberOnHide(this);
    QDialog::hideEvent(event);
}

void TMonitorDialog::closeEvent(QCloseEvent *event)
{
    if (isVisible())
        onCloseBox();
    event->accept();
}

void TMonitorDialog::reject()
{
    onEscape();
}
