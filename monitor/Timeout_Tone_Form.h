// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Timeout Tone: whether the monitor sounds its own alarm after a chosen time in TX.
//
// Responsibilities: show the options given by ShowOptions when opened; every change is handed
// back at once (there is no cancel); the delay list is usable exactly while the box is
// checked, and unchecking keeps the chosen delay. Choosing the item from code is not a
// change: only the user's choice gives a new delay index.

#include "dialog_frame.h"

#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class TComboBox;

class TTimeout_Form : public DialogFrame
{
    Q_OBJECT
public:
    explicit TTimeout_Form(QWidget *parent = nullptr);

    // The delay list, shortest first; an item's position is Timeout_Delay_Index.
    static QStringList DelayTexts();

    QLabel *Label1;
    QCheckBox *Timeout_CheckBox;
    QLabel *Label2;
    TComboBox *Timeout_ComboBox;
    QLabel *Label3;
    QPushButton *Button1;

    // Puts the check box and the delay list to the given options (the menu command's first
    // two steps, done again when the dialog shows).
    void ShowOptions(bool timeoutTone, int delayIndex);

    void Timeout_form_OnShow();
    void Enable_Timeout_Click();
    void Timeout_Delay_ComboBox_OnChange();
    void Button1Click();
    void Timeout_Form_CloseQuery();

signals:
    void timeoutToneChanged(bool on);
    void timeoutDelayChanged(int delayIndex);

protected:
    void onShown() override { Timeout_form_OnShow(); }
    void onCloseBox() override { Timeout_Form_CloseQuery(); }
    void onEscape() override { Button1Click(); }

private:
    bool m_timeoutTone = false;
    int m_delayIndex = -1;
};

extern TTimeout_Form *Timeout_Form;
