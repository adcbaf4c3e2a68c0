// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StationPublication: a station core published on MQTT, for the window program and the
// headless monitor alike.
//
// Responsibilities:
//  - choose the settings from the [MQTT] section and --mqtt once the core has read its
//    options (the default topic and client id name its port), before its first event;
//  - hand the publisher every status and event the core makes;
//  - say what stands in the way, in one line for the user (on stderr by the parts that meet
//    it, and through problem()), and what it publishes to once connected (state()).

#include "mqtt_publisher.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class StationCore;

// What a run asks for: the [MQTT] section of Dulcavel.ini, the "--mqtt" URL (empty: none),
// and the computer's name for the defaults.
struct PublicationRequest
{
    QHash<QString, QString> section;
    QString mqttOverride;
    QString hostName;
    // A reason Dulcavel.ini could not be read, to say with the rest.
    QString readError;

    bool asked() const
    {
        return !section.isEmpty() || !mqttOverride.isEmpty() || !readError.isEmpty();
    }
};

class StationPublication : public QObject
{
    Q_OBJECT
public:
    // Made before the core reads its options; the publisher comes once it has.
    StationPublication(StationCore &core, PublicationRequest request, QObject *parent = nullptr);
    ~StationPublication() override;

    // Null until the options are read, and when nothing is published.
    MqttPublisher *publisher() const { return m_publisher.get(); }
    // The last word for the user: the trouble, or where it publishes once connected; empty
    // while nothing is asked for.
    QString state() const { return m_state; }
    // At the end of the run: "offline", a bounded wait.
    void stop();

signals:
    void stateChanged(const QString &state);

private:
    void begin(int port);
    void setState(const QString &state);

    PublicationRequest m_request;
    std::unique_ptr<MqttPublisher> m_publisher;
    bool m_begun = false;
    QString m_state;
};
