// SPDX-License-Identifier: GPL-3.0-or-later
// The setup tool's transfers while the monitor polls the same port, the two programs as
// users run them, on a session bus of the test's own: the monitor lends its port for the
// transfer and takes it back. The emulator, in this process, keeps the record of every
// byte that reached it and when, which shows whether the monitor kept out of the transfer
// and how soon it polled again.

#include "main_window.h"
#include "private_bus.h"
#include "setup_transfers.h"
#include "transfer_script.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// The window's transfers' waits, scaled down; the command line's run at their length.
constexpr double kWaitScale = 0.1;

// What the box took from the programs, one command a line with when it was taken.
struct Command
{
    qint64 msecs;
    QByteArray text; // without its CR LF
};

QList<Command> commandsReceived(const SequencerEmulator &box)
{
    QList<Command> commands;
    QByteArray partial;
    for (const SequencerEmulator::TraceEntry &entry : box.trace()) {
        if (!entry.fromHost)
            continue;
        for (const char c : entry.bytes) {
            if (c == '\n') {
                partial.chop(partial.endsWith('\r') ? 1 : 0);
                commands.append({entry.msecs, partial});
                partial.clear();
            } else {
                partial += c;
            }
        }
    }
    return commands;
}

QString shown(const QList<Command> &commands)
{
    QStringList texts;
    for (const Command &command : commands)
        texts << QStringLiteral("%1@%2").arg(QString::fromLatin1(command.text)).arg(command.msecs);
    return texts.join(u' ');
}

// Polls, then the transfer's commands with no poll among them, ending in "R", then polls
// again, the first within a second of the transfer's end: "" when so, else what is wrong.
// The transfer ends `closeAfterMs` after its "R", when it closes the port.
QString lendSeen(const QList<Command> &commands, qint64 closeAfterMs)
{
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        if (commands[i].text != "M") {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first <= 0)
        return QStringLiteral("no poll before the transfer: ") + shown(commands);
    if (last == commands.size() - 1)
        return QStringLiteral("no poll after the transfer: ") + shown(commands);
    for (qsizetype i = first; i <= last; ++i)
        if (commands[i].text == "M")
            return QStringLiteral("a poll inside the transfer: ") + shown(commands);
    if (commands[first].text != "S" || commands[last].text != "R")
        return QStringLiteral("not a whole read: ") + shown(commands);
    if (commands[last + 1].msecs - commands[last].msecs > closeAfterMs + 1000)
        return QStringLiteral("the poll came back late: ") + shown(commands);
    return {};
}

} // namespace

class tst_PortLending : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLineReadWhileTheMonitorPolls_data();
    void commandLineReadWhileTheMonitorPolls();
    void windowReadWhileTheMonitorPolls_data();
    void windowReadWhileTheMonitorPolls();
    void killedBorrowerGivesThePortBack_data();
    void killedBorrowerGivesThePortBack();

private:
    // The monitor with its window, or as a service; true once it polls the box.
    bool startMonitor(bool headless);
    // Ends the monitor as a logout does; its event log is then complete.
    bool endMonitor();
    bool monitorPolls(int reports = 3);
    QByteArray eventLog() const;
    void startRead(QProcess &vornex);

    PrivateBus m_bus;
    std::unique_ptr<SetupTransferBench> m_bench;
    std::unique_ptr<QProcess> m_monitor;
};

void tst_PortLending::initTestCase()
{
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
}

void tst_PortLending::init()
{
    m_bench = std::make_unique<SetupTransferBench>(kWaitScale);
    QVERIFY2(m_bench->start(), qPrintable(m_bench->error()));
}

void tst_PortLending::cleanup()
{
    if (m_monitor && m_monitor->state() != QProcess::NotRunning) {
        m_monitor->kill();
        m_monitor->waitForFinished(10000);
    }
    m_monitor.reset();
    m_bench.reset();
}

bool tst_PortLending::startMonitor(bool headless)
{
    m_monitor = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    m_monitor->setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("--station"), m_bench->station().path()};
    if (headless) {
        // Its every event is a line on stderr, which would bury the test's own output.
        arguments << QStringLiteral("--headless") << QStringLiteral("--no-sound");
        m_monitor->setStandardErrorFile(QProcess::nullDevice());
    } else {
        m_monitor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    m_monitor->start(QStringLiteral(DULCAVEL_PROGRAM), arguments);
    return m_monitor->waitForStarted(10000) && monitorPolls();
}

bool tst_PortLending::endMonitor()
{
    m_monitor->terminate();
    return m_monitor->waitForFinished(20000) && m_monitor->exitCode() == 0;
}

bool tst_PortLending::monitorPolls(int reports)
{
    m_bench->box().clearTrace();
    return QTest::qWaitFor(
        [this, reports] { return m_bench->box().received().count("M\r\n") >= reports; }, 20000);
}

QByteArray tst_PortLending::eventLog() const
{
    QFile file(m_bench->station().path() + QStringLiteral("/Dulcavel-events.csv"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_PortLending::startRead(QProcess &vornex)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    vornex.setProcessEnvironment(env);
    vornex.start(QStringLiteral(VORNEX_PROGRAM),
                 {QStringLiteral("--station"), m_bench->station().path(), QStringLiteral("--read"),
                  m_bench->station().path() + QStringLiteral("/box.zts")});
}

void tst_PortLending::commandLineReadWhileTheMonitorPolls_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("monitor with its window") << false;
    QTest::newRow("headless monitor") << true;
}

void tst_PortLending::commandLineReadWhileTheMonitorPolls()
{
    QFETCH(bool, headless);
    QVERIFY(startMonitor(headless));
    QProcess vornex;
    startRead(vornex);
    QVERIFY(vornex.waitForFinished(30000));
    QCOMPARE(vornex.exitStatus(), QProcess::NormalExit);
    QVERIFY2(vornex.exitCode() == 0, vornex.readAllStandardError().constData());
    QVERIFY(QFile::exists(m_bench->station().path() + QStringLiteral("/box.zts")));

    const qsizetype polls = m_bench->box().received().count("M\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(m_bench->box().received().count("M\r\n") >= polls + 3, 10000);
    const QString seen = lendSeen(commandsReceived(m_bench->box()), kCloseExchangeMs);
    QVERIFY2(seen.isEmpty(), qPrintable(seen));

    QVERIFY(endMonitor());
    const QByteArray log = eventLog();
    QVERIFY2(log.contains(",port_lent,") && log.contains(",port_returned,"), log.constData());
    QVERIFY2(log.indexOf(",port_lent,") < log.indexOf(",port_returned,"), log.constData());
}

void tst_PortLending::windowReadWhileTheMonitorPolls_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("monitor with its window") << false;
    QTest::newRow("headless monitor") << true;
}

void tst_PortLending::windowReadWhileTheMonitorPolls()
{
    QFETCH(bool, headless);
    QVERIFY(startMonitor(headless));
    Main_Form->PageControl1->setCurrentWidget(Main_Form->TabSheet6);
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
    QVERIFY(runTransfer(Transfer::Read));
    checkResultShown(true, QStringLiteral("12"));
    QVERIFY(m_bench->boxes().boxes.isEmpty());

    const qsizetype polls = m_bench->box().received().count("M\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(m_bench->box().received().count("M\r\n") >= polls + 3, 10000);
    const QString seen =
        lendSeen(commandsReceived(m_bench->box()), qint64(kCloseExchangeMs * kWaitScale));
    QVERIFY2(seen.isEmpty(), qPrintable(seen));

    QVERIFY(endMonitor());
    const QByteArray log = eventLog();
    QVERIFY2(log.contains(",port_lent,") && log.contains(",port_returned,"), log.constData());
}

void tst_PortLending::killedBorrowerGivesThePortBack_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("monitor with its window") << false;
    QTest::newRow("headless monitor") << true;
}

void tst_PortLending::killedBorrowerGivesThePortBack()
{
    QFETCH(bool, headless);
    QVERIFY(startMonitor(headless));
    QProcess vornex;
    startRead(vornex);
    QVERIFY(QTest::qWaitFor([this] { return m_bench->box().received().contains("S\r\n"); }, 20000));
    ::kill(pid_t(vornex.processId()), SIGKILL);
    QVERIFY(vornex.waitForFinished(10000));
    QCOMPARE(vornex.exitStatus(), QProcess::CrashExit);
    const qsizetype atKill = m_bench->box().received().size();

    // The end of the borrower's bus connection ends the lend long before its bound.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_bench->box().received().mid(atKill).count("M\r\n") >= 3; }, 10000));
    QVERIFY(endMonitor());
    QVERIFY2(eventLog().contains(",port_returned,"), eventLog().constData());
}

QTEST_MAIN(tst_PortLending)
#include "tst_portlending.moc"
