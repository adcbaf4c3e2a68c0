#pragma once
// The calls the monitor makes on its serial line, behind one small interface, so the poll
// can be driven tick by tick from a script as well as by the real component.
//
// Responsibilities: the same contract as TQCCom32 for each call; the monitor only ever calls
// Receive, Purge and Send while Opened() is true, so an implementation never has to open.

#include <QByteArray>

class TQCCom32;

class PollPort
{
public:
    virtual ~PollPort() = default;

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
    // A line without these never hangs up, and its every open is quiet.
    virtual bool OpenQuietly() { return Open(); }
    virtual bool HungUp() const { return false; }
};

// Forwards every call to a TQCCom32 it does not own.
class QCCom32PollPort final : public PollPort
{
public:
    explicit QCCom32PollPort(TQCCom32 &com)
        : m_com(com)
    {
    }

    int Port() const override;
    void setPort(int port) override;
    void setBaud(int baud) override;
    bool Open() override;
    void Close() override;
    bool Opened() const override;
    int InCount() const override;
    QByteArray Receive() override;
    void Purge() override;
    qint64 Send(const QByteArray &text) override;
    bool OpenQuietly() override;
    bool HungUp() const override;

private:
    TQCCom32 &m_com;
};
