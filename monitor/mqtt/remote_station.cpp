// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote_station.h"

#include "mqtt_payloads.h"
#include "mqtt_session.h"

#include <QMetaObject>
#include <QSysInfo>

#include <mosquitto.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// A window that goes away has nothing to say to the broker.
constexpr auto kEndWait = std::chrono::milliseconds(300);

} // namespace

// Carries what the broker sends over to the owner: each hook below turns its news into a small
// call and gives it to post(), which queues it for the thread the RemoteStation lives in. The
// signals are therefore emitted there and not inside a network callback.
class RemoteStation::Session final : public MqttSession
{
public:
    Session(const RemoteAddress &address, const MqttSettings &login)
        : MqttSession(optionsFor(address, login))
        , m_statusTopic(Subtopic(address.topic, kStatusTopic))
        , m_eventTopic(Subtopic(address.topic, kEventTopic))
        , m_availabilityTopic(Subtopic(address.topic, kAvailabilityTopic))
    {
    }

    void setReceiver(RemoteStation *receiver)
    {
        // The same mutex guards post(), so once setReceiver(nullptr) has returned, no new call can
        // be queued for the old receiver.
        const std::lock_guard lock(mutex());
        m_receiver = receiver;
    }

private:
    // Static because it runs to build the argument of the base class, before this object's own
    // members exist.
    static Options optionsFor(const RemoteAddress &address, const MqttSettings &login)
    {
        Options options;
        options.broker = address.broker;
        // Several windows may watch at once, from one computer too.
        options.clientId = QStringLiteral("zentrova-remote-%1-%2")
                               .arg(QSysInfo::machineHostName())
                               .arg(::getpid());
        options.username = login.username;
        options.passwordFile = login.passwordFile;
        options.caFile = login.caFile.isEmpty() ? kDefaultCaFolder : login.caFile;
        options.purpose = QStringLiteral("watching");
        return options;
    }

    void post(std::function<void(RemoteStation *)> call)
    {
        // The lock is held until the call is queued, so the receiver cannot be destroyed between
        // the null check and invokeMethod(): its destructor needs this mutex first. Queued
        // delivery also means the call itself does not run under the lock.
        const std::lock_guard lock(mutex());
        if (!m_receiver)
            return;
        // The receiver is also the context object, so Qt drops a call still waiting in the queue
        // when the receiver is destroyed.
        RemoteStation *to = m_receiver;
        QMetaObject::invokeMethod(
            to, [to, call = std::move(call)] { call(to); }, Qt::QueuedConnection);
    }

    void onConnected(mosquitto *client) override
    {
        for (const QString &topic : {m_availabilityTopic, m_statusTopic, m_eventTopic})
            mosquitto_subscribe(client, nullptr, topic.toUtf8().constData(), 1);
        post([](RemoteStation *station) { emit station->connectionChanged(true); });
    }

    void onDisconnected(const QString &line) override
    {
        // The text is captured by value because the call runs after this hook has returned. Both
        // signals go in one call, so a listener has handled the lost connection before it hears
        // the reason.
        post([line](RemoteStation *station) {
            emit station->connectionChanged(false);
            emit station->problem(line);
        });
    }

    void onRefused(const QString &line) override
    {
        post([line](RemoteStation *station) { emit station->problem(line); });
    }

    void onMessage(const mosquitto_message &message) override
    {
        const QString topic = QString::fromUtf8(message.topic);
        // An MQTT payload has no terminating zero, so the length must be given. The copy is needed
        // because the library's message does not outlive the callback.
        const QByteArray payload(static_cast<const char *>(message.payload), message.payloadlen);
        if (topic == m_availabilityTopic) {
            if (payload == kOnline || payload == kOffline) {
                const bool online = payload == kOnline;
                post([online](RemoteStation *station) {
                    emit station->availabilityChanged(online);
                });
                // A payload that was understood returns here; one that was not falls through to
                // the warning at the end.
                return;
            }
        } else if (topic == m_statusTopic) {
            if (const std::optional<TimedStatus> status = ParseStatusJson(payload)) {
                post([status = status->status](RemoteStation *station) {
                    emit station->statusChanged(status);
                });
                return;
            }
        } else if (topic == m_eventTopic) {
            if (const std::optional<MonitorEvent> event = ParseEventJson(payload)) {
                post([event = *event](RemoteStation *station) {
                    emit station->eventReceived(event);
                });
                return;
            }
        } else {
            return;
        }
        // One flag serves the three topics and is never reset, so a bad status also silences the
        // line for a later bad event, even after a reconnect.
        if (m_saidBadPayload)
            return;
        m_saidBadPayload = true;
        std::fprintf(stderr,
                     "Dulcavel: MQTT: %s brought something that is not the station's; such "
                     "messages are passed over\n",
                     qPrintable(topic));
    }

    const QString m_statusTopic;
    const QString m_eventTopic;
    const QString m_availabilityTopic;

    RemoteStation *m_receiver = nullptr; // under the mutex
    bool m_saidBadPayload = false;
};

RemoteStation::RemoteStation(const RemoteAddress &address, const MqttSettings &login,
                             QObject *parent)
    : QObject(parent)
    , m_session(std::make_shared<Session>(address, login))
    , m_address(address)
{
    // Set before start(), so that even the first hook finds a receiver.
    m_session->setReceiver(this);
    m_session->start();
}

RemoteStation::~RemoteStation()
{
    // Cleared before stop(), so a hook that runs during the wait finds null and queues nothing for
    // an object being destroyed.
    m_session->setReceiver(nullptr);
    m_session->stop(kEndWait);
}
