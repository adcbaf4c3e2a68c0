// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few message boxes the programs show, reached through one replaceable object so
// that tests can answer them without a screen and count what was shown.
//
// Responsibilities:
//  - the serial component's Abort/Retry warning (titled "Warning");
//  - a stop box with an OK button that waits for the user (start-up and shutdown errors);
//  - a stop box with an OK button that returns at once and stays modal until dismissed
//    (errors raised inside a timer tick, which must not hold the tick up);
//  - a plain OK box (the setup tool's "This is not hexadecimal number");
//  - a stop box after a failed save that lets the user quit without saving or stay.
// Every text is shown as plain text: what comes from a file or the line is never markup.

#include <QString>

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    enum class WarningAnswer
    {
        Abort,
        Retry
    };
    virtual WarningAnswer warningAbortRetry(const QString &title, const QString &text) = 0;
    virtual void stopWait(const QString &title, const QString &text) = 0;
    // Returns true when a box was opened, false when one from an earlier call is still up
    // (so a stream of errors never piles one modal box on another).
    virtual bool stopNoWait(const QString &title, const QString &text) = 0;
    virtual void information(const QString &title, const QString &text) = 0;

    enum class SaveFailedAnswer
    {
        QuitWithoutSaving,
        Stay
    };
    // Waits for the user: "Quit without saving" or "Stay", which is the default and what
    // Escape and the close box give, so nothing is lost by a stray key.
    virtual SaveFailedAnswer saveFailed(const QString &title, const QString &text) = 0;
};

// The boxes every window uses. Defaults to real QMessageBox dialogs; tests install their own.
MessageBoxes &messageBoxes();
// Installs boxes (not owned); nullptr puts the real dialogs back.
void setMessageBoxes(MessageBoxes *boxes);
