// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MqttPublisher: the station under its base topic B on an MQTT broker, for dashboards and
// remote windows (payloads: mqtt_payloads.h).
//
// Responsibilities:
//  - "online" retained on B/availability once connected, "offline" as the will the broker
//    sends when the connection is lost, and published at a clean end;
//  - the status retained (QoS 1) on B/status at each change and on every (re)connection;
//    each event (QoS 1, not retained) on B/event, in the order made; with HomeAssistant, the
//    discovery configurations (home_assistant.h) retained on every connection;
//  - events made while the broker is away wait, at most `mostQueued` of them (the oldest go
//    first, with one line saying how many), and go out in order once it is back, the status
//    after them;
//  - subscribe to nothing: nothing on the broker can make the monitor do anything.
// The calls never wait: they leave the value for the publisher's own thread, which alone
// talks to the network (mqtt_session.h). Trouble comes back as one line for the user
// through problem(), and on stderr.

#include "monitor_event.h"
#include "mqtt_settings.h"
#include "station_status.h"

#include <QObject>
#include <QString>

#include <memory>

class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMostQueued = 10000;
    // How long a clean end waits for the broker to take "offline".
    static constexpr int kEndWaitMs = 1000;

    // Starts connecting at once.
    explicit MqttPublisher(const MqttSettings &settings, QObject *parent = nullptr,
                           int mostQueued = kMostQueued);
    // Ends as stop() does, when it has not been called.
    ~MqttPublisher() override;

    QString baseTopic() const { return m_baseTopic; }

    // The status now on show; its time is the time of the call.
    void publishStatus(const StationStatus &status);
    void publishEvent(const MonitorEvent &event);

    // Sends what waits and "offline", waits up to waitMs for the broker to take them, and
    // leaves. Later calls publish nothing.
    void stop(int waitMs = kEndWaitMs);

signals:
    // Publishing is held up or off: "MQTT broker mqtt://host:1883: Connection refused".
    // Once per outage.
    void problem(const QString &line);
    // Connected (true) or not (false) any more.
    void connectionChanged(bool connected);

private:
    class Session;
    std::shared_ptr<Session> m_session;
    QString m_baseTopic;
    bool m_stopped = false;
};
