// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PortHolder: the monitor's part in lending its port, in small, for tests of either side:
// it holds COM<port> of the working folder with the real serial component, polls the box
// with "M" CR LF every 100 ms while the port is open (when asked to), lends the port on
// request (closing it first) and opens it again when the lend ends.

#include "port_lend.h"
#include "qccom32.h"

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QTimer>

class PortHolder
{
public:
    // What the holder does when asked for its port.
    enum class Answer
    {
        Lend,   // closes the port, then says so
        Refuse, // says no
        Ignore, // says nothing (a monitor that is stuck)
    };

    explicit PortHolder(PortLendService &service, int port = 1)
        : m_service(service)
    {
        line.setPort(port);
        QObject::connect(&service, &PortLendService::lendRequested, &service, [this] {
            switch (answer) {
            case Answer::Lend:
                m_poll.stop();
                line.Close();
                m_service.portClosed();
                break;
            case Answer::Refuse:
                m_service.refuse(QStringLiteral("the station is transmitting"));
                break;
            case Answer::Ignore:
                break;
            }
        });
        QObject::connect(&service, &PortLendService::lendEnded, &service,
                         [this](PortLendService::EndReason why) {
                             ends << why;
                             line.OpenQuietly();
                             if (m_polling)
                                 m_poll.start();
                         });
        m_poll.setInterval(100);
        QObject::connect(&m_poll, &QTimer::timeout, &service, [this] {
            if (!line.Opened())
                return;
            line.Receive();
            line.Send("M\r\n");
        });
    }

    // Opens the port and, when `offer`, offers it on the bus (true once the name is held).
    bool hold(bool offer = true)
    {
        if (!line.OpenQuietly())
            return false;
        if (!offer)
            return true;
        QSignalSpy offered(&m_service, &PortLendService::offered);
        m_service.offer(line.DevicePath());
        return offered.wait(10000);
    }
    // The poll, from now on while the port is open.
    void startPolling()
    {
        m_polling = true;
        m_poll.start();
    }

    TQCCom32 line;
    Answer answer = Answer::Lend;
    QList<PortLendService::EndReason> ends;

private:
    PortLendService &m_service;
    QTimer m_poll;
    bool m_polling = false;
};
