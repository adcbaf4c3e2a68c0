// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Banner Edit: the user's banner line for the top of the main window.
//
// Responsibilities: show the banner given by ShowBanner when opened; OK hands back the text
// exactly as typed (blanks, markup characters and all) through bannerChosen; Cancel, Escape
// and the close box hand back nothing. Every way out gives the main window back.

#include "dialog_frame.h"

#include <QString>

class QLineEdit;
class QPushButton;

class TBanner_Form : public DialogFrame
{
    Q_OBJECT
public:
    explicit TBanner_Form(QWidget *parent = nullptr);

    QLineEdit *Edit1;
    QPushButton *Banner_OK_Butt;
    QPushButton *Banner_Cancel_Butt;

    // The banner in force, shown in the text box at the next showing.
    void ShowBanner(const QString &banner);

    void Banner_Form_OnShow();
    void Banner_OK_ButtClick();
    void Banner_Cancel_ButtClick();
    void Banner_CloseQuery();

signals:
    void bannerChosen(const QString &banner);

protected:
    void onShown() override { Banner_Form_OnShow(); }
    void onCloseBox() override { Banner_CloseQuery(); }
    // Escape: the same as Cancel.
    void onEscape() override { Banner_Cancel_ButtClick(); }

private:
    QString m_banner;
};

extern TBanner_Form *Banner_Form;
