// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A SerialLine that holds exactly what the caller puts in `waiting`, for driving the
// monitor's poll tick by tick and the setup tool's transfers step by step. Nothing answers
// unless told: `answer` after each poll command, `replies` after the other texts. It counts
// the poll commands and the other texts sent, and logs the calls that change the line.

#include "serial_line.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

class ScriptedPort final : public SerialLine
{
public:
    // The monitor's poll command, as it goes on the wire.
    static inline const QByteArray kPoll = QByteArrayLiteral("M\r\n");

    QByteArray waiting;
    // "open", "close", "receive", "purge", "poll" or the text sent, in order, while
    // `logging` (off for a port that lives through a very long run).
    QStringList log;
    // The same calls with when each came, in milliseconds since the port was made.
    struct Call
    {
        QString what;
        qint64 atMs = 0;
    };
    QList<Call> timeline;
    bool logging = true;
    bool openSucceeds = true;
    // What a refused open gives as its reason.
    QString openError = QStringLiteral("scripted refusal");
    // When set, every poll command sent makes this text wait for the next tick.
    QByteArray answer;
    // Every other text sent that is a key here makes its value wait on the line.
    QMap<QByteArray, QByteArray> replies;
    int polls = 0;
    int otherSends = 0;
    // The line hangs up once this text has been sent (never when empty), giving `failure`;
    // set by hand, it hangs up at once. An open line with it set has hung up.
    QByteArray hangUpAfter;
    bool hungUp = false;
    QString failure = QStringLiteral("COM-test: Input/output error");
    // What MsUntilSent says: the time the bytes sent would still take on a real wire.
    int sendingMs = 0;

    ScriptedPort() { m_clock.start(); }

    int Port() const override { return m_port; }
    void setPort(int port) override { m_port = port; }
    void setBaud(int) override {}
    bool Open() override
    {
        note(QStringLiteral("open"));
        m_opened = openSucceeds;
        m_lastError = m_opened ? QString() : openError;
        return m_opened;
    }
    QString LastError() const override { return m_lastError; }
    void Close() override
    {
        note(QStringLiteral("close"));
        m_opened = false;
    }
    bool Opened() const override { return m_opened; }
    int InCount() const override { return m_opened ? int(waiting.size()) : 0; }
    QByteArray Receive() override
    {
        note(QStringLiteral("receive"));
        return std::exchange(waiting, QByteArray());
    }
    void Purge() override
    {
        note(QStringLiteral("purge"));
        waiting.clear();
    }
    qint64 Send(const QByteArray &text) override
    {
        const bool poll = text == kPoll;
        note(poll ? QStringLiteral("poll") : QString::fromLatin1(text));
        if (poll) {
            ++polls;
            waiting += answer;
        } else {
            ++otherSends;
            waiting += replies.value(text);
        }
        if (!hangUpAfter.isEmpty() && text == hangUpAfter)
            hungUp = true;
        return text.size();
    }
    bool HungUp() const override { return m_opened && hungUp; }
    QString FailureText() const override { return hungUp ? failure : QString(); }
    int MsUntilSent() override { return sendingMs; }

private:
    void note(const QString &call)
    {
        if (!logging)
            return;
        log << call;
        timeline << Call{call, m_clock.elapsed()};
    }

    QElapsedTimer m_clock;
    int m_port = 1;
    bool m_opened = false;
    QString m_lastError;
};
