/*
 * Passes each call of the PollPort interface straight to the TQCCom32 given at construction,
 * adding no state, check or conversion. The component is held by reference, so it must outlive
 * this object.
 */
#include "poll_port.h"

#include "qccom32.h"

int QCCom32PollPort::Port() const
{
    return m_com.Port();
}

void QCCom32PollPort::setPort(int port)
{
    m_com.setPort(port);
}

void QCCom32PollPort::setBaud(int baud)
{
    m_com.setBaud(baud);
}

bool QCCom32PollPort::Open()
{
    return m_com.Open();
}

void QCCom32PollPort::Close()
{
    m_com.Close();
}

bool QCCom32PollPort::Opened() const
{
    return m_com.Opened();
}

int QCCom32PollPort::InCount() const
{
    return m_com.InCount();
}

QByteArray QCCom32PollPort::Receive()
{
    return m_com.Receive();
}

void QCCom32PollPort::Purge()
{
    m_com.Purge();
}

qint64 QCCom32PollPort::Send(const QByteArray &text)
{
    return m_com.Send(text);
}

// Overridden because the base class would fall back to Open().
bool QCCom32PollPort::OpenQuietly()
{
    return m_com.OpenQuietly();
}

bool QCCom32PollPort::HungUp() const
{
    return m_com.HungUp();
}
