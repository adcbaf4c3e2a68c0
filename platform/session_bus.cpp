// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_bus.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Qt keeps connections by name: asking for this name again gives the connection already made under
// it.
const QString kConnectionName = QStringLiteral("org.zentrova.Dulcavel.session");

// Starts as Waiting and is settled once, to Connected or Refused.
enum class Verdict
{
    Waiting,
    Connected,
    Refused,
};

// What the environment announced before closeToQt closed it to Qt.
QString g_announced;
bool g_closed = false;
// A count and not a flag, because each SessionBus has its own thread and several may be inside
// Qt's connect together.
std::atomic<int> g_qtConnects{0};

// Values in a D-Bus address are percent-escaped: "%20" stands for a space.
QByteArray unescaped(const QByteArray &value)
{
    return QByteArray::fromPercentEncoding(value);
}

// The socket of the first "unix:" entry with a path or an abstract name; nothing for any
// other kind of address (we open no network connection of our own).
std::optional<sockaddr_un> unixSocketOf(const QString &address, socklen_t &length)
{
    // Semicolons separate alternatives. In "tcp:host=x;unix:path=/run/user/1000/bus" the first is
    // passed over and the second used.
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
            // On Linux sun_path has 108 bytes, so a path may have 107 and keep its closing zero. A
            // longer or empty value ends the search; later entries are not tried.
            if (value.isEmpty() || std::size_t(value.size()) + offset >= sizeof place.sun_path)
                return std::nullopt;
            std::memcpy(place.sun_path + offset, value.constData(), std::size_t(value.size()));
            // A path counts its closing zero: the 18 bytes of /run/user/1000/bus give 2 + 0 + 18 +
            // 1 = 21 on Linux. An abstract name must not, since every byte counted belongs to the
            // name.
            length = socklen_t(offsetof(sockaddr_un, sun_path) + offset +
                               std::size_t(value.size()) + (abstract ? 0 : 1));
            return place;
        }
    }
    return std::nullopt;
}

// Makes one send, and a partial one counts as failure. MSG_NOSIGNAL turns a bus that has hung up
// into an error return instead of a SIGPIPE, which would end the program.
bool sendAll(int s, const QByteArray &bytes)
{
    return ::send(s, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// What has come, waiting as long as it takes; empty when the bus has hung up.
QByteArray receiveSome(int s)
{
    // There is no time limit here. What ends a wait on a silent bus is a shutdown of the socket
    // from another thread, as SessionBus's destructor does: poll then returns and recv gives 0.
    pollfd wait = {s, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&wait, 1, -1);
    while (ready < 0 && errno == EINTR);
    char buffer[256];
    const ssize_t n = ready > 0 ? ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT) : -1;
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

QByteArray receiveLine(int s)
{
    QByteArray line;
    // Stops at a line end or once 4096 bytes are in, so a bus that never ends its line cannot fill
    // the memory. A hang-up drops a partial line and gives an empty result.
    while (!line.contains("\r\n") && line.size() < 4096) {
        const QByteArray more = receiveSome(s);
        if (more.isEmpty())
            return QByteArray();
        line += more;
    }
    return line;
}

// org.freedesktop.DBus.Hello as the wire carries a method call: little-endian, no body.
QByteArray helloCall()
{
    QByteArray m;
    // D-Bus aligns each value to its own size, counted from the start of the message.
    auto align = [&m](qsizetype n) {
        while (m.size() % n != 0)
            m += '\0';
    };
    auto u32 = [&](quint32 v) {
        align(4);
        for (int i = 0; i < 4; ++i)
            m += char((v >> (8 * i)) & 0xff);
    };
    m += 'l';
    m += char(1); // a method call
    m += char(0);
    m += char(1); // protocol version
    u32(0);       // body length
    u32(1);       // serial
    // The length of the header fields is not known yet, so its place, at byte 12, gets a zero that
    // is overwritten below.
    const qsizetype lengthAt = m.size();
    u32(0);
    align(8);
    const qsizetype fieldsAt = m.size();
    const QByteArray bus("org.freedesktop.DBus");
    for (const auto &[code, type, value] :
         {std::tuple{1, 'o', QByteArray("/org/freedesktop/DBus")}, std::tuple{2, 's', bus},
          std::tuple{3, 's', QByteArray("Hello")}, std::tuple{6, 's', bus}}) {
        // Each header field is a structure and starts on a multiple of 8. The codes used are path,
        // interface, member and destination.
        align(8);
        m += char(code);
        m += char(1); // the variant's signature: one type
        m += type;
        m += '\0';
        u32(quint32(value.size()));
        m += value;
        m += '\0';
    }
    // Padding between fields counts, padding after the last does not: the fields run from byte 16
    // to 125, so the length is 109, and the message is then filled up to 128 bytes.
    const quint32 fieldsLength = quint32(m.size() - fieldsAt);
    for (int i = 0; i < 4; ++i)
        m[lengthAt + i] = char((fieldsLength >> (8 * i)) & 0xff);
    align(8);
    return m;
}

} // namespace

QString SessionBusAddress()
{
    // After closeToQt() the environment holds only "disabled:", so the address remembered from
    // before is given.
    if (g_closed)
        return g_announced;
    const QByteArray set = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!set.isEmpty())
        return QString::fromLocal8Bit(set);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QString();
    const QByteArray socket = runtime + "/bus";
    struct stat info = {};
    // With nothing announced, the usual socket in the runtime folder is used, but only if a socket
    // really stands there.
    if (::stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return QString();
    return QStringLiteral("unix:path=") + QString::fromLocal8Bit(socket);
}

// The bus's own handshake up to its answer to Hello, the first call every client
// makes: a bus that answers that much is alive, and one that stalls before it is never
// handed to Qt, whose one bus thread would wait on it for every connection there is.
BusGreeting GreetBus(const QString &address, const std::function<void(int)> &holding)
{
    socklen_t length = 0;
    const std::optional<sockaddr_un> place = unixSocketOf(address, length);
    // NotOurs is no failure: run() goes on to Qt with such an address and skips only the greeting.
    if (!place)
        return BusGreeting::NotOurs;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return BusGreeting::Refused;
    // Handed out before connect, so that the owner can shut the socket down during any wait that
    // follows.
    if (holding)
        holding(s);
    BusGreeting result = BusGreeting::Refused;
    // The handshake opens with a zero byte, then names the user as the hex of the decimal digits:
    // uid 1000 is sent as "31303030".
    if (::connect(s, reinterpret_cast<const sockaddr *>(&*place), length) == 0 &&
        sendAll(s, QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() +
                       "\r\n")) {
        const QByteArray line = receiveLine(s);
        // Any bytes after Hello count as an answer; their content is not read. This socket is then
        // closed, and Qt makes a connection of its own.
        if (line.startsWith("OK ") && sendAll(s, QByteArray("BEGIN\r\n") + helloCall()) &&
            !receiveSome(s).isEmpty())
            result = BusGreeting::Answered;
    }
    // Withdrawn before the close: the system may give the number to another file at once, and a
    // late shutdown would hit that one.
    if (holding)
        holding(-1);
    ::close(s);
    return result;
}

// The count stays raised for as long as Qt's call blocks, which is what BusConnectUnderWay()
// reports.
QDBusConnection ConnectToBusCounted(const QString &address, const QString &name)
{
    ++g_qtConnects;
    const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    --g_qtConnects;
    return bus;
}

bool BusConnectUnderWay()
{
    return g_qtConnects > 0;
}

// Owned jointly by the SessionBus and its thread, so the thread can go on after the object is
// gone. The mutex guards what changes while the thread runs; the address is set before it starts
// and stays the same.
struct SessionBus::Shared
{
    std::mutex mutex;
    std::condition_variable settled;
    Verdict verdict = Verdict::Waiting;
    QString address;
    int fd = -1;
    bool abandoned = false;
    bool connectWanted = false;
    SessionBus *receiver = nullptr; // cleared by the owner's destructor

    // Wakes all waiters, because waitUntilSettled() and run() wait on the same condition for
    // different things.
    void settle(Verdict v)
    {
        std::lock_guard lock(mutex);
        verdict = v;
        settled.notify_all();
    }

    // The thread's whole life: greet the bus, connect through Qt, settle the verdict, then hold
    // the connection until connectWhenAnswered() asks for it or the owner goes.
    void run()
    {
        const BusGreeting greeting = GreetBus(address, [this](int s) {
            std::lock_guard lock(mutex);
            fd = s;
            // Let go before the greeting began: it ends at once.
            if (abandoned && s >= 0)
                ::shutdown(s, SHUT_RDWR);
        });
        if (greeting == BusGreeting::Refused) {
            settle(Verdict::Refused);
            return;
        }
        {
            // The owner may have gone during the greeting; Qt is then not asked to connect at all.
            std::lock_guard lock(mutex);
            if (abandoned)
                return;
        }
        // Past the greeting the bus can still stall; then this never returns, and
        // BusConnectUnderWay() says so.
        const QDBusConnection bus = ConnectToBusCounted(address, kConnectionName);
        settle(bus.isConnected() ? Verdict::Connected : Verdict::Refused);
        if (!bus.isConnected())
            return;
        std::unique_lock lock(mutex);
        settled.wait(lock, [this] { return connectWanted || abandoned; });
        if (abandoned || !receiver)
            return;
        // The lock is still held and the destructor needs it to clear `receiver`, so the object
        // exists while the call is queued. The signal is emitted later in the receiver's own
        // thread, where `to` is checked again.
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
    m_shared->address = address.isEmpty() ? SessionBusAddress() : address;
    m_shared->receiver = this;
    // With no address there is nothing to try: the verdict is Refused at once and no thread
    // starts, so no lock is needed.
    if (m_shared->address.isEmpty()) {
        m_shared->verdict = Verdict::Refused;
        return;
    }
    // Captures the shared state and not `this`. Detached, because a join in the destructor could
    // wait forever on a stalled connect.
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
    // Wakes a run() that is connected and waiting to be asked, so its thread can end.
    m_shared->settled.notify_all();
}

// True means settled, which includes Refused; false means the time ran out. A verdict already
// there returns without waiting.
bool SessionBus::waitUntilSettled(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return m_shared->verdict != Verdict::Waiting; });
}

void SessionBus::closeToQt()
{
    // The address must be remembered before the variable is overwritten, or "disabled:" would be
    // read back as the address.
    if (!g_closed)
        g_announced = SessionBusAddress();
    g_closed = true;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// May be called before the verdict: the flag stays set, and run() finds it when it comes to wait.
void SessionBus::connectWhenAnswered()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->address.isEmpty())
        return;
    m_shared->connectWanted = true;
    m_shared->settled.notify_all();
}

// Speaks for the whole process: a connect begun by another SessionBus counts too, and so does one
// that is merely still in progress.
bool SessionBus::stuck() const
{
    return BusConnectUnderWay();
}

QString SessionBus::address() const
{
    return m_shared->address;
}
