// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TError_Popup (Error_Popup): the result dialog of a failed read or write.
// Shown by a transfer at its end with the main window still disabled; "Close Window" and
// the close box both hide it and give the main window back, changing nothing else.

#include "dialog_frame.h"

class QLabel;
class QPushButton;

class TError_Popup : public DialogFrame
{
    Q_OBJECT
public:
    explicit TError_Popup(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    QPushButton *Button1;

    void Button1Click();
    void Error_Popup_Close();

protected:
    void onCloseBox() override { Error_Popup_Close(); }
};

extern TError_Popup *Error_Popup;
