#include "setup_program.h"

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "main_window.h"

SetupProgram::SetupProgram()
{
    m_mainForm = std::make_unique<TMain_Form>();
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
}

SetupProgram::~SetupProgram()
{
    // The dialogs reach the main window by name, so it goes last.
    Success_Popup = nullptr;
    m_successPopup.reset();
    Error_Popup = nullptr;
    m_errorPopup.reset();
    Confirm_Read = nullptr;
    m_confirmRead.reset();
    Confirm_Write = nullptr;
    m_confirmWrite.reset();
    Main_Form = nullptr;
    m_mainForm.reset();
}
