// SPDX-License-Identifier: GPL-3.0-or-later
// Lending a port over the session bus, on a bus of the test's own: a stand-in owner holds
// the emulator's port with the real serial component and lends it as the monitor does; the
// borrower is the setup tool's side, in this process or, where it must die holding the
// port, in a process of its own.

#include "port_holder.h"
#include "port_lend.h"
#include "private_bus.h"
#include "qccom32.h"
#include "test_station.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using EndReason = PortLendService::EndReason;

using Answer = PortHolder::Answer;

class tst_PortLend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lendsOnlyOnceThePortIsClosed();
    void lendEnds_data();
    void lendEnds();
    void noLend_data();
    void noLend();
    void stuckBusCostsTheOwnerNothing();

private:
    PrivateBus m_bus;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TestStation> m_station;
};

void tst_PortLend::initTestCase()
{
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
}

void tst_PortLend::init()
{
    m_bus.announce();
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
}

void tst_PortLend::cleanup()
{
    m_station.reset();
    m_boxes.reset();
}

void tst_PortLend::lendsOnlyOnceThePortIsClosed()
{
    PortLendService service;
    PortHolder holder(service);
    QVERIFY(holder.hold());
    QCOMPARE(service.offeredName(), PortLendServiceName(m_station->portPath(1)));
    QVERIFY(service.onBus());

    // Asked by the device's own name, not the link the owner opened: the same port.
    PortBorrower borrower;
    QVERIFY2(borrower.borrowAndWait(m_station->box().slavePath()), qPrintable(borrower.failure()));
    QVERIFY(borrower.holding());
    QVERIFY(service.lent());
    QVERIFY(!holder.line.Opened());
    // The owner has let go of the device: the borrower opens it as any program would.
    TQCCom32 own;
    QVERIFY2(own.Open(), qPrintable(own.OpenFailureText()));
    own.Send("M\r\n");
    QTRY_COMPARE(own.InCount(), 11);
    own.Close();

    QSignalSpy ended(&service, &PortLendService::lendEnded);
    borrower.giveBack();
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.at(0).at(0).value<EndReason>(), EndReason::GivenBack);
    QVERIFY(holder.line.Opened());
    QVERIFY(!service.lent());
    QVERIFY(!borrower.holding());
}

void tst_PortLend::lendEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<EndReason>("reason");

    QTest::newRow("given back") << "give back" << 30000 << EndReason::GivenBack;
    QTest::newRow("borrower killed") << "kill" << 30000 << EndReason::BorrowerGone;
    QTest::newRow("bound runs out") << "keep" << 300 << EndReason::TimedOut;
}

void tst_PortLend::lendEnds()
{
    QFETCH(QString, how);
    QFETCH(int, boundMs);
    QFETCH(EndReason, reason);

    PortLendService service(boundMs);
    PortHolder holder(service);
    QVERIFY(holder.hold());
    QSignalSpy ended(&service, &PortLendService::lendEnded);

    PortBorrower borrower;
    QProcess probe;
    if (how == QLatin1String("kill")) {
        probe.start(QStringLiteral(ZENTROVA_BORROW_PROBE), {m_station->portPath(1)});
        QVERIFY(probe.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine(), 10000);
        QCOMPARE(probe.readLine(), QByteArray("lent\n"));
        QVERIFY(service.lent());
        ::kill(pid_t(probe.processId()), SIGKILL);
        QVERIFY(probe.waitForFinished(10000));
    } else {
        QVERIFY2(borrower.borrowAndWait(m_station->portPath(1)), qPrintable(borrower.failure()));
        if (how == QLatin1String("give back"))
            borrower.giveBack();
    }
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).value<EndReason>(), reason);
    QVERIFY(holder.line.Opened());

    // Once over, the port can be lent again.
    PortBorrower next;
    QVERIFY2(next.borrowAndWait(m_station->portPath(1)), qPrintable(next.failure()));
}

void tst_PortLend::noLend_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("failure");

    QTest::newRow("no bus") << "no bus"
                            << "no session bus";
    QTest::newRow("no monitor") << "no monitor"
                                << "no monitor holds this device";
    QTest::newRow("monitor of another device") << "other device"
                                               << "no monitor holds this device";
    QTest::newRow("monitor refuses") << "refuse"
                                     << "the station is transmitting";
    QTest::newRow("monitor does not answer") << "ignore"
                                             << "the monitor did not answer within 1000 ms";
    QTest::newRow("lent to another already") << "lent"
                                             << "The port is lent already.";
}

void tst_PortLend::noLend()
{
    QFETCH(QString, setup);
    QFETCH(QString, failure);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (setup == QLatin1String("no bus")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(scratch.path()) + "/no-bus");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    SequencerEmulator otherBox;
    PortLendService service;
    PortHolder holder(service);
    if (setup == QLatin1String("other device")) {
        QVERIFY(otherBox.start(m_station->portPath(2)));
        holder.line.setPort(2);
    }
    if (setup != QLatin1String("no bus") && setup != QLatin1String("no monitor"))
        QVERIFY(holder.hold());
    if (setup == QLatin1String("refuse"))
        holder.answer = Answer::Refuse;
    if (setup == QLatin1String("ignore"))
        holder.answer = Answer::Ignore;
    PortBorrower first;
    if (setup == QLatin1String("lent"))
        QVERIFY2(first.borrowAndWait(m_station->portPath(1)), qPrintable(first.failure()));

    QSignalSpy ended(&service, &PortLendService::lendEnded);
    PortBorrower borrower;
    QVERIFY(!borrower.borrowAndWait(m_station->portPath(1)));
    QCOMPARE(borrower.failure(), failure);
    QVERIFY(!borrower.holding());

    if (setup == QLatin1String("ignore")) {
        // The owner closes its port at last, for a borrower that stopped waiting and said
        // so: the lend ends as it begins, not at its bound.
        holder.line.Close();
        service.portClosed();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).value<EndReason>(), EndReason::GivenBack);
        QVERIFY(holder.line.Opened());
    } else if (setup != QLatin1String("lent")) {
        QVERIFY(!service.lent());
        QCOMPARE(ended.size(), 0);
    }

    if (!runtime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtime);
    m_bus.announce();
}

void tst_PortLend::stuckBusCostsTheOwnerNothing()
{
    // A bus that takes the connection and never says a word.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray socketPath = QFile::encodeName(scratch.filePath(QStringLiteral("stuck")));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 8) == 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath);

    {
        PortLendService service;
        PortHolder holder(service);
        QVERIFY(holder.line.OpenQuietly());
        service.offer(holder.line.DevicePath());

        // The owner's loop goes on meanwhile: its poll keeps ticking and talking to the box.
        int ticks = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            ++ticks;
            holder.line.Send("M\r\n");
        });
        poll.start(10);
        PortBorrower borrower;
        QVERIFY(!borrower.borrowAndWait(m_station->portPath(1)));
        QCOMPARE(borrower.failure(), QStringLiteral("the monitor did not answer within 1000 ms"));
        QTRY_VERIFY(ticks >= 20);
        QVERIFY(!service.onBus());
        QVERIFY(m_station->box().received().startsWith("M\r\nM\r\n"));
    }
    // The connections waiting on it fail once it is gone.
    ::close(listener);
    m_bus.announce();
}

QTEST_GUILESS_MAIN(tst_PortLend)
#include "tst_portlend.moc"
