// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setup tool's five windows, made in their fixed order and reachable program-wide by
// their instance names for as long as this object lives: Main_Form first (shown at once,
// so it is the application's main window), then Confirm_Write, Confirm_Read, Error_Popup
// and Success_Popup, hidden until a transfer shows them. Destroying it clears the names.
// Given a settings file, the main window opens it once the event loop runs, so the window
// is up before a box about a bad file comes.
// The main window talks to `line`; without one, to a serial component of the program's own on
// the working folder that asks before it gives up an open. waitScale multiplies every wait
// of the transfers (1 outside tests).

#include <QString>

#include <memory>

class SerialLine;
class TQCCom32;
class TMain_Form;
class TConfirm_Write;
class TConfirm_Read;
class TError_Popup;
class TSuccess_Popup;

class SetupProgram
{
public:
    explicit SetupProgram(const QString &settingsFile = QString(), SerialLine *line = nullptr,
                          double waitScale = 1.0);
    ~SetupProgram();
    SetupProgram(const SetupProgram &) = delete;
    SetupProgram &operator=(const SetupProgram &) = delete;

private:
    std::unique_ptr<TQCCom32> m_ownComponent;
    std::unique_ptr<SerialLine> m_ownLine;
    std::unique_ptr<TMain_Form> m_mainForm;
    std::unique_ptr<TConfirm_Write> m_confirmWrite;
    std::unique_ptr<TConfirm_Read> m_confirmRead;
    std::unique_ptr<TError_Popup> m_errorPopup;
    std::unique_ptr<TSuccess_Popup> m_successPopup;
};
