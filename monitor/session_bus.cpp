// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_bus.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Qt keeps connections by name, so this one stays apart from QDBusConnection::sessionBus().
const QString kConnectionName = QStringLiteral("org.zentrova.Dulcavel.session");

enum class Verdict
{
    Waiting,
    Answered,
    Refused,
    NotOurs, // an address we do not greet ourselves: Qt tries it as ever
};

// The session bus's address as the bus library finds it: the environment, else the
// runtime folder's socket.
QString sessionAddress()
{
    const QByteArray set = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!set.isEmpty())
        return QString::fromLocal8Bit(set);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString socket = QString::fromLocal8Bit(runtime) + QStringLiteral("/bus");
        if (QFileInfo::exists(socket))
            return QStringLiteral("unix:path=") + socket;
    }
    return QString();
}

// Bus addresses write special bytes as %XX: "%20" becomes a space.
QByteArray unescaped(const QByteArray &value)
{
    return QByteArray::fromPercentEncoding(value);
}

// The socket of the first "unix:" entry with a path or an abstract name; nothing for any
// other kind of address (we open no network connection of our own).
std::optional<sockaddr_un> unixSocketOf(const QString &address, socklen_t &length)
{
    for (const QString &entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:")))
            continue;
        for (const QString &pair : entry.mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = pair.left(equals);
            const QByteArray value = unescaped(pair.mid(equals + 1).toLocal8Bit());
            const bool abstract = key == QLatin1String("abstract");
            if (!abstract && key != QLatin1String("path"))
                continue;
            sockaddr_un place = {};
            place.sun_family = AF_UNIX;
            // An abstract name starts after a zero byte, which the cleared structure already
            // holds.
            const std::size_t offset = abstract ? 1 : 0;
            // With >=, a path keeps room for its closing zero.
            if (value.isEmpty() || std::size_t(value.size()) + offset >= sizeof place.sun_path)
                return std::nullopt;
            std::memcpy(place.sun_path + offset, value.constData(), std::size_t(value.size()));
            // The length decides where an abstract name ends, so no closing zero is counted there;
            // a path counts one. "/run/user/1000/bus" gives the offset of sun_path + 18 + 1.
            length = socklen_t(offsetof(sockaddr_un, sun_path) + offset +
                               std::size_t(value.size()) + (abstract ? 0 : 1));
            return place;
        }
    }
    return std::nullopt;
}

} // namespace

// State held jointly by the owner and its detached thread, so whichever ends last frees it. The
// mutex guards the verdict, the descriptor, the flags and the receiver; the address is set before
// the thread starts and then only read.
struct SessionBus::Shared
{
    std::mutex mutex;
    std::condition_variable settled;
    Verdict verdict = Verdict::Waiting;
    QString address;
    // The socket being greeted on, published so the destructor can interrupt it; -1 when there is
    // none.
    int fd = -1;
    bool abandoned = false;
    bool connectWanted = false;
    SessionBus *receiver = nullptr; // cleared by the owner's destructor
    // Atomic, since stuck() reads it without the mutex.
    std::atomic<bool> inQtConnect{false};

    void settle(Verdict v)
    {
        std::lock_guard lock(mutex);
        verdict = v;
        settled.notify_all();
    }

    // The first line of the bus's handshake; any answer at all shows it is alive.
    Verdict greet()
    {
        socklen_t length = 0;
        const std::optional<sockaddr_un> place = unixSocketOf(address, length);
        if (!place)
            return Verdict::NotOurs;
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return Verdict::Refused;
        {
            // Testing abandoned and publishing fd under one lock leaves the destructor no gap:
            // either it finds the socket, or the thread sees the flag here.
            std::lock_guard lock(mutex);
            if (abandoned) {
                ::close(s);
                return Verdict::Refused;
            }
            fd = s;
        }
        Verdict result = Verdict::Refused;
        if (::connect(s, reinterpret_cast<const sockaddr *>(&*place), length) == 0) {
            // The protocol wants a zero byte first, then the user id as hex of its decimal digits:
            // 1000 is sent as "31303030".
            const QByteArray greeting = QByteArray(1, '\0') + "AUTH EXTERNAL " +
                                        QByteArray::number(::getuid()).toHex() + "\r\n";
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end
            // the program.
            if (::send(s, greeting.constData(), std::size_t(greeting.size()), MSG_NOSIGNAL) ==
                greeting.size()) {
                pollfd wait = {s, POLLIN, 0};
                int ready = 0;
                // Waits without limit; the destructor's shutdown() ends it. A signal merely
                // restarts the wait.
                do
                    ready = ::poll(&wait, 1, -1);
                while (ready < 0 && errno == EINTR);
                char answer[64];
                // After a shutdown or hang-up poll() also reports ready, but recv() then gives 0
                // bytes, so the result stays Refused.
                if (ready > 0 && ::recv(s, answer, sizeof answer, MSG_DONTWAIT) > 0)
                    result = Verdict::Answered;
            }
        }
        // fd is cleared and the socket closed under the lock, so the destructor cannot shut down a
        // descriptor number that has been reused.
        std::lock_guard lock(mutex);
        fd = -1;
        ::close(s);
        return abandoned ? Verdict::Refused : result;
    }

    void run()
    {
        const Verdict v = greet();
        settle(v);
        if (v != Verdict::Answered && v != Verdict::NotOurs)
            return;
        {
            std::unique_lock lock(mutex);
            // The predicate also catches a request made before this wait began.
            settled.wait(lock, [this] { return connectWanted || abandoned; });
            if (abandoned)
                return;
            inQtConnect = true;
        }
        // Called without the mutex: this may block for long, and the destructor needs the lock.
        const QDBusConnection bus = QDBusConnection::connectToBus(address, kConnectionName);
        inQtConnect = false;
        // Held until the call is queued, so the destructor cannot finish while receiver is in use.
        std::lock_guard lock(mutex);
        if (!receiver || !bus.isConnected())
            return;
        QPointer<SessionBus> to(receiver);
        QMetaObject::invokeMethod(
            receiver,
            [to, bus] {
                if (to)
                    emit to->connected(bus);
            },
            Qt::QueuedConnection);
    }
};

SessionBus::SessionBus(const QString &address, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->address = address.isEmpty() ? sessionAddress() : address;
    m_shared->receiver = this;
    if (m_shared->address.isEmpty()) {
        m_shared->verdict = Verdict::NotOurs;
        return;
    }
    // The thread takes its own reference to the shared state, not this object, which may be gone
    // first.
    std::thread([shared = m_shared] { shared->run(); }).detach();
}

SessionBus::~SessionBus()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->abandoned = true;
    // Wakes a greeting that waits for an answer.
    if (m_shared->fd >= 0)
        ::shutdown(m_shared->fd, SHUT_RDWR);
    m_shared->settled.notify_all();
}

// True means the greeting has a verdict, Refused and NotOurs included; Qt's connection starts only
// after connectWhenAnswered().
bool SessionBus::waitUntilSettled(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return m_shared->verdict != Verdict::Waiting; });
}

void SessionBus::closeToQt()
{
    // Qt knows no such transport, so connecting fails at once. An object made earlier keeps the
    // address it has already read.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

void SessionBus::connectWhenAnswered()
{
    std::lock_guard lock(m_shared->mutex);
    // With no address no thread was started, so nobody would act on the request.
    if (m_shared->address.isEmpty())
        return;
    m_shared->connectWanted = true;
    m_shared->settled.notify_all();
}

bool SessionBus::stuck() const
{
    return m_shared->inQtConnect;
}

QString SessionBus::address() const
{
    return m_shared->address;
}
