// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// COM Port Selection: which of COM1 to COM4 the monitor polls.
//
// Responsibilities: show the port given by ShowPort when opened (no item for a port outside 1
// to 4); OK hands back the chosen port (0 when none is chosen) through portChosen, even when
// it is the same port, and the window reopens the line on it; Cancel, Escape and the close
// box hand back nothing. Every way out gives the main window back. Beside the list it says
// what the chosen port stands for, and "Link Adapter…" links a plugged-in adapter as a COMn
// of the working folder, choosing that port when the list holds it.

#include "dialog_frame.h"

class LinkAdapterDialog;
class QLabel;
class TComboBox;
class QPushButton;

class TCOM_Port_Sel : public DialogFrame
{
    Q_OBJECT
public:
    // stationFolder: where the COMn entries it describes and links are.
    explicit TCOM_Port_Sel(const QString &stationFolder, QWidget *parent = nullptr);

    TComboBox *COMPort_ComboBox;
    QPushButton *COM_Port_Sel_OK_Butt;
    QPushButton *Button2;
    QLabel *PortDescription;
    QPushButton *LinkAdapterButton;

    // The port in use, shown in the list at the next showing.
    void ShowPort(int port);

    void COM_Port_Sel_Show();
    void COM_Port_Sel_OK_ButtClick();
    void COM_Port_Sel_Cancel_Butt_Click();
    void COM_Port_CloseQuery();
    void COMPort_ComboBoxChg();
    void LinkAdapterClick();
    void PortLinked(int port);

signals:
    void portChosen(int port);

protected:
    void onShown() override { COM_Port_Sel_Show(); }
    void onCloseBox() override { COM_Port_CloseQuery(); }
    void onEscape() override { COM_Port_Sel_Cancel_Butt_Click(); }

private:
    QString m_stationFolder;
    int m_port = 1;
    LinkAdapterDialog *m_linkAdapter = nullptr;
};

extern TCOM_Port_Sel *COM_Port_Sel;
