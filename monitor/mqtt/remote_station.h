// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RemoteStation: a station watched through the broker it publishes to, for a window that
// shows a station from anywhere (payloads: mqtt_payloads.h).
//
// Responsibilities:
//  - subscribe to B/status, B/availability and B/event and say what each brings as plain
//    values: a status, an event, the station online or offline;
//  - read strictly: a payload that is not what the publisher sends is passed over, with one
//    line on stderr the first time;
//  - say when the broker cannot be had, in one line per outage (mqtt_session.h), and when
//    it is back; send nothing but its subscriptions.
// Everything network runs on a thread of its own; the signals come on the owner's thread.

#include "monitor_event.h"
#include "mqtt_settings.h"
#include "station_status.h"

#include <QObject>
#include <QString>

#include <memory>

class RemoteStation : public QObject
{
    Q_OBJECT
public:
    // address: the broker and base topic; login: user name, password file and CA file
    // (broker and topic in it are not used). Starts connecting at once.
    RemoteStation(const RemoteAddress &address, const MqttSettings &login,
                  QObject *parent = nullptr);
    ~RemoteStation() override;

    const RemoteAddress &address() const { return m_address; }

signals:
    void statusChanged(const StationStatus &status);
    void eventReceived(const MonitorEvent &event);
    void availabilityChanged(bool online);
    // The broker cannot be had: "MQTT broker mqtt://host:1883: Connection refused".
    void problem(const QString &line);
    void connectionChanged(bool connected);

private:
    class Session;
    std::shared_ptr<Session> m_session;
    RemoteAddress m_address;
};
