#pragma once
// A PollPort for driving the monitor's poll tick by tick: the line holds exactly what the
// caller puts in `waiting`, and nothing answers unless `answer` is set. It counts the poll
// commands and the other texts sent, and logs the calls that change the line.

#include "poll_cycle.h"
#include "poll_port.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

class ScriptedPort final : public PollPort
{
public:
    QByteArray waiting;
    // "open", "close", "receive", "purge", "poll" or the text sent, in order, while
    // `logging` (off for a port that lives through a very long run).
    QStringList log;
    bool logging = true;
    bool openSucceeds = true;
    // When set, every poll command sent makes this text wait for the next tick.
    QByteArray answer;
    int polls = 0;
    int otherSends = 0;

    int Port() const override { return m_port; }
    void setPort(int port) override { m_port = port; }
    void setBaud(int) override {}
    bool Open() override
    {
        note(QStringLiteral("open"));
        m_opened = openSucceeds;
        return m_opened;
    }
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
        const bool poll = text == kPollCommand;
        note(poll ? QStringLiteral("poll") : QString::fromLatin1(text));
        if (poll) {
            ++polls;
            waiting += answer;
        } else {
            ++otherSends;
        }
        return text.size();
    }

private:
    void note(const QString &call)
    {
        if (logging)
            log << call;
    }

    int m_port = 1;
    bool m_opened = false;
};
