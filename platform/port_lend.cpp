// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_lend.h"

#include "session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// Hands a serial port from the process that holds it to another one and back, over the session
// bus. The lender claims a bus name made from the device file's identity, and the borrower works
// out the same name and calls Borrow and GiveBack on it. The lender's state goes from Idle to
// Asked when a call comes in, to Lent when its owner reports the port closed, and back to Idle
// when the lend ends. Both sides connect on a separate thread and get the result through a shared
// BusLink, which their destructors clear first.
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
const QString kBusyError = QStringLiteral("org.zentrova.Dulcavel.Port.Error.Busy");
const QString kRefusedError = QStringLiteral("org.zentrova.Dulcavel.Port.Error.Refused");
const QString kNoOwnerError = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
const QString kNotLentError = QStringLiteral("org.zentrova.Dulcavel.Port.Error.NotLent");

// RequestName: fail at once rather than wait in the queue behind another owner.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;

// Qt keeps connections in a process-wide table by name, so each one made here needs a name of its
// own; the first ends in 1.
std::atomic<int> g_connectionCount{0};

QString newConnectionName(const char *role)
{
    return QStringLiteral("zentrova-port-%1-%2").arg(QLatin1String(role)).arg(++g_connectionCount);
}

} // namespace

namespace port_lend_detail {

// Who hears of the connection once it is made: cleared when that object goes, so a thread
// that finishes late talks to no one.
struct BusLink
{
    // Held while target is used or cleared, so the object cannot finish its destructor while the
    // connecting thread is posting to it.
    std::mutex mutex;
    QObject *target = nullptr;
};

} // namespace port_lend_detail

using port_lend_detail::BusLink;

namespace {

// Connecting waits for the bus's first answer, which a bus that is stuck never gives: that
// wait happens on a thread of its own, and `then` runs on the target's thread.
void connectOffThread(const std::shared_ptr<BusLink> &link, const QString &name,
                      std::function<void(const QDBusConnection &)> then)
{
    // The thread is detached and holds its own share of the link, so the BusLink outlives the
    // object that started it if need be.
    std::thread([link, name, then = std::move(then)] {
        const QString address = SessionBusAddress();
        // Greeted first: Qt makes every connection on one thread of its own, so a bus that
        // stalls in Qt's hands would hold up every other connection of the process too.
        const bool alive = !address.isEmpty() && GreetBus(address) != BusGreeting::Refused;
        // A QDBusConnection for a name never connected reports isConnected() false, so a dead bus
        // reaches `then` as an ordinary failed connection.
        const QDBusConnection bus =
            alive ? ConnectToBusCounted(address, name) : QDBusConnection(name);
        const std::lock_guard<std::mutex> lock(link->mutex);
        if (link->target)
            QMetaObject::invokeMethod(
                link->target, [then, bus] { then(bus); }, Qt::QueuedConnection);
    }).detach();
}

void forget(const std::shared_ptr<BusLink> &link)
{
    const std::lock_guard<std::mutex> lock(link->mutex);
    link->target = nullptr;
}

} // namespace

// stat follows links, so every path that leads to the same device file gives the same name. A file
// with st_dev 5 and st_ino 300 gives a name ending in d5_i300. An empty result means there is no
// such file.
QString PortLendServiceName(const QString &devicePath)
{
    struct stat info;
    if (devicePath.isEmpty() || ::stat(QFile::encodeName(devicePath).constData(), &info) != 0)
        return {};
    // A bus name's elements may not begin with a digit.
    return QStringLiteral("org.zentrova.Dulcavel.Port.d%1_i%2")
        .arg(quint64(info.st_dev))
        .arg(quint64(info.st_ino));
}

PortLendService::PortLendService(int boundMs, QObject *parent)
    : QObject(parent)
    , m_boundMs(boundMs)
    , m_link(std::make_shared<BusLink>())
{
    m_link->target = this;
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] { end(EndReason::TimedOut); });
}

PortLendService::~PortLendService()
{
    forget(m_link);
    // Closing the connection also makes the bus drop the name held on it. No lendEnded is emitted
    // from here.
    if (m_connected) {
        QDBusConnection bus(m_connectionName);
        bus.unregisterObject(kPortLendObjectPath);
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

// Moves the offer to another device; an empty or missing path gives an empty name, which gives up
// the old name and asks for no new one.
void PortLendService::offer(const QString &devicePath)
{
    const QString name = PortLendServiceName(devicePath);
    if (name == m_name)
        return;
    // Only a name already granted is released here. One still being asked for is released by the
    // reply handler in requestName, which sees that m_name has changed.
    if (m_held)
        releaseName(m_name);
    m_held = false;
    m_name = name;
    // If a connection is still being made, neither branch acts: connected() will ask for whatever
    // m_name is by then.
    if (m_connectionName.isEmpty()) {
        m_connectionName = newConnectionName("lender");
        connectOffThread(m_link, m_connectionName,
                         [this](const QDBusConnection &bus) { connected(bus); });
        return;
    }
    if (m_connected)
        requestName();
}

void PortLendService::connected(const QDBusConnection &bus)
{
    if (!bus.isConnected()) {
        // Tried again at the next offer: the bus may have started since.
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
        return;
    }
    m_connected = true;
    // The object is registered before the name is requested, so a borrower that finds the name
    // also finds the object behind it.
    QDBusConnection(bus).registerObject(kPortLendObjectPath, this,
                                        QDBusConnection::ExportScriptableSlots);
    requestName();
}

void PortLendService::requestName()
{
    if (m_name.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                       QStringLiteral("RequestName"));
    call << m_name << kDoNotQueue;
    auto *watch =
        new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(call), this);
    // Kept to compare with m_name when the answer comes, since offer() may run in between.
    const QString asked = m_name;
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, asked] {
        watch->deleteLater();
        const QDBusPendingReply<uint> reply = *watch;
        // An error or another owner leaves m_held false, and nothing asks again until a later
        // offer.
        if (reply.isError() || reply.value() != kPrimaryOwner)
            return;
        if (asked != m_name) {
            // The offer moved on while the bus answered.
            releaseName(asked);
            return;
        }
        m_held = true;
        emit offered(asked);
    });
}

void PortLendService::releaseName(const QString &name)
{
    if (!m_connected || name.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                       QStringLiteral("ReleaseName"));
    call << name;
    QDBusConnection(m_connectionName).send(call);
}

void PortLendService::Borrow()
{
    const QString who = message().service();
    // Returning normally sends an empty success reply, so a borrower that already has the port may
    // ask again without harm.
    if (m_state == State::Lent && who == m_borrower)
        return;
    if (m_state != State::Idle) {
        sendErrorReply(kBusyError, QStringLiteral("The port is lent already."));
        return;
    }
    // Holds back the automatic reply. The call is kept in m_pending until portClosed() or refuse()
    // answers it.
    setDelayedReply(true);
    m_pending = message();
    m_borrower = who;
    m_state = State::Asked;
    m_endPending = false;
    watchBorrower();
    // Emitted last, with the state already Asked, so that a handler may call portClosed() or
    // refuse() straight away.
    emit lendRequested();
}

void PortLendService::GiveBack()
{
    const QString who = message().service();
    // Only the borrower on record may end the lend; the sender's bus name decides this.
    if (m_state == State::Idle || who != m_borrower) {
        sendErrorReply(kNotLentError, QStringLiteral("The port is not lent to you."));
        return;
    }
    if (m_state == State::Asked) {
        // A borrower that gave up waiting: the owner's portClosed() ends the lend at once.
        m_endPending = true;
        m_pendingReason = EndReason::GivenBack;
        return;
    }
    end(EndReason::GivenBack);
}

// Called by the owner once its port is closed; this is what grants the lend. Without a pending
// request it does nothing.
void PortLendService::portClosed()
{
    if (m_state != State::Asked)
        return;
    m_state = State::Lent;
    // The borrower has already given up or gone, so no grant is sent, and the owner gets lendEnded
    // from within this very call.
    if (m_endPending) {
        end(m_pendingReason);
        return;
    }
    QDBusConnection(m_connectionName).send(m_pending.createReply());
    m_pending = QDBusMessage();
    // The time limit starts at the grant, so the time the owner took to close its port does not
    // count against the borrower.
    m_bound.start(m_boundMs);
}

// Turns down a request still waiting. No lendEnded follows, because no lend had begun.
void PortLendService::refuse(const QString &why)
{
    if (m_state != State::Asked)
        return;
    // A caller that has already given up or left gets no reply.
    if (!m_endPending)
        QDBusConnection(m_connectionName).send(m_pending.createErrorReply(kRefusedError, why));
    reset();
}

void PortLendService::watchBorrower()
{
    const QDBusConnection bus(m_connectionName);
    m_watcher =
        new QDBusServiceWatcher(m_borrower, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { borrowerGone(); });
    // The borrower may have gone between its call and the watch: ask once.
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                       QStringLiteral("NameHasOwner"));
    call << m_borrower;
    auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString asked = m_borrower;
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, asked] {
        watch->deleteLater();
        const QDBusPendingReply<bool> reply = *watch;
        // The answer counts only if the same borrower is still on record. After reset() m_borrower
        // is empty, so a late answer about an earlier borrower is dropped.
        if (!reply.isError() && !reply.value() && asked == m_borrower)
            borrowerGone();
    });
}

// May be reached twice for one departure, from the watcher and from the NameHasOwner answer; in
// the Idle state the second call does nothing.
void PortLendService::borrowerGone()
{
    // The owner has been asked to close its port and has not reported back, so the end is only
    // noted here and takes effect in portClosed().
    if (m_state == State::Asked) {
        m_endPending = true;
        m_pendingReason = EndReason::BorrowerGone;
        return;
    }
    if (m_state == State::Lent)
        end(EndReason::BorrowerGone);
}

// Ends a lend from the owner's side: no lendEnded is emitted and no message goes to the borrower.
// A request still in the Asked state is left alone.
void PortLendService::withdraw()
{
    if (m_state == State::Lent)
        reset();
}

void PortLendService::end(EndReason why)
{
    if (m_state == State::Idle)
        return;
    // Reset comes before the signal, so a handler finds the service Idle and ready for the next
    // Borrow.
    reset();
    emit lendEnded(why);
}

// Clears all that belongs to one lend but keeps the connection and the name, so the device stays
// on offer.
void PortLendService::reset()
{
    m_state = State::Idle;
    m_bound.stop();
    m_borrower.clear();
    m_pending = QDBusMessage();
    m_endPending = false;
    if (m_watcher) {
        // Deleted later and not at once, because this can run inside the watcher's own signal.
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

PortBorrower::PortBorrower(int answerMs, QObject *parent)
    : QObject(parent)
    , m_answerMs(answerMs)
    , m_link(std::make_shared<BusLink>())
{
    m_link->target = this;
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &PortBorrower::gaveUp);
}

PortBorrower::~PortBorrower()
{
    // The link is cut first so no late connection is posted here, and the port is given back while
    // the connection is still open to carry the message.
    forget(m_link);
    giveBack();
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// One borrow at a time. A second one is refused through `done` before this returns; the other
// outcomes arrive later, from the event loop.
void PortBorrower::borrow(const QString &devicePath, std::function<void(bool)> done)
{
    if (m_asking || m_holding) {
        m_failure = QStringLiteral("a borrow is under way already");
        if (done)
            done(false);
        return;
    }
    m_name = PortLendServiceName(devicePath);
    m_done = std::move(done);
    m_asking = true;
    // Numbers the attempts, so that a reply to an earlier one can be told from a reply to this
    // one.
    ++m_attempt;
    if (m_name.isEmpty()) {
        // Let the caller go on first, as for every other answer.
        QTimer::singleShot(0, this, [this] { answer(false, QStringLiteral("no such device")); });
        return;
    }
    // Covers making the connection as well as the lender's answer.
    m_deadline.start(m_answerMs);
    if (m_connected) {
        connected(QDBusConnection(m_connectionName));
        return;
    }
    if (m_connectionName.isEmpty()) {
        m_connectionName = newConnectionName("borrower");
        connectOffThread(m_link, m_connectionName,
                         [this](const QDBusConnection &bus) { connected(bus); });
    }
}

// Blocks the caller but not the thread's events: the bus replies and the deadline timer that
// settle the borrow are delivered by the local loop, and the callback stores the result and stops
// it.
bool PortBorrower::borrowAndWait(const QString &devicePath)
{
    QEventLoop loop;
    bool result = false;
    borrow(devicePath, [&](bool lent) {
        result = lent;
        loop.quit();
    });
    if (m_asking)
        loop.exec();
    return result;
}

void PortBorrower::connected(const QDBusConnection &bus)
{
    if (!bus.isConnected()) {
        // Tried again at the next borrow: the bus may have started since.
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
        answer(false, QStringLiteral("no session bus"));
        return;
    }
    m_connected = true;
    // The asker gave up while the connection was being made. The connection is kept, and the next
    // borrow uses it at once.
    if (!m_asking)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_name, kPortLendObjectPath, kPortLendInterface, QStringLiteral("Borrow"));
    // A monitor is running or it is not; the bus must not try to start one.
    call.setAutoStartService(false);
    auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(call, m_answerMs), this);
    const quint64 attempt = m_attempt;
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, attempt] {
        watch->deleteLater();
        const QDBusPendingReply<> reply = *watch;
        if (attempt != m_attempt || !m_asking) {
            // Lent after this side stopped waiting: hand it straight back.
            if (!reply.isError())
                sendGiveBack();
            return;
        }
        if (reply.isError()) {
            const QDBusError error = reply.error();
            // No answer in time is handled like the deadline, because the lender may still act on
            // the call.
            if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout) {
                gaveUp();
                return;
            }
            // These errors mean that nobody owns the device's name or that no lending object is
            // there; any other error, such as busy or refused, is passed on in its own words.
            const bool noOne = error.type() == QDBusError::ServiceUnknown ||
                               error.type() == QDBusError::UnknownObject ||
                               error.name() == kNoOwnerError;
            answer(false, noOne ? QStringLiteral("no monitor holds this device") : error.message());
            return;
        }
        answer(true, QString());
    });
}

void PortBorrower::gaveUp()
{
    if (!m_asking)
        return;
    answer(false, QStringLiteral("the monitor did not answer within %1 ms").arg(m_answerMs));
    // The monitor may yet close its port for this call; a GiveBack then ends that lend as
    // soon as it begins.
    sendGiveBack();
}

// Settles the borrow once. Whichever comes first, the reply, the deadline or a failed connection,
// clears m_asking, and later ones return at the check.
void PortBorrower::answer(bool lent, const QString &why)
{
    if (!m_asking)
        return;
    m_asking = false;
    m_deadline.stop();
    m_holding = lent;
    m_failure = why;
    // Moved out before it is called, since the callback may start a new borrow that stores its own
    // m_done.
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(lent);
}

// Does nothing unless a lend was granted, so calling it twice is harmless. The lender may have
// ended the lend by its time limit already; it then answers with an error that is not read.
void PortBorrower::giveBack()
{
    if (!m_holding)
        return;
    m_holding = false;
    sendGiveBack();
}

void PortBorrower::sendGiveBack()
{
    // Without a connection no Borrow can have been sent, so there is nothing to give back.
    if (!m_connected)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_name, kPortLendObjectPath, kPortLendInterface, QStringLiteral("GiveBack"));
    call.setAutoStartService(false);
    QDBusConnection(m_connectionName).send(call);
}
