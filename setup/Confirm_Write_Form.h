// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TConfirm_Write (Confirm_Write): asks before a write overwrites the box's settings, and
// runs the write.
//
// Responsibilities:
//  - NO and the close box hide the dialog and give the main window back, nothing else;
//  - YES hides the dialog and says so: the main window runs the write
//    (TMain_Form::RunWrite) and stays disabled until the result dialog shown at the end is
//    dismissed.

#include "dialog_frame.h"

class QLabel;
class QPushButton;

class TConfirm_Write : public DialogFrame
{
    Q_OBJECT
public:
    explicit TConfirm_Write(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QPushButton *Save_YES_but;
    QPushButton *Save_NO_But;

    void Save_YES_butClick();
    void Save_NO_ButClick();
    void Confirm_Write_Close();

signals:
    void writeConfirmed();

protected:
    void onCloseBox() override { Confirm_Write_Close(); }
};

extern TConfirm_Write *Confirm_Write;
