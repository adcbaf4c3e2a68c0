// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote_watch.h"

namespace {

// Turns a remote station's signals into a line the window can poll and into short texts about it.
// Connection and availability each set a flag, and update() marks the line present only while both
// are true; a status goes into the line and into m_status. The texts are built on request from the
// address, the flags and that last status.
constexpr qsizetype kLongestName = 16;

} // namespace

RemoteWatch::RemoteWatch(const RemoteAddress &address, const MqttSettings &login, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_station(address, login)
{
    connect(&m_station, &RemoteStation::connectionChanged, this, [this](bool connected) {
        // After a reconnect the line stays absent until a new availability message comes, since
        // the loss cleared m_online.
        m_connected = connected;
        // What the broker said before it went away may no longer hold.
        if (!connected)
            m_online = false;
        update();
    });
    connect(&m_station, &RemoteStation::availabilityChanged, this, [this](bool online) {
        m_online = online;
        update();
    });
    connect(&m_station, &RemoteStation::statusChanged, this, [this](const StationStatus &status) {
        // Kept through an outage; linkText() therefore tests the two flags before it looks at the
        // link in it.
        m_status = status;
        m_line.setStatus(status);
    });
    connect(&m_station, &RemoteStation::eventReceived, this, [this](const MonitorEvent &event) {
        if (SeenOnlyAtTheStation(event.kind))
            emit stationEvent(event);
    });
    connect(&m_station, &RemoteStation::problem, this, &RemoteWatch::problem);
}

bool RemoteWatch::SeenOnlyAtTheStation(MonitorEvent::Kind kind)
{
    using Kind = MonitorEvent::Kind;
    switch (kind) {
    case Kind::BadReport:
    case Kind::PortError:
    case Kind::PortLent:
    case Kind::PortReturned:
        return true;
    case Kind::Started:
    case Kind::Ended:
    case Kind::LinkOk:
    case Kind::LinkFail:
    case Kind::Armed:
    case Kind::Disarmed:
    case Kind::TxBegan:
    case Kind::TxEnded:
    case Kind::FaultRaised:
    case Kind::FaultCleared:
    case Kind::TimeoutAlarm:
        break;
    }
    return false;
}

void RemoteWatch::update()
{
    m_line.setPresent(m_connected && m_online);
}

QString RemoteWatch::name() const
{
    QString name = m_address.topic;
    if (name.startsWith(QLatin1String("zentrova/")))
        name = name.mid(9);
    // A name of 20 characters becomes the ellipsis and its last 15, 16 in all; the end is kept.
    if (name.size() > kLongestName)
        name = QChar(0x2026) + name.right(kLongestName - 1);
    return name;
}

QString RemoteWatch::linkText(bool linkOk) const
{
    // The order of the tests matters: a station that is online but has sent no status yet still
    // reads OFFLINE, and LENT is reached only with a status at hand.
    QString state;
    // Start-up shows the link as up before the first poll; a station not there is not.
    if (linkOk && m_line.answers())
        state = QStringLiteral("LINK:OK");
    else if (!m_connected || !m_online || !m_status)
        state = QStringLiteral("OFFLINE");
    else if (m_status->link == StationStatus::Link::Lent)
        state = QStringLiteral("LENT");
    else
        state = QStringLiteral("LINK:FAIL");
    return name() + QStringLiteral("   ") + state;
}

QString RemoteWatch::description() const
{
    // Both values go into one arg() call, so a "%2" inside the topic is not taken for a
    // placeholder.
    return QStringLiteral("%1 on %2").arg(m_address.topic, m_address.broker.url());
}
