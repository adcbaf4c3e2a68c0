// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SerialLine: the calls both programs make on their serial line, behind one small interface,
// so the monitor's poll and the setup tool's transfers run on the real component (TQCCom32),
// on a line that asks the user before giving up an open (PromptingLine), or on a line a test
// scripts call by call.
//
// Responsibilities: the contract TQCCom32 states for each call. Nothing here ever waits on
// the line: Receive gives what has arrived, InCount says how much. The programs only call
// Receive, Purge and Send on an open line, so a scripted one never has to open by itself.
// A line reports a failed open as a value (LastError, OpenFailureText) and shows nothing:
// whoever holds a window decides whether to ask the user.

#include <QByteArray>
#include <QString>

class SerialLine
{
public:
    virtual ~SerialLine() = default;

    virtual int Port() const = 0;
    virtual void setPort(int port) = 0;
    virtual void setBaud(int baud) = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Opened() const = 0;
    virtual int InCount() const = 0;
    virtual QByteArray Receive() = 0;
    virtual void Purge() = 0;
    virtual qint64 Send(const QByteArray &text) = 0;
    // One try to open that never asks the user, and whether the device has gone from under
    // the open line. A line without these never hangs up, and its every open is quiet.
    virtual bool OpenQuietly() { return Open(); }
    virtual bool HungUp() const { return false; }

    // Why the last open failed, in the system's words (empty after a good one).
    virtual QString LastError() const { return {}; }
    // The system's error number behind the last failed open (EBUSY: another program holds
    // the port), 0 when there is none, and the device that open was aimed at (empty when
    // none could be named): for finding the program that holds it.
    virtual int LastErrno() const { return 0; }
    virtual QString DevicePath() const { return {}; }
    // "Error opening COM<n>: <reason>": what a warning about the last failed open says.
    virtual QString OpenFailureText() const
    {
        return QStringLiteral("Error opening COM%1: %2").arg(Port()).arg(LastError());
    }

    // What one look at the line finds.
    struct Take
    {
        QByteArray bytes; // taken off the line, only when exactly the count asked for waited
        bool taken = false;
        bool hungUp = false; // the device has gone: nothing moves on the line again
    };
    // The bytes waiting now when they are exactly `count`; anything else is left to the
    // caller's Purge (a line may take what it looked at). One look at the line a call, so a
    // poll that runs ten times a second costs the system as little as it can.
    virtual Take TakeExactly(int count)
    {
        if (HungUp())
            return {{}, false, true};
        if (InCount() != count)
            return {};
        return {Receive(), true, false};
    }

    // Why the line failed, in the system's words, once HungUp() says so; empty before.
    virtual QString FailureText() const { return {}; }
    // How long from now until what was sent has left the line (the driver's queue and the
    // bytes' own time on the wire), never longer than a close would wait for it. A line
    // that does not know says 0.
    virtual int MsUntilSent() { return 0; }
};
