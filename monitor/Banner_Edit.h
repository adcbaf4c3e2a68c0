#pragma once
// Banner Edit: the user's banner line for the top of the main window.
//
// Responsibilities: show the current Banner_Text when opened; OK takes the text exactly as
// typed (blanks, markup characters and all) and shows it on the banner label at once; Cancel,
// Escape and the close box leave the banner as it was. Every way out gives the main window
// back.

#include "dialog_flow.h"

class QLineEdit;
class QPushButton;

class TBanner_Form : public TMonitorDialog
{
    Q_OBJECT
public:
    explicit TBanner_Form(QWidget *parent = nullptr);

    QLineEdit *Edit1;
    QPushButton *Banner_OK_Butt;
    QPushButton *Banner_Cancel_Butt;

    void Banner_Form_OnShow();
    void Banner_OK_ButtClick();
    void Banner_Cancel_ButtClick();
    void Banner_CloseQuery();

protected:
    void onShown() override { Banner_Form_OnShow(); }
    void onCloseBox() override { Banner_CloseQuery(); }
    // Escape: the same as Cancel.
    void onEscape() override { Banner_Cancel_ButtClick(); }
};

extern TBanner_Form *Banner_Form;
