// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt_broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port nobody listens on now; the broker takes it a moment later.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The port in the address stays 0, which asks the kernel to pick a free one; getsockname()
    // then tells which it was. The result is 0 when any of these calls fails.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Tries a plain TCP connection and drops it again. No MQTT is spoken, so a true result says that
// connections are accepted, not that a login would succeed.
bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
}

} // namespace

TestBroker::TestBroker()
{
    // The broker logs to stderr (see the configuration in start()), so its warnings and errors
    // appear in the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TestBroker::~TestBroker()
{
    // Ends the broker while m_dir still exists, so that it can write its persistence file before
    // the folder is removed.
    stop();
}

QString TestBroker::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_options.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"))
        .arg(m_port);
}

QString TestBroker::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.crt"));
}

QString TestBroker::otherCaFile() const
{
    // Only the path: the file exists once start() has run with tls set.
    return m_dir.filePath(QStringLiteral("other-ca.crt"));
}

QString TestBroker::writePasswordFile(const QByteArray &password) const
{
    const QString path = m_dir.filePath(QStringLiteral("station.password"));
    QFile file(path);
    // The permissions are narrowed while the file is still empty, so the password is never in a
    // file that others may read. The newline counts in the length check: the 11 bytes of kPassword
    // must give 12 written. A second call overwrites the first file, as the path is fixed.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(password + '\n') != password.size() + 1)
        return QString();
    return path;
}

bool TestBroker::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started at all, for instance
    // because it is not installed. With the channels merged, m_error holds what the tool wrote to
    // stderr as well.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error =
            QStringLiteral("%1 %2 failed: %3")
                .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool TestBroker::makeCertificates()
{
    const QString dir = m_dir.path() + u'/';
    // -nodes leaves the keys without a passphrase; otherwise openssl, and later the broker, would
    // stop to ask for one.
    const QStringList newKey{
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Both authorities are self-signed and made alike, so a client given the wrong one fails on
    // trust and not on a malformed certificate.
    for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other-ca")}) {
        if (!run(QStringLiteral("openssl"),
                 QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
                     QStringList{QStringLiteral("-keyout"), dir + ca + QStringLiteral(".key"),
                                 QStringLiteral("-out"), dir + ca + QStringLiteral(".crt"),
                                 QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Test ") + ca,
                                 QStringLiteral("-addext"),
                                 QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                 QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
            return false;
    }
    QFile extensions(dir + QStringLiteral("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write(
            QStringLiteral("subjectAltName=%1\n").arg(m_options.certificateName).toUtf8()) < 0)
        return false;
    // Closing flushes the line to disk before openssl, a separate process, reads the file.
    extensions.close();
    // Two steps: a key with a signing request, then the certificate signed with the key of "ca".
    // The alternative name is given in the second step, since signing does not take extensions
    // over from the request by default.
    return run(QStringLiteral("openssl"),
               QStringList{QStringLiteral("req")} + newKey +
                   QStringList{QStringLiteral("-keyout"), dir + QStringLiteral("server.key"),
                               QStringLiteral("-out"), dir + QStringLiteral("server.csr"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=test broker")}) &&
           run(QStringLiteral("openssl"),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                dir + QStringLiteral("server.csr"), QStringLiteral("-CA"),
                dir + QStringLiteral("ca.crt"), QStringLiteral("-CAkey"),
                dir + QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), dir + QStringLiteral("server.crt"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"),
                dir + QStringLiteral("server.ext")});
}

bool TestBroker::start(const Options &options)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot make a scratch folder");
        return false;
    }
    // Kept before makeCertificates() runs, which reads certificateName from m_options; url() needs
    // the tls flag later.
    m_options = options;
    // Chosen once for each start() and written into the configuration, which is why restart()
    // comes back on the same port.
    m_port = freePort();
    const QString dir = m_dir.path() + u'/';
    if (options.tls && !makeCertificates())
        return false;
    if (options.users) {
        const QString passwords = dir + QStringLiteral("passwords");
        // -c creates the file and -b takes the password from the command line, so nothing waits
        // for input.
        if (!run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-c"), QStringLiteral("-b"), passwords, kUser,
                  QString::fromUtf8(kPassword)}))
            return false;
    }
    QByteArray config;
    // Started by root, the broker would become "mosquitto", who cannot read the folder.
    if (::geteuid() == 0)
        config += "user root\n";
    config += "log_dest stderr\nlog_type error\nlog_type warning\n";
    config += "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
    if (options.users)
        config += "allow_anonymous false\npassword_file " + QFile::encodeName(dir) + "passwords\n";
    else
        config += "allow_anonymous true\n";
    if (options.tls)
        config += "cafile " + QFile::encodeName(dir) + "ca.crt\ncertfile " +
                  QFile::encodeName(dir) + "server.crt\nkeyfile " + QFile::encodeName(dir) +
                  "server.key\n";
    if (options.persistence)
        config += "persistence true\npersistence_location " + QFile::encodeName(dir) + "\n";
    QFile file(dir + QStringLiteral("mosquitto.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write the broker's configuration");
        return false;
    }
    // The broker reads this file as soon as restart() launches it, so the buffered text has to be
    // on disk by now.
    file.close();
    return restart();
}

bool TestBroker::restart()
{
    // Does nothing on the first start. Later it makes sure the old process is gone, since a
    // QProcess cannot be started while it runs and the port must be given up first.
    stop();
    m_process.start(QStringLiteral("mosquitto"),
                    {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("mosquitto did not start: ") + m_process.errorString();
        return false;
    }
    return waitUntilListening();
}

bool TestBroker::waitUntilListening()
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (listening(m_port))
            return true;
        // A broker that has ended will never listen, so this reports its exit status instead of
        // using up the 10 seconds. The state is kept current by the event processing in qWait()
        // below.
        if (m_process.state() == QProcess::NotRunning) {
            m_error =
                QStringLiteral("mosquitto ended at once, status %1").arg(m_process.exitCode());
            return false;
        }
        QTest::qWait(20);
    }
    m_error = QStringLiteral("mosquitto does not listen on port %1").arg(m_port);
    return false;
}

void TestBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The broker gets 5 seconds to save and exit. After a kill nothing more is saved; the second
    // wait lets QProcess register the end so that it can be started again.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

MqttObserver::MqttObserver()
{
    mosquitto_lib_init();
}

MqttObserver::~MqttObserver()
{
    if (m_client) {
        // The order matters: loop_stop() without force waits for the network thread, which ends
        // only after a disconnect was asked for. Once it has ended, no callback can reach this
        // object any more.
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
}

bool MqttObserver::start(int port, const QString &filter, const QString &clientId,
                         const Login &login)
{
    // Set before the network thread exists, because onConnect() reads it there without the lock.
    m_filter = filter;
    // Without an id the library makes one up and the session is clean; with an id the clean flag
    // is false and the broker keeps the session. `this` comes back as `self` in the callbacks.
    m_client = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.toUtf8().constData(),
                             clientId.isEmpty(), this);
    if (!m_client)
        return false;
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_subscribe_callback_set(m_client, onSubscribe);
    mosquitto_message_callback_set(m_client, onMessage);
    // Retries after a steady 1 second, without growing delays, so a test that restarts the broker
    // is not kept waiting.
    mosquitto_reconnect_delay_set(m_client, 1, 1, false);
    if (!login.username.isEmpty())
        mosquitto_username_pw_set(m_client, login.username.toUtf8().constData(),
                                  login.password.constData());
    if (!login.caFile.isEmpty() &&
        mosquitto_tls_set(m_client, login.caFile.toUtf8().constData(), nullptr, nullptr, nullptr,
                          nullptr) != MOSQ_ERR_SUCCESS)
        return false;
    // Neither call waits for the broker: connecting and reconnecting happen on the library's
    // thread. True therefore means only that the client runs; subscribed() tells when it is ready.
    return mosquitto_connect_async(m_client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
           mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
}

bool MqttObserver::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // True means that the library accepted the message, not that the broker has acknowledged it.
    return mosquitto_publish(m_client, nullptr, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
}

bool MqttObserver::subscribed() const
{
    // The callbacks write these members on the network thread, hence the lock here and in the
    // other accessors. Once true, the flag stays true, also across a lost connection.
    const std::lock_guard lock(m_mutex);
    return m_subscribed;
}

QList<MqttObserver::Message> MqttObserver::messages() const
{
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<MqttObserver::Message> MqttObserver::messagesOn(const QString &topic) const
{
    QList<Message> on;
    // Works on the copy messages() returns, without holding the lock: std::mutex is not recursive,
    // so locking here as well would deadlock. The topic must match exactly; wildcards are not
    // interpreted.
    for (const Message &message : messages())
        if (message.topic == topic)
            on << message;
    return on;
}

QList<QByteArray> MqttObserver::payloadsOn(const QString &topic) const
{
    QList<QByteArray> payloads;
    for (const Message &message : messagesOn(topic))
        payloads << message.payload;
    return payloads;
}

void MqttObserver::clear()
{
    const std::lock_guard lock(m_mutex);
    m_messages.clear();
}

void MqttObserver::onConnect(mosquitto *client, void *self, int rc)
{
    // Subscribing here and not in start() renews the subscription after every reconnect, which a
    // clean session needs because the broker forgets it. A non-zero rc means the broker refused
    // the connection.
    if (rc == 0)
        mosquitto_subscribe(client, nullptr,
                            static_cast<MqttObserver *>(self)->m_filter.toUtf8().constData(), 1);
}

void MqttObserver::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *observer = static_cast<MqttObserver *>(self);
    const std::lock_guard lock(observer->m_mutex);
    // Set on the broker's acknowledgement, so a message published after this point is not missed
    // for want of a subscription.
    observer->m_subscribed = true;
}

void MqttObserver::onMessage(mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *observer = static_cast<MqttObserver *>(self);
    const std::lock_guard lock(observer->m_mutex);
    // Topic and payload belong to the library and are freed after the callback, so both are
    // copied. The explicit length keeps zero bytes inside a payload.
    observer->m_messages << Message{
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
        message->retain};
}
