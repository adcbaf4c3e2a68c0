// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TSuccess_Popup (Success_Popup): the result dialog of a successful read or write.
// Shown by a transfer at its end with the main window still disabled. "Close Window" hides
// it, gives the main window back and says so (the window then empties its progress bar);
// the close box does the same but says nothing, so the bar stays where the transfer left it.

#include "dialog_frame.h"

class QLabel;
class QPushButton;

class TSuccess_Popup : public DialogFrame
{
    Q_OBJECT
public:
    explicit TSuccess_Popup(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QPushButton *Button1;

    void Button1Click();
    void Success_Popup_Close();

signals:
    void closeWindowClicked();

protected:
    void onCloseBox() override { Success_Popup_Close(); }
};

extern TSuccess_Popup *Success_Popup;
