// SPDX-License-Identifier: GPL-3.0-or-later
#include "Confirm_Write_Form.h"

#include "early_click_guard.h"

#include <QLabel>
#include <QPushButton>

TConfirm_Write *Confirm_Write = nullptr;

TConfirm_Write::TConfirm_Write(QWidget *parent)
    : DialogFrame(parent)
{
    makeFixed(QStringLiteral("Confirm_Write"), QSize(334, 125));
    // The setup tool leaves the focus to the window system, as its flow always has.
    setFocusOwnerOnLeave(false);
    Label1 =
        addLabel("Label1", QStringLiteral("You are about to Overwrite the TR Sequencer settings."),
                 QRect(0, 20, 334, 16), Qt::AlignHCenter, true);
    Label2 = addLabel("Label2", QStringLiteral("Continue?"), QRect(0, 48, 334, 16),
                      Qt::AlignHCenter, true, Qt::black);
    Save_YES_but = addButton("Save_YES_but", QStringLiteral("YES"), QRect(85, 86, 72, 24));
    Save_NO_But = addButton("Save_NO_But", QStringLiteral("NO"), QRect(177, 86, 72, 24));
    Save_NO_But->setDefault(true);
    setTabOrder(Save_YES_but, Save_NO_But);
    // Enter on a fresh dialog answers NO: the box is not overwritten by a stray key press.
    setInitialFocus(Save_NO_But);
    // The dialog opens where the Write button was: the second click of a double-click on it
    // must not overwrite the box's settings.
    EarlyClickGuard::protect(Save_YES_but);

    connect(Save_YES_but, &QPushButton::clicked, this, &TConfirm_Write::Save_YES_butClick);
    connect(Save_NO_But, &QPushButton::clicked, this, &TConfirm_Write::Save_NO_ButClick);
}

void TConfirm_Write::Save_YES_butClick()
{
    // The main window stays disabled: the write gives it back through its result dialog.
    hide();
    emit writeConfirmed();
}

void TConfirm_Write::Save_NO_ButClick()
{
    leave();
}

void TConfirm_Write::Confirm_Write_Close()
{
    leave();
}
