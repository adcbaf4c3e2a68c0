// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TConfirm_Read (Confirm_Read): asks before a read overwrites the window's settings, and
// runs the read.
//
// Responsibilities:
//  - NO and the close box hide the dialog and give the main window back, nothing else;
//  - YES hides the dialog and says so: the main window runs the read (TMain_Form::RunRead)
//    and stays disabled until the result dialog shown at the end is dismissed.

#include "dialog_frame.h"

class QLabel;
class QPushButton;

class TConfirm_Read : public DialogFrame
{
    Q_OBJECT
public:
    explicit TConfirm_Read(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label3;
    QLabel *Label2;
    QPushButton *Read_YES_but;
    QPushButton *Read_NO_but;

    void Read_YES_butClick();
    void Read_NO_butClick();
    void Confirm_Read_Close();

signals:
    void readConfirmed();

protected:
    void onCloseBox() override { Confirm_Read_Close(); }
};

extern TConfirm_Read *Confirm_Read;
