// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SerialLine: the calls both programs make on their serial line, behind one small interface,
// so the monitor's poll and the setup tool's transfers run on the real component (TQCCom32)
// or on a line a test scripts call by call.
//
// Responsibilities: the contract TQCCom32 states for each call. Nothing here ever waits on
// the line: Receive gives what has arrived, InCount says how much. The programs only call
// Receive, Purge and Send on an open line, so a scripted one never has to open by itself.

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
    // One try to open with no warning box, and whether the device has gone from under the
    // open line. A line without these never hangs up, and its every open is quiet.
    virtual bool OpenQuietly() { return Open(); }
    virtual bool HungUp() const { return false; }
    // Why the line failed, in the system's words, once HungUp() says so; empty before.
    virtual QString FailureText() const { return {}; }
    // How long from now until what was sent has left the line (the driver's queue and the
    // bytes' own time on the wire), never longer than a close would wait for it. A line
    // that does not know says 0.
    virtual int MsUntilSent() { return 0; }
};
