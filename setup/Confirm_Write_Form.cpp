#include "Confirm_Write_Form.h"

#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "early_click_guard.h"
#include "main_window.h"
#include "result_colours.h"
#include "settings_image.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TConfirm_Write *Confirm_Write = nullptr;

TConfirm_Write::TConfirm_Write(QWidget *parent)
    : FixedDialog(QStringLiteral("Confirm_Write"), QSize(334, 125), parent)
{
    Label1 =
        addLabel("Label1", QStringLiteral("You are about to Overwrite the TR Sequencer settings."),
                 QRect(0, 20, 334, 16), Qt::AlignHCenter, true);
    Label2 = addLabel("Label2", QStringLiteral("Continue?"), QRect(0, 48, 334, 16),
                      Qt::AlignHCenter, true, Qt::black);
    Save_YES_but = addButton("Save_YES_but", QStringLiteral("YES"), QRect(85, 86, 72, 24));
    Save_NO_But = addButton("Save_NO_But", QStringLiteral("NO"), QRect(177, 86, 72, 24));
    Save_NO_But->setDefault(true);
    setTabOrder(Save_YES_but, Save_NO_But);
    // Enter on a fresh dialog answers NO: the box is not overwritten by a stray key press.
    setInitialFocus(Save_NO_But);
    // The dialog opens where the Write button was: the second click of a double-click on it
    // must not overwrite the box's settings.
    EarlyClickGuard::protect(Save_YES_but);

    connect(Save_YES_but, &QPushButton::clicked, this, &TConfirm_Write::Save_YES_butClick);
    connect(Save_NO_But, &QPushButton::clicked, this, &TConfirm_Write::Save_NO_ButClick);
}

void TConfirm_Write::Save_YES_butClick()
{
    if (m_transfer.running() || !Main_Form)
        return;
    m_progressStep = kWriteProgressStep;
    Main_Form->setResultField(QString::fromLatin1(kWriteInProgressText), clYellow);
    hide();
    Main_Form->repaint();
    Main_Form->setEnabled(false);
    advanceProgress();
    m_image = EncodeSettingsImage(Main_Form->ReadSettingsFromWindow());
    const QByteArray command = BuildWriteCommand(m_image);
    m_transfer.start(
        WriteScript(command), Main_Form->QCCom321, [this] { advanceProgress(); },
        [this](const QByteArray &answer) { finishWrite(answer); });
}

void TConfirm_Write::Save_NO_ButClick()
{
    leaveToMainWindow();
}

void TConfirm_Write::Confirm_Write_Close()
{
    leaveToMainWindow();
}

void TConfirm_Write::advanceProgress()
{
    Main_Form->StepProgressBar(m_progressStep);
}

void TConfirm_Write::finishWrite(const QByteArray &answer)
{
    const bool success = WriteSucceeded(answer, m_image);
    if (success) {
        Main_Form->Label10->setText(ReadBackVersion(answer));
        Success_Popup->show();
        Main_Form->setResultField(QString::fromLatin1(kSuccessText), clLime);
    } else {
        Error_Popup->show();
        Main_Form->setResultField(QString::fromLatin1(kFailureText), clRed);
        Main_Form->Label10->setText(QString::fromLatin1(kUnknownVersionText));
    }
    Main_Form->ProgressBar1->setValue(Main_Form->ProgressBar1->maximum());
    emit transferFinished(success);
}
