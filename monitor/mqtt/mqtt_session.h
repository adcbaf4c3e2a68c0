// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One MQTT client on a thread of its own, for the publisher and the remote station alike.
//
// Responsibilities:
//  - keep a connection to the broker: connect without ever waiting on the network in the
//    caller's thread, try again after a loss with a back-off of 1 s doubling to 30 s, give
//    up on an attempt the broker does not answer within 10 s;
//  - TLS with the broker's certificate always verified against the CA given, its name
//    included; a user name and a password read from the password file at the start;
//  - say on stderr, in one line, why the broker cannot be had, once per outage however
//    often it is tried, and once when it is back;
//  - at a clean end, let the derived class say its last words and wait a bounded time for
//    the broker to take them; a thread that cannot end in time (a name lookup that hangs)
//    is let go, never waited for.
// A derived class holds what it sends and gets; its hooks run on the session's thread,
// which alone touches the client. Its own state shared with the owner's thread goes under
// mutex(), and a call that leaves something to send calls wake().

#include "mqtt_settings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;

class MqttSession : public std::enable_shared_from_this<MqttSession>
{
public:
    struct Options
    {
        MqttBroker broker;
        QString clientId;
        QString username;
        QString passwordFile; // empty: no password
        QString caFile;       // TLS: a file or a folder of certificates
        QString willTopic;    // empty: no will
        QByteArray willPayload;
        // What an outage holds up, for its line: "publishing", "watching".
        QString purpose;
    };

    static constexpr auto kFirstRetry = std::chrono::seconds(1);
    static constexpr auto kLongestRetry = std::chrono::seconds(30);
    static constexpr auto kConnectWait = std::chrono::seconds(10);

    explicit MqttSession(Options options);
    virtual ~MqttSession();
    MqttSession(const MqttSession &) = delete;
    MqttSession &operator=(const MqttSession &) = delete;

    void start();
    // Ends the session: last words when connected, then the thread goes. Waits `wait` for
    // it at most; true when it ended within the time.
    bool stop(std::chrono::milliseconds wait);
    // Something waits to be sent: the session's thread looks at once.
    void wake();

protected:
    std::mutex &mutex() { return m_mutex; }
    const Options &options() const { return m_options; }

    // On the session's thread. The connection has been accepted.
    virtual void onConnected(mosquitto *client) = 0;
    // An outage begins: the connection is gone, or the first attempt failed. `line` says
    // why, for the user: "MQTT broker mqtt://host:1883: Connection refused". Not called
    // again for the attempts that fail within the same outage.
    virtual void onDisconnected(const QString &line) = 0;
    // Each turn while connected: hand over what waits.
    virtual void onTurn(mosquitto *) {}
    virtual void onMessage(const mosquitto_message &) {}
    // The broker has taken message `mid` (QoS 1).
    virtual void onPublished(int) {}
    // A clean end while connected: the last words; then lastWordsTaken() is asked until it
    // holds or the time is up.
    virtual void onEnd(mosquitto *) {}
    virtual bool lastWordsTaken() const { return true; }
    // The session cannot start at all (a password file refused): one line for the user.
    virtual void onRefused(const QString &line) = 0;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool prepare(QString &problem);
    bool attempt(QString &problem);
    void drop(const QString &problem);
    void turn();
    void finish(Clock::time_point deadline);
    QString reasonFor(int rc, int error) const;

    static void connectCallback(mosquitto *, void *self, int rc);
    static void publishCallback(mosquitto *, void *self, int mid);
    static void messageCallback(mosquitto *, void *self, const mosquitto_message *message);
    static void logCallback(mosquitto *, void *self, int level, const char *text);

    const Options m_options;

    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_stop = false;
    bool m_finished = false;
    Clock::time_point m_stopDeadline;
    int m_wakeFd = -1;
    std::thread m_thread;

    // The session thread's own.
    mosquitto *m_client = nullptr;
    QByteArray m_password;
    bool m_connected = false;
    bool m_inOutage = false;
    int m_refusedCode = 0; // the broker's answer to the last CONNECT, 0 when none or accepted
    QString m_lastLogError;
    Clock::time_point m_attemptStarted;
    Clock::time_point m_nextAttempt;
    std::chrono::milliseconds m_retry = kFirstRetry;
};
