// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PromptingLine: a serial line that asks the user before it gives up an open, for the
// programs' windows. The line it wraps (TQCCom32) reports a failed open as a value and shows
// nothing, so the headless monitor and the command line link no widgets at all.
//
// Responsibilities:
//  - Open: try once; on failure ask with the component's warning (titled "Warning", the
//    line's failure text, Abort and Retry); Retry tries again, Abort gives up;
//  - Send and Receive on a closed line open it first the same way, asking likewise, and move
//    nothing when it stays closed;
//  - an Open reached again while its own warning is up (from a timer) returns false at once,
//    so no second box stacks on the first;
//  - OpenQuietly tries once without asking; every other call goes to the wrapped line.

#include "serial_line.h"

class MessageBoxes;

// Asks with the component's warning whether to try an open again; true for Retry.
bool AskRetryOpen(const QString &failureText, MessageBoxes *boxes = nullptr);

class PromptingLine final : public SerialLine
{
public:
    // boxes: nullptr means the application's boxes.
    explicit PromptingLine(SerialLine &line, MessageBoxes *boxes = nullptr);

    SerialLine &line() const { return m_line; }

    int Port() const override { return m_line.Port(); }
    void setPort(int port) override { m_line.setPort(port); }
    void setBaud(int baud) override { m_line.setBaud(baud); }
    bool Open() override;
    void Close() override { m_line.Close(); }
    bool Opened() const override { return m_line.Opened(); }
    int InCount() const override { return m_line.InCount(); }
    QByteArray Receive() override;
    void Purge() override { m_line.Purge(); }
    qint64 Send(const QByteArray &text) override;
    bool OpenQuietly() override { return m_line.OpenQuietly(); }
    bool HungUp() const override { return m_line.HungUp(); }
    QString LastError() const override { return m_line.LastError(); }
    QString OpenFailureText() const override { return m_line.OpenFailureText(); }
    int LastErrno() const override { return m_line.LastErrno(); }
    QString DevicePath() const override { return m_line.DevicePath(); }
    Take TakeExactly(int count) override { return m_line.TakeExactly(count); }
    QString FailureText() const override { return m_line.FailureText(); }
    int MsUntilSent() override { return m_line.MsUntilSent(); }

private:
    SerialLine &m_line;
    MessageBoxes *m_boxes;
    bool m_asking = false; // inside Open's warning box, whose event loop runs the timers
};
