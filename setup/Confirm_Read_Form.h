#pragma once
// TConfirm_Read (Confirm_Read): asks before a read overwrites the window's settings, and
// runs the read.
//
// Responsibilities:
//  - NO and the close box hide the dialog and give the main window back, nothing else;
//  - YES runs the read on the main window's port: request the settings, give the box its
//    time, take the answer, and load it only when it is valid and decodes; the main window
//    stays disabled until the result dialog shown at the end is dismissed.

#include "fixed_dialog.h"
#include "transfer_runner.h"

class QLabel;
class QPushButton;

class TConfirm_Read : public FixedDialog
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

    // True from YES until the result dialog is shown.
    bool transferRunning() const { return m_transfer.running(); }

signals:
    // After the result dialog has been shown; `success` says which one.
    void transferFinished(bool success);

protected:
    void closeBoxClicked() override { Confirm_Read_Close(); }

private:
    void advanceProgress();
    void finishRead(const QByteArray &answer);

    int m_progressStep = kReadProgressStep;
    TransferRunner m_transfer;
};

extern TConfirm_Read *Confirm_Read;
