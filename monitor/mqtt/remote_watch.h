// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RemoteWatch: what a window on a remote station needs in place of a serial port: the remote
// station on the broker (remote_station.h) feeding a line that answers the window's poll
// (remote_line.h), and the words panel 0 and the caption use for it.
//
// Responsibilities:
//  - the line answers while the broker is reached, the station says it is online and its
//    link is OK; otherwise it falls silent, and the window's poll grays the lamps;
//  - panel 0 names the station and says how it is: "shack/COM1   LINK:OK", "... OFFLINE"
//    (offline, or the broker out of reach), "... LINK:FAIL" (online, its box silent),
//    "... LENT" (the setup tool has its port);
//  - the station's own events that its status cannot show (a bad report, a port error, the
//    port lent and returned) come out as stationEvent(), for the window's log and
//    notifications; what the status shows, the window's own poll finds and logs itself;
//  - the broker's trouble comes out once per outage as problem(), as the publisher's does.

#include "mqtt_settings.h"
#include "remote_line.h"
#include "remote_station.h"

#include <QObject>
#include <QString>

#include <optional>

class RemoteWatch : public QObject
{
    Q_OBJECT
public:
    // login: the user name, password file and CA file of the station folder's Dulcavel.ini.
    RemoteWatch(const RemoteAddress &address, const MqttSettings &login, QObject *parent = nullptr);

    RemoteLine &line() { return m_line; }
    RemoteStation &station() { return m_station; }
    const RemoteAddress &address() const { return m_address; }

    // The station in a few characters: the base topic without a leading "zentrova/",
    // its last 16 characters at most.
    QString name() const;
    // Panel 0: the link as the window's poll sees it, with what is known of why.
    QString linkText(bool linkOk) const;
    // "zentrova/shack/COM1 on mqtt://broker.lan:1883", for the caption.
    QString description() const;

    // An event of `kind` cannot be told from the station's status: only its B/event says it.
    static bool SeenOnlyAtTheStation(MonitorEvent::Kind kind);

signals:
    void problem(const QString &line);
    void stationEvent(const MonitorEvent &event);

private:
    void update();

    RemoteAddress m_address;
    RemoteLine m_line;
    RemoteStation m_station;
    bool m_connected = false;
    bool m_online = false;
    std::optional<StationStatus> m_status;
};
