// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real mosquitto broker for the MQTT tests, on 127.0.0.1 only, at a port that was free,
// with a configuration of the test's own in a scratch folder:
//  - optionally users from a password file (made with mosquitto_passwd), anonymous clients
//    then refused;
//  - optionally TLS with a CA and a server certificate made by openssl when the broker is
//    first started (and a second CA that signed nothing, for a client that trusts the
//    wrong one); the certificate may name another host than 127.0.0.1;
//  - optionally persistence, so that a client's session and its queued messages outlive a
//    restart.
// restart() brings it back on the same port. MqttObserver is a client of the test's own
// that records what it is sent, for the test to wait on.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <mutex>

struct mosquitto;

struct TestBrokerOptions
{
    bool users = false; // user TestBroker::kUser with password TestBroker::kPassword
    bool tls = false;
    // What the server certificate names: "IP:127.0.0.1", or another host's name.
    QString certificateName = QStringLiteral("IP:127.0.0.1");
    bool persistence = false;
};

class TestBroker
{
public:
    using Options = TestBrokerOptions;
    static inline const QString kUser = QStringLiteral("station");
    static inline const QByteArray kPassword = QByteArrayLiteral("s3cret pass");

    TestBroker();
    ~TestBroker();
    TestBroker(const TestBroker &) = delete;
    TestBroker &operator=(const TestBroker &) = delete;

    // False with error() when the broker did not come up within a few seconds.
    bool start(const Options &options = Options());
    // Ends it as a shutdown does (SIGTERM), persistence written.
    void stop();
    bool restart();

    int port() const { return m_port; }
    // "mqtt://127.0.0.1:<port>", "mqtts://..." with TLS.
    QString url() const;
    QString folder() const { return m_dir.path(); }
    QString caFile() const;
    QString otherCaFile() const;
    // A password file in the folder holding `password` on its first line, that only its
    // owner may read, as a client's login wants it; empty when it could not be made.
    QString writePasswordFile(const QByteArray &password) const;
    QString error() const { return m_error; }

private:
    bool makeCertificates();
    bool run(const QString &program, const QStringList &arguments);
    bool waitUntilListening();

    QTemporaryDir m_dir;
    QProcess m_process;
    Options m_options;
    int m_port = 0;
    QString m_error;
};

class MqttObserver
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    struct Login
    {
        QString username;
        QByteArray password;
        QString caFile; // TLS when set
    };

    MqttObserver();
    ~MqttObserver();
    MqttObserver(const MqttObserver &) = delete;
    MqttObserver &operator=(const MqttObserver &) = delete;

    // Subscribes to `filter` (QoS 1) on the broker at 127.0.0.1:port and keeps at it across
    // losses. clientId: empty for a clean session; set for one the broker keeps (with
    // persistence, across a restart too). False when the client could not be started.
    bool start(int port, const QString &filter, const QString &clientId = QString(),
               const Login &login = {});
    // Sends as another client would (QoS 1), once subscribed.
    bool publish(const QString &topic, const QByteArray &payload, bool retain);

    bool subscribed() const;
    QList<Message> messages() const;
    QList<Message> messagesOn(const QString &topic) const;
    // The payloads of `topic`, in order.
    QList<QByteArray> payloadsOn(const QString &topic) const;
    void clear();

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message);

    mosquitto *m_client = nullptr;
    QString m_filter;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    bool m_subscribed = false;
};
