// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt_session.h"

#include "system_error.h"

#include <QFileInfo>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Long enough that an idle link costs the broker nothing, short enough that a connection
// that died without a word is noticed within a minute.
constexpr int kKeepAliveSeconds = 30;
// How often the client's own housekeeping (keep-alive, retries) must run at least.
constexpr auto kHousekeeping = std::chrono::milliseconds(1000);

// The library must be initialised before any other of its calls, and once for all sessions;
// call_once also holds when two are made at the same time from different threads.
void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The broker's "no" to a CONNECT, in words. A broker tells a wrong password from a user it
// does not let in only as it likes; both are the login's fault.
QString refusalText(int code, const QString &username)
{
    // Only the login codes look at the user name: without one the text points to the missing
    // settings, with one to the login itself.
    switch (code) {
    case 4:
    case 5:
        return username.isEmpty()
                   ? QStringLiteral("the broker refused the connection: it wants a user name "
                                    "and password (Username and PasswordFile)")
                   : QStringLiteral("the broker refused the login of user %1: wrong password, "
                                    "or the user is not let in")
                         .arg(username);
    case 2:
        return QStringLiteral("the broker refused the client id");
    default:
        return QStringLiteral("the broker refused the connection: %1")
            .arg(QString::fromUtf8(mosquitto_connack_string(code)));
    }
}

} // namespace

MqttSession::MqttSession(Options options)
    : m_options(std::move(options))
{
    initialiseLibrary();
    // Lets other threads interrupt the poll() in turn(). Non-blocking, so that neither the write
    // nor the read of the counter can hold a thread up.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// A running thread holds a reference to this object, so the destructor may run on that very thread
// when it lets go of the last one. It could not join itself, and destroying a joinable std::thread
// ends the program, hence the detach.
MqttSession::~MqttSession()
{
    if (m_thread.joinable())
        m_thread.detach();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// The thread's own shared_ptr keeps the session alive even if the owner leaves before it ends. The
// object must already be held by a shared_ptr, or shared_from_this() throws.
void MqttSession::start()
{
    m_thread = std::thread([self = shared_from_this()] { self->run(); });
}

// Asks the thread to end and waits for it for a limited time. True means that it has ended and
// been joined, or that there was no thread to join; false means that it goes on alone, kept alive
// by its own reference.
bool MqttSession::stop(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable())
        return true;
    if (!m_stop) {
        m_stop = true;
        m_stopDeadline = Clock::now() + wait;
    }
    lock.unlock();
    // Without this the thread might sit in poll() for up to the housekeeping interval before it
    // sees m_stop.
    wake();
    lock.lock();
    // A little past the session's own deadline, for its last step after it.
    const bool ended = m_ended.wait_for(lock, wait + std::chrono::milliseconds(200),
                                        [this] { return m_finished; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
    return ended;
}

// Adds one to the eventfd counter; several calls before the next read merge into a single wake-up.
// The result can be ignored, since a write refused for a full counter leaves it readable anyway.
void MqttSession::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

// Reads what the settings point to, once and on the session thread, so a slow disk does not hold
// up the owner. A failure is final: run() makes no attempt to connect after it.
bool MqttSession::prepare(QString &problem)
{
    if (!m_options.passwordFile.isEmpty()) {
        const std::optional<QByteArray> password =
            ReadPasswordFile(m_options.passwordFile, problem);
        if (!password)
            return false;
        m_password = *password;
    }
    // The CA file matters only for TLS. Checking it here gives a message that names the file. A
    // folder is accepted as well; attempt() passes it on as such.
    if (m_options.broker.tls) {
        const QFileInfo ca(m_options.caFile);
        if (!ca.exists() || !(ca.isFile() || ca.isDir())) {
            problem =
                QStringLiteral("the CA file %1 %2")
                    .arg(m_options.caFile, ca.exists() ? QStringLiteral("is no file nor folder")
                                                       : QStringLiteral("does not exist"));
            return false;
        }
    }
    return true;
}

// The life of the thread: prepare once, then one turn after another, with a new attempt whenever
// there is no client and its time has come, until stop() sets m_stop. All the hooks but
// lastWordsTaken() and onRefused() are then called from within these turns or from finish().
void MqttSession::run()
{
    QString problem;
    if (!prepare(problem)) {
        const QString line =
            QStringLiteral("MQTT broker %1: %2").arg(m_options.broker.url(), problem);
        std::fprintf(stderr, "Dulcavel: %s (%s is off)\n", qPrintable(line),
                     qPrintable(m_options.purpose));
        // Reported through onRefused() and not onDisconnected(), as there is no retry that could
        // end this state.
        onRefused(line);
    } else {
        m_nextAttempt = Clock::now();
        for (;;) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_stop)
                    break;
            }
            if (!m_client && Clock::now() >= m_nextAttempt) {
                // drop() also clears away a client that attempt() had made before it failed, and
                // sets the time for the next one. The turn() that follows then waits for it.
                if (!attempt(problem))
                    drop(problem);
            }
            turn();
        }
        finish(m_stopDeadline);
    }
    // Set under the mutex, so that stop() cannot miss the notification between testing m_finished
    // and going to sleep. It is also set when prepare() failed, or stop() would wait in vain.
    const std::lock_guard lock(m_mutex);
    m_finished = true;
    m_ended.notify_all();
}

// Builds a new client for each attempt and starts connecting. True means only that the attempt is
// under way: the broker's answer comes later, through connectCallback(). On false the problem is
// filled in, and a client may be left for drop() to destroy.
bool MqttSession::attempt(QString &problem)
{
    const QByteArray host = m_options.broker.host.toUtf8();
    // Looked up here first for the resolver's own words when the name is wrong; the
    // client's "lookup error" says less.
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &found); rc != 0) {
        problem = QStringLiteral("%1: %2").arg(m_options.broker.host,
                                               QString::fromLocal8Bit(::gai_strerror(rc)));
        return false;
    }
    ::freeaddrinfo(found);

    // A clean session: the broker keeps nothing for this client between connections, so whatever
    // must survive a loss is repeated by the derived class. The object itself is passed along for
    // the static callbacks.
    m_client = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
    if (!m_client) {
        problem = SystemErrorText(errno);
        return false;
    }
    // Left over from the previous client; an old refusal or TLS error would otherwise be given as
    // the reason for a new failure.
    m_connected = false;
    m_refusedCode = 0;
    m_lastLogError.clear();
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Zero lifts the library's own limit on messages in flight, so how many go out at once is up
    // to the derived class.
    mosquitto_max_inflight_messages_set(m_client, 0);
    mosquitto_connect_callback_set(m_client, connectCallback);
    mosquitto_publish_callback_set(m_client, publishCallback);
    mosquitto_message_callback_set(m_client, messageCallback);
    mosquitto_log_callback_set(m_client, logCallback);
    // Login, will and TLS must all be set before connecting, as they are part of how the
    // connection is opened. An empty password is passed as null, meaning none.
    if (!m_options.username.isEmpty())
        mosquitto_username_pw_set(m_client, m_options.username.toUtf8().constData(),
                                  m_password.isEmpty() ? nullptr : m_password.constData());
    if (!m_options.willTopic.isEmpty())
        mosquitto_will_set(m_client, m_options.willTopic.toUtf8().constData(),
                           int(m_options.willPayload.size()), m_options.willPayload.constData(), 1,
                           true);
    if (m_options.broker.tls) {
        const QByteArray ca = m_options.caFile.toUtf8();
        const bool folder = QFileInfo(m_options.caFile).isDir();
        // The library takes a CA file and a CA folder in two different arguments; exactly one of
        // them is given.
        int rc = mosquitto_tls_set(m_client, folder ? nullptr : ca.constData(),
                                   folder ? ca.constData() : nullptr, nullptr, nullptr, nullptr);
        // The peer's certificate must verify, and the next call keeps the check of its host name
        // on. Each step runs only if the one before succeeded, so rc names the first failure.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m_client, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(m_client, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            problem = QStringLiteral("TLS cannot be set up with %1: %2")
                          .arg(m_options.caFile, QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }
    m_attemptStarted = Clock::now();
    // Cleared first and copied right after the call, because later calls may overwrite errno and
    // an old value would give a wrong reason.
    errno = 0;
    const int rc = mosquitto_connect_async(m_client, host.constData(), m_options.broker.port,
                                           kKeepAliveSeconds);
    const int error = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        problem = reasonFor(rc, error);
        return false;
    }
    return true;
}

// Goes from the most telling source to the least: the broker's refusal, the TLS error from the
// log, the system error, then the library's general text. A refusal comes first because the
// connection is usually closed along with it, and "lost" would hide the cause.
QString MqttSession::reasonFor(int rc, int error) const
{
    if (m_refusedCode != 0)
        return refusalText(m_refusedCode, m_options.username);
    if (rc == MOSQ_ERR_TLS || m_lastLogError.contains(QLatin1String("OpenSSL"))) {
        if (m_lastLogError.contains(QLatin1String("certificate verify failed")))
            return QStringLiteral("the broker's certificate was not accepted (certificate "
                                  "verify failed)");
        return QStringLiteral("TLS failed: %1").arg(m_lastLogError);
    }
    if (rc == MOSQ_ERR_ERRNO && error != 0)
        return SystemErrorText(error);
    if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
        return QStringLiteral("the connection was lost");
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The one way out of a failed or lost connection. It destroys the client, so it must not be called
// from a callback, where the client is still at work; the callbacks only set fields, and turn()
// acts on them afterwards.
void MqttSession::drop(const QString &problem)
{
    if (m_client) {
        mosquitto_destroy(m_client);
        m_client = nullptr;
    }
    m_connected = false;
    // 1 s, 2 s, 4 s ... 30 s; a connection that was accepted starts the count again.
    m_nextAttempt = Clock::now() + m_retry;
    m_retry = std::min<std::chrono::milliseconds>(m_retry * 2, kLongestRetry);
    // Further failed attempts in the same outage only move the next attempt. onDisconnected() is
    // thus called once per outage, which is enough, as nothing can have been published since.
    if (m_inOutage)
        return;
    m_inOutage = true;
    const QString line = QStringLiteral("MQTT broker %1: %2").arg(m_options.broker.url(), problem);
    std::fprintf(stderr, "Dulcavel: %s (%s resumes when it answers)\n", qPrintable(line),
                 qPrintable(m_options.purpose));
    onDisconnected(line);
}

// One round: hand over what is due, sleep until a socket event, a wake-up or the nearest deadline,
// then let the client read, write and do its housekeeping. The client's callbacks run inside those
// calls, on this thread.
void MqttSession::turn()
{
    const Clock::time_point now = Clock::now();
    Clock::time_point until = now + kHousekeeping;
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
    int socket = -1;
    if (m_client) {
        // Before the poll, so that what it publishes is counted when mosquitto_want_write() is
        // asked.
        if (m_connected)
            onTurn(m_client);
        socket = mosquitto_socket(m_client);
        if (socket >= 0) {
            fds[1].fd = socket;
            // Writability is asked for only when something waits to be written; a socket is nearly
            // always writable, and poll() would return at once every time.
            fds[1].events = short(POLLIN | (mosquitto_want_write(m_client) ? POLLOUT : 0));
        }
        if (!m_connected)
            until = std::min(until, m_attemptStarted + kConnectWait);
    } else {
        until = std::min(until, m_nextAttempt);
    }
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    // A deadline already past counts as 0, since a negative timeout makes poll() wait without end.
    const int ready = ::poll(fds, socket >= 0 ? 2 : 1, int(std::max<qint64>(timeout.count(), 0)));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        // Reading sets the counter back to zero; left unread, it would end every later poll() at
        // once.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
    }
    // Without a client the poll was only the pause until the next attempt.
    if (!m_client)
        return;

    int rc = MOSQ_ERR_SUCCESS;
    int error = 0;
    // A TLS handshake on a connection still on its way goes on when the socket can be
    // written, and only the read side of the client takes it further.
    const short wakes = short(POLLIN | POLLERR | POLLHUP | (m_connected ? 0 : POLLOUT));
    if (socket >= 0 && ready > 0 && (fds[1].revents & wakes)) {
        errno = 0;
        rc = mosquitto_loop_read(m_client, 1);
        error = errno;
    }
    // The socket is asked for again before each step, as the read may have closed it.
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_client) >= 0 && ready > 0 &&
        (fds[1].revents & POLLOUT)) {
        errno = 0;
        rc = mosquitto_loop_write(m_client, 1);
        error = errno;
    }
    // Runs every turn, with or without traffic; this is where keep-alive pings are sent and a
    // silent broker is noticed.
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_client) >= 0)
        rc = mosquitto_loop_misc(m_client);
    // A socket that has gone without an error code is treated as a lost connection. After drop()
    // there is no client left, hence the return.
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_client) < 0 || m_refusedCode != 0) {
        drop(reasonFor(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc, error));
        return;
    }
    // Covers a host that accepts the connection or stays silent but never answers the CONNECT;
    // neither gives an error of its own.
    if (!m_connected && Clock::now() >= m_attemptStarted + kConnectWait)
        drop(QStringLiteral("no answer within %1 s")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(kConnectWait).count()));
}

// Lets the derived class say its last words, then drives the client itself, as turn() is no longer
// called, until they are acknowledged, something fails or the deadline passes. A client not yet
// connected is only destroyed.
void MqttSession::finish(Clock::time_point deadline)
{
    if (m_client && m_connected) {
        onEnd(m_client);
        while (m_client && !lastWordsTaken() && Clock::now() < deadline) {
            pollfd fd = {mosquitto_socket(m_client), POLLIN, 0};
            if (fd.fd < 0)
                break;
            if (mosquitto_want_write(m_client))
                fd.events |= POLLOUT;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Nothing ready by the deadline, or an error of poll(): either way the waiting is
            // over, and the goodbye below is still tried.
            if (::poll(&fd, 1, int(std::max<qint64>(left.count(), 0))) <= 0)
                break;
            int rc = MOSQ_ERR_SUCCESS;
            // The acknowledgement arrives in this read, which calls onPublished() and so can turn
            // lastWordsTaken() true.
            if (fd.revents & (POLLIN | POLLERR | POLLHUP))
                rc = mosquitto_loop_read(m_client, 1);
            if (rc == MOSQ_ERR_SUCCESS && (fd.revents & POLLOUT))
                rc = mosquitto_loop_write(m_client, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                break;
        }
        // A clean goodbye: the broker drops the will, as the last words have said it.
        if (mosquitto_socket(m_client) >= 0 && mosquitto_disconnect(m_client) == MOSQ_ERR_SUCCESS)
            mosquitto_loop_write(m_client, 1);
    }
    if (m_client) {
        mosquitto_destroy(m_client);
        m_client = nullptr;
    }
}

void MqttSession::connectCallback(mosquitto *, void *self, int rc)
{
    auto *session = static_cast<MqttSession *>(self);
    // Only noted here: turn() sees the code after the read returns and drops the client with the
    // matching text.
    if (rc != 0) {
        session->m_refusedCode = rc;
        return;
    }
    session->m_connected = true;
    // The delay goes back to the shortest only when the broker has accepted the login, so a broker
    // that keeps refusing is asked less and less often.
    session->m_retry = kFirstRetry;
    if (session->m_inOutage) {
        session->m_inOutage = false;
        std::fprintf(stderr, "Dulcavel: MQTT broker %s: connected again\n",
                     qPrintable(session->m_options.broker.url()));
    }
    // Called last, with m_connected already set. The callback comes only from within the client's
    // loop calls, so m_client is set by now.
    session->onConnected(session->m_client);
}

// For a QoS 1 message the library calls this when the broker has acknowledged it, not when it was
// sent.
void MqttSession::publishCallback(mosquitto *, void *self, int mid)
{
    static_cast<MqttSession *>(self)->onPublished(mid);
}

// The library frees the message after the callback, so onMessage() must copy whatever it wants to
// keep.
void MqttSession::messageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    if (message)
        static_cast<MqttSession *>(self)->onMessage(*message);
}

// Keeps only the latest error text. reasonFor() searches it for the TLS cause, which the return
// code alone does not tell.
void MqttSession::logCallback(mosquitto *, void *self, int level, const char *text)
{
    if (level == MOSQ_LOG_ERR && text)
        static_cast<MqttSession *>(self)->m_lastLogError = QString::fromUtf8(text);
}
