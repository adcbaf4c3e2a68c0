// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lending the monitor's serial port to the setup tool over the session bus.
//
// The monitor offers the port it holds under a bus name made from the device and inode
// behind its COMn entry, org.zentrova.Dulcavel.Port.d<device>_i<inode>, so two monitors of
// two stations on one desktop are told apart and the setup tool finds the one that holds
// the device it wants, whatever name led each program to it. The object
// /org/zentrova/Dulcavel/Port carries the interface org.zentrova.Dulcavel.Port:
//   Borrow()    answered once the monitor has closed the port (an error when it cannot
//               lend it, or has lent it to someone else already);
//   GiveBack()  the borrower is done; the monitor takes the port back.
// A lend also ends when the borrower's bus connection goes (it ended, crashed or was
// killed) and after a bound longer than any transfer.
//
// Neither side ever waits on the bus on its own thread: the connection is made on a thread
// of its own and every call is asynchronous, so a bus that does not answer costs the
// monitor's poll nothing and the setup tool at most its answer bound.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

inline const QString kPortLendObjectPath = QStringLiteral("/org/zentrova/Dulcavel/Port");
inline const QString kPortLendInterface = QStringLiteral("org.zentrova.Dulcavel.Port");

// The bus name a monitor holding `devicePath` (links followed) offers its port under; empty
// when the device cannot be looked at.
QString PortLendServiceName(const QString &devicePath);

namespace port_lend_detail {
struct BusLink;
}

// The monitor's side. The owner (what holds the port) hears lendRequested, closes its port
// and says portClosed(), or refuse(); it hears lendEnded when the port is its own again.
class PortLendService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zentrova.Dulcavel.Port")
public:
    enum class EndReason
    {
        GivenBack,    // the borrower called GiveBack
        BorrowerGone, // the borrower's bus connection went
        TimedOut,     // the bound ran out
    };
    Q_ENUM(EndReason)

    static constexpr int kDefaultBoundMs = 30000;

    explicit PortLendService(int boundMs = kDefaultBoundMs, QObject *parent = nullptr);
    ~PortLendService() override;

    // Offers the port of `devicePath` (empty: no offer). The bus connection is made at the
    // first offer; a changed device gives up the old name and asks for the new one.
    void offer(const QString &devicePath);
    // The name asked for; empty when nothing is offered.
    QString offeredName() const { return m_name; }
    // The name is held on the bus.
    bool onBus() const { return m_held; }
    // From the owner's portClosed() until the lend ends.
    bool lent() const { return m_state == State::Lent; }
    QString borrower() const { return m_borrower; }

    // The owner's answers to lendRequested.
    void portClosed();
    void refuse(const QString &why);
    // The owner took its port back before the borrower gave it (the user chose a port): the
    // lend is over, without lendEnded, and the next borrower is not told it is busy.
    void withdraw();

public slots:
    Q_SCRIPTABLE void Borrow();
    Q_SCRIPTABLE void GiveBack();

signals:
    // A borrower asks for the port: close it, then call portClosed().
    void lendRequested();
    // The lend is over: take the port back.
    void lendEnded(PortLendService::EndReason why);
    // The offer is on the bus under `name`.
    void offered(const QString &name);

private:
    enum class State
    {
        Idle,
        Asked, // Borrow waits for the owner's portClosed()
        Lent,
    };

    void connected(const QDBusConnection &bus);
    void requestName();
    void releaseName(const QString &name);
    void watchBorrower();
    void borrowerGone();
    void end(EndReason why);
    void reset();

    int m_boundMs;
    std::shared_ptr<port_lend_detail::BusLink> m_link;
    QString m_connectionName;
    bool m_connected = false;
    QString m_name;
    bool m_held = false;
    State m_state = State::Idle;
    QString m_borrower;
    QDBusMessage m_pending;
    bool m_endPending = false;
    EndReason m_pendingReason = EndReason::GivenBack;
    QTimer m_bound;
    QDBusServiceWatcher *m_watcher = nullptr;
};

// The setup tool's side: borrows the port of a device from the monitor that holds it.
class PortBorrower : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultAnswerMs = 1000;

    explicit PortBorrower(int answerMs = kDefaultAnswerMs, QObject *parent = nullptr);
    // Gives back what it holds.
    ~PortBorrower() override;

    // Asks the monitor holding `devicePath` for its port and returns at once; `done` runs
    // later on this object's thread with true once the monitor has closed the port, false
    // (see failure()) for no bus, no monitor of that device, a refusal or no answer within
    // the answer bound. A second call while one is under way is refused with false at once.
    void borrow(const QString &devicePath, std::function<void(bool lent)> done);
    // The same, running an event loop until the answer: for a caller with nothing else to do.
    bool borrowAndWait(const QString &devicePath);
    // Hands the port back; nothing when none is held.
    void giveBack();
    bool holding() const { return m_holding; }
    // Why the last borrow failed.
    QString failure() const { return m_failure; }

private:
    void connected(const QDBusConnection &bus);
    void gaveUp();
    void answer(bool lent, const QString &why);
    void sendGiveBack();

    int m_answerMs;
    std::shared_ptr<port_lend_detail::BusLink> m_link;
    QString m_connectionName;
    bool m_connected = false;
    bool m_asking = false;
    bool m_holding = false;
    QString m_name;
    QString m_failure;
    QTimer m_deadline;
    std::function<void(bool)> m_done;
    quint64 m_attempt = 0;
};
