// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_publication.h"

#include "station_core.h"

#include <cstdio>

// Feeds an MQTT publisher from the core's signals. The publisher is made by begin() on the first
// optionsChanged, because the settings depend on the port; a status or event that comes while
// there is none is dropped. Trouble and success both end in setState(), which keeps the latest
// text and signals a change.
StationPublication::StationPublication(StationCore &core, PublicationRequest request,
                                       QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
{
    connect(&core, &StationCore::optionsChanged, this,
            [this](const MonitorConfig &config) { begin(config.Port_Number); });
    connect(&core, &StationCore::statusChanged, this, [this](const StationStatus &status) {
        if (m_publisher)
            m_publisher->publishStatus(status);
    });
    connect(&core, &StationCore::eventMade, this, [this](const MonitorEvent &event) {
        if (m_publisher)
            m_publisher->publishEvent(event);
    });
}

StationPublication::~StationPublication() = default;

void StationPublication::begin(int port)
{
    // Options may change again during a run; the first port stays in use, and no second publisher
    // is made.
    if (m_begun)
        return;
    m_begun = true;
    if (!m_request.readError.isEmpty()) {
        std::fprintf(stderr, "Dulcavel: %s\n", qPrintable(m_request.readError));
        // With an override the unreadable file is only reported, and the choice below still goes
        // ahead.
        if (m_request.mqttOverride.isEmpty()) {
            setState(QStringLiteral("no MQTT publication: ") + m_request.readError);
            return;
        }
    }
    const MqttChoice choice =
        ChooseMqttSettings(m_request.section, m_request.mqttOverride, m_request.hostName, port);
    // Error and settings are tested separately: an error beside usable settings is shown, and
    // publishing still starts.
    if (!choice.error.isEmpty()) {
        std::fprintf(stderr, "Dulcavel: %s\n", qPrintable(choice.error));
        setState(choice.error);
    }
    if (!choice.settings)
        return;
    // Made as the options are read, before the core's first status and event.
    m_publisher = std::make_unique<MqttPublisher>(*choice.settings);
    const QString where = QStringLiteral("MQTT: publishing to %1 under %2")
                              .arg(choice.settings->broker.url(), choice.settings->topic);
    connect(m_publisher.get(), &MqttPublisher::problem, this, &StationPublication::setState);
    connect(m_publisher.get(), &MqttPublisher::connectionChanged, this, [this, where](bool up) {
        if (up)
            setState(where);
    });
}

void StationPublication::stop()
{
    if (m_publisher)
        m_publisher->stop();
}

void StationPublication::setState(const QString &state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so a slot that calls state() gets the new text.
    m_state = state;
    emit stateChanged(state);
}
