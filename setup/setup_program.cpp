// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup_program.h"

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "main_window.h"
#include "prompting_line.h"
#include "qccom32.h"

#include <QTimer>

// Builds the tool's windows around one serial line, publishes each through its global pointer,
// routes the confirmation dialogs' signals to the main window's transfers, and takes everything
// down in reverse order. A line passed in stays the caller's and must outlive this object; without
// one, the object creates and owns both a component and the line built on it. The main window has
// to exist before the loop that makes it the dialogs' owner and before the signals are connected
// to it.
SetupProgram::SetupProgram(const QString &settingsFile, SerialLine *line, double waitScale)
{
    if (!line) {
        m_ownComponent = std::make_unique<TQCCom32>();
        m_ownLine = std::make_unique<PromptingLine>(*m_ownComponent);
        line = m_ownLine.get();
    }
    m_mainForm = std::make_unique<TMain_Form>(*line, waitScale);
    Main_Form = m_mainForm.get();
    m_mainForm->show();

    m_confirmWrite = std::make_unique<TConfirm_Write>();
    Confirm_Write = m_confirmWrite.get();
    m_confirmRead = std::make_unique<TConfirm_Read>();
    Confirm_Read = m_confirmRead.get();
    m_errorPopup = std::make_unique<TError_Popup>();
    Error_Popup = m_errorPopup.get();
    m_successPopup = std::make_unique<TSuccess_Popup>();
    Success_Popup = m_successPopup.get();

    // Each dialog gives the main window back when it is left, and what the user chose there
    // reaches the window's own operation.
    for (DialogFrame *dialog : std::initializer_list<DialogFrame *>{Confirm_Write, Confirm_Read,
                                                                    Error_Popup, Success_Popup})
        dialog->setOwner(Main_Form);
    QObject::connect(Confirm_Read, &TConfirm_Read::readConfirmed, Main_Form, &TMain_Form::RunRead);
    QObject::connect(Confirm_Write, &TConfirm_Write::writeConfirmed, Main_Form,
                     &TMain_Form::RunWrite);
    QObject::connect(Success_Popup, &TSuccess_Popup::closeWindowClicked, Main_Form,
                     &TMain_Form::ResetProgressBar);

    // The window is the timer's context object, so if it is destroyed before the event loop runs,
    // the call is dropped and the captured pointer is never used.
    if (!settingsFile.isEmpty())
        QTimer::singleShot(0, m_mainForm.get(), [form = m_mainForm.get(), settingsFile] {
            form->OpenSettingsFile(settingsFile);
        });
}

SetupProgram::~SetupProgram()
{
    // The dialogs give the main window back, so it goes last.
    Success_Popup = nullptr;
    m_successPopup.reset();
    // The name is cleared before the window is deleted, so code running during the deletion reads
    // null, not a dangling pointer.
    Error_Popup = nullptr;
    m_errorPopup.reset();
    Confirm_Read = nullptr;
    m_confirmRead.reset();
    Confirm_Write = nullptr;
    m_confirmWrite.reset();
    Main_Form = nullptr;
    m_mainForm.reset();
    // Released only after the window that was given it, and before the component it was built on.
    m_ownLine.reset();
    m_ownComponent.reset();
}
