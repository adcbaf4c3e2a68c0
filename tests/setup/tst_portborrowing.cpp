// SPDX-License-Identifier: GPL-3.0-or-later
// The setup tool's transfers on a port a monitor holds, on a session bus of the test's own:
// a stand-in monitor polls the emulator on COM1 and lends its port on request. The box's
// own record of what reached it shows whether the monitor's polls kept out of the transfer.

#include "command_mode.h"
#include "main_window.h"
#include "port_holder.h"
#include "private_bus.h"
#include "qccom32.h"
#include "settings_file.h"
#include "setup_transfers.h"
#include "transfer_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>

using EndReason = PortLendService::EndReason;

namespace {

// The transfers' waits, scaled down: the box answers at once.
constexpr double kWaitScale = 0.1;

// The commands the box received, in order, each without its CR LF.
QList<QByteArray> commandsReceived(const SequencerEmulator &box)
{
    QByteArray stream;
    for (const SequencerEmulator::TraceEntry &entry : box.trace())
        if (entry.fromHost)
            stream += entry.bytes;
    QList<QByteArray> commands = stream.split('\n');
    if (!commands.isEmpty() && commands.constLast().isEmpty())
        commands.removeLast();
    for (QByteArray &command : commands)
        command.chop(command.endsWith('\r') ? 1 : 0);
    return commands;
}

// Polls, then the transfer's commands with no poll among them, then polls again: "" when
// so, else what is wrong.
QString transferKeptApart(const QList<QByteArray> &commands)
{
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        if (commands[i] != "M") {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    const QString all = QString::fromLatin1(commands.join(' '));
    if (first <= 0)
        return QStringLiteral("no poll before the transfer: ") + all;
    if (last == commands.size() - 1)
        return QStringLiteral("no poll after the transfer: ") + all;
    for (qsizetype i = first; i <= last; ++i)
        if (commands[i] == "M")
            return QStringLiteral("a poll inside the transfer: ") + all;
    if (commands[last] != "R")
        return QStringLiteral("the transfer does not end with R: ") + all;
    return {};
}

} // namespace

class tst_PortBorrowing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLineBorrows_data();
    void commandLineBorrows();
    void windowBorrows();
    void busyWithoutLender_data();
    void busyWithoutLender();

private:
    PrivateBus m_bus;
    std::unique_ptr<SetupTransferBench> m_bench;
    std::unique_ptr<PortLendService> m_service;
    std::unique_ptr<PortHolder> m_holder;
};

void tst_PortBorrowing::initTestCase()
{
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
}

void tst_PortBorrowing::init()
{
    m_bus.announce();
    m_bench = std::make_unique<SetupTransferBench>(kWaitScale);
    QVERIFY2(m_bench->start(), qPrintable(m_bench->error()));
    m_service = std::make_unique<PortLendService>();
    m_holder = std::make_unique<PortHolder>(*m_service);
}

void tst_PortBorrowing::cleanup()
{
    m_holder.reset();
    m_service.reset();
    m_bench.reset();
}

void tst_PortBorrowing::commandLineBorrows_data()
{
    QTest::addColumn<CommandAction>("action");
    QTest::newRow("read") << CommandAction::Read;
    QTest::newRow("write") << CommandAction::Write;
    QTest::newRow("compare") << CommandAction::Compare;
}

void tst_PortBorrowing::commandLineBorrows()
{
    QFETCH(CommandAction, action);
    const QString file = m_bench->station().path() + QStringLiteral("/box.zts");
    if (action != CommandAction::Read)
        QVERIFY(WriteSettingsFile(file, Main_Form->ReadSettingsFromWindow()).isEmpty());
    QVERIFY(m_holder->hold());
    m_holder->startPolling();
    QTRY_VERIFY(m_bench->box().received().startsWith("M\r\nM\r\n"));

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    TQCCom32 line;
    CommandMode mode(outStream, errStream, false, line, kWaitScale);
    QCOMPARE(mode.run(action, file, 1), 0);
    QVERIFY2(err.contains(QLatin1String("Vornex: COM1: ")), qPrintable(err));

    // The monitor has its port back and polls again.
    QTRY_COMPARE(m_holder->ends.size(), 1);
    QVERIFY(m_holder->line.Opened());
    const qsizetype before = m_bench->box().received().size();
    QTRY_VERIFY(m_bench->box().received().size() >= before + 6);
    const QString apart = transferKeptApart(commandsReceived(m_bench->box()));
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

void tst_PortBorrowing::windowBorrows()
{
    QVERIFY(m_holder->hold());
    m_holder->startPolling();
    QTRY_VERIFY(m_bench->box().received().startsWith("M\r\nM\r\n"));

    QVERIFY(runTransfer(Transfer::Read));
    checkResultShown(true, QStringLiteral("12"));
    QVERIFY(m_bench->boxes().boxes.isEmpty());
    // The window keeps its borrower, so the port goes back by GiveBack, not by a
    // connection that ends.
    QTRY_COMPARE(m_holder->ends, QList<EndReason>{EndReason::GivenBack});
    QVERIFY(m_holder->line.Opened());
    const qsizetype before = m_bench->box().received().size();
    QTRY_VERIFY(m_bench->box().received().size() >= before + 6);
    const QString apart = transferKeptApart(commandsReceived(m_bench->box()));
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

void tst_PortBorrowing::busyWithoutLender_data()
{
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("bus");

    QTest::newRow("command line, no bus") << false << false;
    QTest::newRow("command line, the holder lends nothing") << false << true;
    QTest::newRow("window, no bus") << true << false;
    QTest::newRow("window, the holder lends nothing") << true << true;
}

void tst_PortBorrowing::busyWithoutLender()
{
    QFETCH(bool, window);
    QFETCH(bool, bus);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!bus) {
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(scratch.path()) + "/no-bus");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    // Holds the port without offering it: a program that is no monitor, or a monitor on a
    // desktop without a bus.
    QVERIFY(m_holder->hold(false));
    const QString busy = QStringLiteral("Error opening COM1: %1: Device or resource busy")
                             .arg(m_bench->station().portPath(1));

    if (window) {
        QVERIFY(runTransfer(Transfer::Read));
        checkResultShown(false, QStringLiteral(" Unknown "));
        const QList<RecordingMessageBoxes::Box> warnings =
            m_bench->boxes().boxesOf(RecordingMessageBoxes::Kind::WarningAbortRetry);
        QCOMPARE(warnings.size(), 4);
        for (const RecordingMessageBoxes::Box &box : warnings)
            QCOMPARE(box.text, busy);
    } else {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        TQCCom32 line;
        CommandMode mode(outStream, errStream, false, line, kWaitScale);
        const QString file = m_bench->station().path() + QStringLiteral("/box.zts");
        QCOMPARE(mode.run(CommandAction::Read, file, 1), 1);
        QCOMPARE(err, QStringLiteral("Vornex: ") + busy + u'\n');
    }
    QVERIFY(m_holder->line.Opened());
    QVERIFY(m_holder->ends.isEmpty());

    if (!runtime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtime);
    m_bus.announce();
}

QTEST_MAIN(tst_PortBorrowing)
#include "tst_portborrowing.moc"
