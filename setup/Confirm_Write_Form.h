#pragma once
// TConfirm_Write (Confirm_Write): asks before a write overwrites the box's settings, and
// runs the write.
//
// Responsibilities:
//  - NO and the close box hide the dialog and give the main window back, nothing else;
//  - YES sends the window's settings, ends the exchange, asks the box for what it now
//    holds and calls it a success only when that is, character for character, the image
//    sent; the window's settings never change. The main window stays disabled until the
//    result dialog shown at the end is dismissed.

#include "fixed_dialog.h"
#include "transfer_runner.h"

class QLabel;
class QPushButton;

class TConfirm_Write : public FixedDialog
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

    // True from YES until the result dialog is shown.
    bool transferRunning() const { return m_transfer.running(); }

signals:
    // After the result dialog has been shown; `success` says which one.
    void transferFinished(bool success);

protected:
    void closeBoxClicked() override { Confirm_Write_Close(); }

private:
    void advanceProgress();
    void finishWrite(const QByteArray &answer);

    int m_progressStep = kWriteProgressStep;
    QByteArray m_image; // what was sent, for the read-back comparison
    TransferRunner m_transfer;
};

extern TConfirm_Write *Confirm_Write;
