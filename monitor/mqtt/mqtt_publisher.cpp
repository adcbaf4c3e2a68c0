// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt_publisher.h"

#include "home_assistant.h"
#include "mqtt_payloads.h"
#include "mqtt_session.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

#include <mosquitto.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>

namespace {

// Events handed to the broker before its acknowledgements: enough to keep a slow link
// busy, few enough that a loss sends little twice.
constexpr int kInFlight = 100;

} // namespace

// Works with two queues. The owner's calls leave events in m_incoming under the mutex; the session
// thread moves them to m_waiting, hands them to the client, and erases each once the broker
// acknowledges it. Only the small exchange between the two needs the lock, so the owner is not
// held up by the network.
class MqttPublisher::Session final : public MqttSession
{
public:
    // The topics are built once here as UTF-8, the form the client takes. A bound of 0 or less
    // becomes 1, so the newest event always has a place.
    Session(const MqttSettings &settings, int mostQueued)
        : MqttSession(optionsFor(settings))
        , m_settings(settings)
        , m_mostQueued(std::size_t(qMax(mostQueued, 1)))
        , m_eventTopic(Subtopic(settings.topic, kEventTopic).toUtf8())
        , m_statusTopic(Subtopic(settings.topic, kStatusTopic).toUtf8())
        , m_availabilityTopic(Subtopic(settings.topic, kAvailabilityTopic).toUtf8())
    {
    }

    // The owner's side; under the mutex.
    void setReceiver(MqttPublisher *receiver)
    {
        // post() holds the same mutex while it queues a call. Once null has been set here, no
        // further call can be queued to the old receiver.
        const std::lock_guard lock(mutex());
        m_receiver = receiver;
    }

    // Keeps only the latest status: one not yet fetched is overwritten, since a status replaces
    // the one before it. Events are all queued instead.
    void status(const StationStatus &status, const QDateTime &when)
    {
        {
            const std::lock_guard lock(mutex());
            m_newStatus = Timed{status, when};
        }
        // Woken after the lock is released, so the session thread does not run straight into a
        // held mutex.
        wake();
    }

    void event(const MonitorEvent &event)
    {
        {
            const std::lock_guard lock(mutex());
            m_incoming.push_back(event);
            // The bound is needed here as well as in takeIncoming(), because nothing empties this
            // queue while there is no connection. With a bound of 3, a fourth event pushes out the
            // first.
            if (m_incoming.size() > m_mostQueued) {
                m_incoming.pop_front();
                ++m_dropped;
            }
        }
        wake();
    }

private:
    struct Timed
    {
        StationStatus status;
        QDateTime when;
    };
    // An event stays here from its arrival until its acknowledgement, not merely until it is sent,
    // so that it can be sent again after a loss.
    struct Waiting
    {
        QByteArray json;
        int mid = 0; // 0: not handed to the broker yet
    };

    // Static, since it runs for the base class before any member of this class exists. The will is
    // the same "offline" that onEnd() publishes, on the same topic.
    static Options optionsFor(const MqttSettings &settings)
    {
        Options options;
        options.broker = settings.broker;
        options.clientId = settings.clientId;
        options.username = settings.username;
        options.passwordFile = settings.passwordFile;
        options.caFile = settings.caFile;
        options.willTopic = Subtopic(settings.topic, kAvailabilityTopic);
        options.willPayload = kOffline;
        options.purpose = QStringLiteral("publishing");
        return options;
    }

    // Brings a call from the session thread to the receiver's thread as a queued event, so the
    // signals are emitted there. Qt discards calls still queued for a receiver that has been
    // destroyed.
    void post(std::function<void(MqttPublisher *)> call)
    {
        const std::lock_guard lock(mutex());
        if (!m_receiver)
            return;
        MqttPublisher *to = m_receiver;
        QMetaObject::invokeMethod(
            to, [to, call = std::move(call)] { call(to); }, Qt::QueuedConnection);
    }

    // Sends with QoS 1 and gives the message id, or 0 when the client did not take the message.
    // Waiting::mid and m_offlineMid rely on 0 meaning "not handed over".
    int publish(mosquitto *client, const QByteArray &topic, const QByteArray &payload, bool retain)
    {
        int mid = 0;
        const int rc = mosquitto_publish(client, &mid, topic.constData(), int(payload.size()),
                                         payload.constData(), 1, retain);
        return rc == MOSQ_ERR_SUCCESS ? mid : 0;
    }

    // What the owner left, into the session's own queue, the oldest dropped past the bound.
    void takeIncoming()
    {
        std::deque<MonitorEvent> incoming;
        std::optional<Timed> status;
        {
            // Swapped out under the lock and turned into JSON after it, so the owner waits for a
            // swap at most and not for the formatting.
            const std::lock_guard lock(mutex());
            incoming.swap(m_incoming);
            status.swap(m_newStatus);
            m_droppedSoFar += m_dropped;
            m_dropped = 0;
        }
        for (const MonitorEvent &event : incoming)
            m_waiting.push_back(Waiting{EventJson(event), 0});
        while (m_waiting.size() > m_mostQueued) {
            // An event already handed over counts as in flight, and its place must be given back
            // when it is dropped. Its acknowledgement then finds no entry and changes nothing.
            if (m_waiting.front().mid != 0)
                --m_inFlight;
            m_waiting.pop_front();
            ++m_droppedSoFar;
        }
        if (status) {
            m_status = StatusJson(status->status, status->when);
            m_statusDue = true;
        }
    }

    // Runs at every connection, the first included. Events are not sent from here but by the next
    // onTurn().
    void onConnected(mosquitto *client) override
    {
        publish(client, m_availabilityTopic, kOnline, true);
        if (m_settings.homeAssistant) {
            for (const RetainedMessage &config : HomeAssistantConfigs(m_settings.topic))
                publish(client, config.topic.toUtf8(), config.payload, true);
        }
        // Marks the last known status as due again, even if an earlier connection has delivered
        // it. Before the first status there is nothing to send, and an empty retained payload
        // would clear the topic. takeIncoming() comes after this, as it may set the flag for a
        // newer one.
        m_statusDue = !m_status.isEmpty();
        takeIncoming();
        // Checked after takeIncoming(), so the owner's drops are counted in; then set to zero, so
        // each drop is reported once.
        if (m_droppedSoFar > 0) {
            std::fprintf(stderr,
                         "Dulcavel: MQTT: %lld events made while the broker was away were "
                         "left out; at most %zu wait for it\n",
                         static_cast<long long>(m_droppedSoFar), m_mostQueued);
            m_droppedSoFar = 0;
        }
        post([](MqttPublisher *publisher) { emit publisher->connectionChanged(true); });
    }

    void onDisconnected(const QString &line) override
    {
        // The client that knew these ids is gone, and so is what it still held. With the ids at 0
        // every unacknowledged event is sent again, in the old order; one the broker had already
        // taken may arrive twice.
        for (Waiting &waiting : m_waiting)
            waiting.mid = 0;
        m_inFlight = 0;
        post([line](MqttPublisher *publisher) {
            emit publisher->connectionChanged(false);
            emit publisher->problem(line);
        });
    }

    void onRefused(const QString &line) override
    {
        post([line](MqttPublisher *publisher) { emit publisher->problem(line); });
    }

    // Tops up what is in flight, in order. With 250 events waiting, 100 go out at once and the
    // others follow as acknowledgements make room.
    void onTurn(mosquitto *client) override
    {
        takeIncoming();
        for (Waiting &waiting : m_waiting) {
            if (m_inFlight >= kInFlight)
                break;
            if (waiting.mid != 0)
                continue;
            waiting.mid = publish(client, m_eventTopic, waiting.json, false);
            // Stops at the first failure instead of trying the next, as a later event would
            // otherwise overtake this one.
            if (waiting.mid == 0)
                return; // the connection is in trouble; the session will see it
            ++m_inFlight;
        }
        // The status follows the events it may have come with.
        if (m_statusDue && (m_waiting.empty() || m_waiting.back().mid != 0)) {
            if (publish(client, m_statusTopic, m_status, true) != 0)
                m_statusDue = false;
        }
    }

    // Called for every acknowledged message. The ids of "online", the status and the
    // configurations match no entry and pass without effect.
    void onPublished(int mid) override
    {
        if (mid == m_offlineMid)
            m_offlineTaken = true;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (it->mid == mid) {
                m_waiting.erase(it);
                --m_inFlight;
                return;
            }
        }
    }

    // Here the limit on events in flight is left aside, as no further turn will come to send the
    // rest.
    void onEnd(mosquitto *client) override
    {
        // What was made before the end goes first, "offline" last: once the broker has
        // taken that, it has all the rest.
        onTurn(client);
        for (Waiting &waiting : m_waiting)
            if (waiting.mid == 0)
                waiting.mid = publish(client, m_eventTopic, waiting.json, false);
        if (m_statusDue)
            publish(client, m_statusTopic, m_status, true);
        m_offlineMid = publish(client, m_availabilityTopic, kOffline, true);
    }

    // An id of 0 after onEnd() means that "offline" could not be handed over, so there is no
    // acknowledgement to wait for.
    bool lastWordsTaken() const override { return m_offlineTaken || m_offlineMid == 0; }

    const MqttSettings m_settings;
    const std::size_t m_mostQueued;
    const QByteArray m_eventTopic;
    const QByteArray m_statusTopic;
    const QByteArray m_availabilityTopic;

    // Shared with the owner: under the mutex.
    MqttPublisher *m_receiver = nullptr;
    std::deque<MonitorEvent> m_incoming;
    std::optional<Timed> m_newStatus;
    qint64 m_dropped = 0;

    // The session thread's own.
    std::deque<Waiting> m_waiting;
    // How many entries of m_waiting have an id; it must change with each of them, or the window of
    // kInFlight slowly closes or widens.
    int m_inFlight = 0;
    // Drops from both queues since the last report; unlike m_dropped it belongs to the session
    // thread and needs no lock.
    qint64 m_droppedSoFar = 0;
    // Kept as finished JSON after it is sent, for repeating at the next connection with the time
    // of the original change.
    QByteArray m_status;
    bool m_statusDue = false;
    int m_offlineMid = 0;
    bool m_offlineTaken = false;
};

// The session must be held by a shared_ptr before start(), which takes a second reference for the
// thread. The receiver is set first, so that even an immediate failure reaches problem().
MqttPublisher::MqttPublisher(const MqttSettings &settings, QObject *parent, int mostQueued)
    : QObject(parent)
    , m_session(std::make_shared<Session>(settings, mostQueued))
    , m_baseTopic(settings.topic)
{
    m_session->setReceiver(this);
    m_session->start();
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

// The time is taken here and not at sending, so a status that waits out an outage still tells when
// it was made.
void MqttPublisher::publishStatus(const StationStatus &status)
{
    if (!m_stopped)
        m_session->status(status, QDateTime::currentDateTime());
}

void MqttPublisher::publishEvent(const MonitorEvent &event)
{
    if (!m_stopped)
        m_session->event(event);
}

// The receiver is cleared before the session ends, so nothing more is queued for this object while
// it waits or is being destroyed. A second call, such as the destructor's after an explicit stop,
// returns at once.
void MqttPublisher::stop(int waitMs)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_session->setReceiver(nullptr);
    m_session->stop(std::chrono::milliseconds(waitMs));
}
