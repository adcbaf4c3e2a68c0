// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session bus of the test's own: a dbus-daemon started for the test, announced as the
// session bus (DBUS_SESSION_BUS_ADDRESS) to the test and to every program it starts, for
// as long as the object lives; the announcement the test found is put back at the end.
// Typical use, in initTestCase(): QVERIFY2(m_bus.start(), qPrintable(m_bus.error())).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QtGlobal>

class PrivateBus
{
public:
    PrivateBus()
        : m_previous(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
        , m_hadPrevious(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
    {
    }
    ~PrivateBus()
    {
        stop();
        if (m_hadPrevious)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previous);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000)) {
            m_error = QStringLiteral("dbus-daemon: ") + m_daemon.errorString();
            return false;
        }
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(10000)) {
                m_error = QStringLiteral("dbus-daemon printed no address: ") +
                          QString::fromLocal8Bit(m_daemon.readAllStandardError());
                return false;
            }
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        announce();
        return !m_address.isEmpty();
    }

    // Announces this bus again (after a test announced another, or none).
    void announce() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8()); }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }

    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QByteArray m_previous;
    bool m_hadPrevious;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
