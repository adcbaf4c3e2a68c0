// SPDX-License-Identifier: GPL-3.0-or-later
#include "Confirm_Read_Form.h"

#include "early_click_guard.h"

#include <QLabel>
#include <QPushButton>

TConfirm_Read *Confirm_Read = nullptr;

TConfirm_Read::TConfirm_Read(QWidget *parent)
    : DialogFrame(parent)
{
    makeFixed(QStringLiteral("Confirm_Read"), QSize(337, 124));
    // The setup tool leaves the focus to the window system, as its flow always has.
    setFocusOwnerOnLeave(false);
    Label1 = addLabel("Label1", QStringLiteral("You are about to Overwrite this Program's current"),
                      QRect(0, 14, 337, 16), Qt::AlignHCenter, true);
    Label3 = addLabel("Label3", QStringLiteral("settings with the TR Sequencer settings."),
                      QRect(0, 32, 337, 16), Qt::AlignHCenter, true);
    Label2 = addLabel("Label2", QStringLiteral("Continue?"), QRect(0, 56, 337, 16),
                      Qt::AlignHCenter, true, Qt::black);
    Read_YES_but = addButton("Read_YES_but", QStringLiteral("YES"), QRect(86, 86, 72, 24));
    Read_NO_but = addButton("Read_NO_but", QStringLiteral("NO"), QRect(179, 86, 72, 24));
    Read_NO_but->setDefault(true);
    setTabOrder(Read_YES_but, Read_NO_but);
    // Enter on a fresh dialog answers NO: nothing is overwritten by a stray key press.
    setInitialFocus(Read_NO_but);
    // The dialog opens where the Read button was: the second click of a double-click on it
    // must not answer for the user.
    EarlyClickGuard::protect(Read_YES_but);

    connect(Read_YES_but, &QPushButton::clicked, this, &TConfirm_Read::Read_YES_butClick);
    connect(Read_NO_but, &QPushButton::clicked, this, &TConfirm_Read::Read_NO_butClick);
}

void TConfirm_Read::Read_YES_butClick()
{
    // The main window stays disabled: the read gives it back through its result dialog.
    hide();
    emit readConfirmed();
}

void TConfirm_Read::Read_NO_butClick()
{
    leave();
}

void TConfirm_Read::Confirm_Read_Close()
{
    leave();
}
