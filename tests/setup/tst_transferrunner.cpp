// SPDX-License-Identifier: GPL-3.0-or-later
// The setup tool's transfers on a scripted line, without a pseudo-terminal: the exact calls
// and bytes of a read and a write, the time the box is given between them, and what the
// whole program makes of the answer it gets.

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "main_window.h"
#include "scripted_port.h"
#include "settings_image.h"
#include "setup_program.h"
#include "setup_transfers.h"
#include "test_station.h"
#include "transfer_runner.h"
#include "transfer_script.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// Runs the transfer scripts against a ScriptedPort, which records calls and sent bytes in `log`,
// their times in `timeline`, and answers a sent command from `replies`. The cases up to
// waitsCountFromTheLine hand a script straight to a TransferRunner; the last two drive the whole
// SetupProgram on the same kind of port and compare the settings the window ends up with. start()
// returns with the run still going, so a test waits for the final callback before it reads the
// log. The port is declared before the runner or program that uses it and so outlives it. At this
// scale a wait of 5500 ms takes 110 ms.
constexpr double kWaitScale = 0.02;
const QByteArray kImage = "0A0B0C0D0E0F0A0B0C0D0E200107070C";
// Must differ from the image of default settings, or the row that expects a failed read-back would
// see a match.
const QByteArray kOtherImage = "0008080808080808080808200107070C";

// What the box says to "S": a letter, the firmware version, the image, CR, LF.
QByteArray settingsAnswer(const QByteArray &image, const QByteArray &version = "12")
{
    // With a 32-character image and a two-character version this makes 37 bytes: 1 + 2 + 32 + 2.
    return "S" + version + image + "\r\n";
}

// A wait the runner was asked for, as the line sees it: the time from the call `from` to
// the call `to` that follows it.
struct Gap
{
    QString from;
    QString to;
    // At full length; the check multiplies it by kWaitScale.
    int ms;
};

// Time of the first entry named `what` at index `after` or later, -1 if there is none. A write
// sends "R" twice, so a search from the start finds the first one; pass `after` to look for a call
// that follows another.
qint64 timeOf(const ScriptedPort &port, const QString &what, qsizetype after = 0)
{
    for (qsizetype i = after; i < port.timeline.size(); ++i)
        if (port.timeline.at(i).what == what)
            return port.timeline.at(i).atMs;
    return -1;
}

} // namespace

// addColumn and QFETCH carry the value in a QVariant, which needs the type known to Qt. The macro
// specialises a Qt template, so it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Transfer)

class tst_TransferRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void callsAndWaits_data();
    void callsAndWaits();
    void refusedWhileRunning();
    void interruptClosesTheExchange_data();
    void interruptClosesTheExchange();
    void hangUpEndsAtOnce_data();
    void hangUpEndsAtOnce();
    void waitsCountFromTheLine();
    void programOnScriptedLine_data();
    void programOnScriptedLine();
    void badFieldToldInTheToolsBox();
};

// By default Qt quits the application once its last window closes. The program rows each open and
// drop the windows, and a quit between them could cut short the event loops later rows wait in.
void tst_TransferRunner::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

// Each row gives the full call log of one undisturbed transfer, how often the advance callback
// runs, and the least waits between calls.
void tst_TransferRunner::callsAndWaits_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("advances");
    QTest::addColumn<QList<Gap>>("gaps");

    QTest::newRow("read: request, 5.5 s, take the answer, end, 1.5 s, close")
        << Transfer::Read << QStringList{"open", "purge", "S\r\n", "receive", "R\r\n", "close"} << 4
        << QList<Gap>{{"S\r\n", "receive", 5500}, {"R\r\n", "close", 1500}};
    // The log holds strings, so the command's bytes are converted to compare with it.
    const QString command = QString::fromLatin1(BuildWriteCommand(kImage));
    // "R" occurs twice in this log; the gaps that name it mean the first, which is the one timeOf
    // finds. The read-back's own "R" is checked by its place in the call list alone.
    QTest::newRow("write: command, 5.5 s, end, 1.5 s, read back after 1 s")
        << Transfer::Write
        << QStringList{"open", command, "R\r\n", "purge", "S\r\n", "receive", "R\r\n", "close"} << 4
        << QList<Gap>{
               {command, "R\r\n", 5500}, {"R\r\n", "purge", 1500}, {"S\r\n", "receive", 1000}};
}

void tst_TransferRunner::callsAndWaits()
{
    QFETCH(Transfer, transfer);
    QFETCH(QStringList, calls);
    QFETCH(int, advances);
    QFETCH(QList<Gap>, gaps);

    ScriptedPort port;
    port.replies.insert("S\r\n", settingsAnswer(kImage));
    TransferRunner runner(kWaitScale);
    int advanced = 0;
    // Optional, so that a run that ended with an empty answer can be told from one that has not
    // ended.
    std::optional<QByteArray> answer;
    const TransferScript script =
        transfer == Transfer::Read ? ReadScript() : WriteScript(BuildWriteCommand(kImage));
    QVERIFY(runner.start(
        script, port, [&] { ++advanced; }, [&](const QByteArray &taken) { answer = taken; }));
    QVERIFY(runner.running());
    QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));

    QVERIFY(!runner.running());
    // Comes before the gaps: once the log matches, the calls they name are known to be there.
    QCOMPARE(port.log, calls);
    QCOMPARE(*answer, settingsAnswer(kImage));
    QCOMPARE(advanced, advances);
    QVERIFY(!port.Opened());
    for (const Gap &gap : gaps) {
        const qint64 from = timeOf(port, gap.from);
        // Searching from the place of `from` keeps an earlier call of the same name from being
        // taken for `to`. This relies on log and timeline having the same indexes.
        const qint64 to = timeOf(port, gap.to, port.log.indexOf(gap.from));
        QVERIFY(from >= 0 && to >= 0);
        // The line's clock counts whole milliseconds, so a wait may read one short.
        const double least = gap.ms * kWaitScale - 1;
        QVERIFY2(
            to - from >= least,
            qPrintable(
                QStringLiteral("%1 to %2: %3 ms").arg(gap.from.trimmed(), gap.to).arg(to - from)));
    }
}

// A start() during a run must return false and leave the first run undisturbed: it still finishes,
// and the port is opened just once. The first start also shows that the advance callback may be
// null.
void tst_TransferRunner::refusedWhileRunning()
{
    ScriptedPort port;
    TransferRunner runner(kWaitScale);
    bool done = false;
    QVERIFY(runner.start(ReadScript(), port, nullptr, [&](const QByteArray &) { done = true; }));
    QVERIFY(!runner.start(WriteScript(BuildWriteCommand(kImage)), port, nullptr, nullptr));
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
    QCOMPARE(port.log.count(QStringLiteral("open")), 1);
    // The write command begins with "U" and no other call or command in the log has that capital,
    // so one is enough to betray the refused script.
    QVERIFY2(!port.log.join(QString()).contains(QLatin1Char('U')), "the refused write sent");
}

// An interrupt skips what is left of the script but still sends "R", unless the script's last "R"
// has already gone, and then closes. The rows differ in where it strikes; in the write rows the
// command is out already, so settingsSent is true.
void tst_TransferRunner::interruptClosesTheExchange_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<QString>("after"); // interrupted once this was sent
    QTest::addColumn<int>("interrupts");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("settleMs"); // the least time from the command to "R"; -1: none
    QTest::addColumn<bool>("settingsSent");

    const QString command = QString::fromLatin1(BuildWriteCommand(kImage));
    QTest::newRow("read, waiting for the answer")
        << Transfer::Read << "S\r\n"
        << 1 << QStringList{"open", "purge", "S\r\n", "R\r\n", "close"} << -1 << false;
    QTest::newRow("read, after its R")
        << Transfer::Read << "R\r\n"
        << 1 << QStringList{"open", "purge", "S\r\n", "receive", "R\r\n", "close"} << -1 << false;
    QTest::newRow("write, in the box's time: given it whole")
        << Transfer::Write << command << 1 << QStringList{"open", command, "R\r\n", "close"}
        << kWriteSettleMs << true;
    QTest::newRow("write, in the box's time, twice: at once")
        << Transfer::Write << command << 2 << QStringList{"open", command, "R\r\n", "close"} << -1
        << true;
    QTest::newRow("write, in the read-back")
        << Transfer::Write << "S\r\n"
        << 1 << QStringList{"open", command, "R\r\n", "purge", "S\r\n", "R\r\n", "close"} << -1
        << true;
}

// Interrupts a run once `after` is in the log, then checks the shortened call list, the reported
// ending and, where settleMs is set, that the box still got its time before "R".
void tst_TransferRunner::interruptClosesTheExchange()
{
    QFETCH(Transfer, transfer);
    QFETCH(QString, after);
    QFETCH(int, interrupts);
    QFETCH(QStringList, calls);
    QFETCH(int, settleMs);
    QFETCH(bool, settingsSent);

    // A second interrupt cuts the box's time short: with its real length, a wait that ran
    // on would show.
    const double scale = interrupts > 1 ? 1.0 : kWaitScale;
    ScriptedPort port;
    port.replies.insert("S\r\n", settingsAnswer(kImage));
    TransferRunner runner(scale);
    std::optional<QByteArray> answer;
    const TransferScript script =
        transfer == Transfer::Read ? ReadScript() : WriteScript(BuildWriteCommand(kImage));
    QVERIFY(runner.start(script, port, nullptr, [&](const QByteArray &taken) { answer = taken; }));
    const bool reached = QTest::qWaitFor([&] { return port.log.contains(after); }, 20000);
    // Called back to back with no event handled in between, so the second interrupt arrives while
    // the wait left by the first is still pending.
    for (int i = 0; i < interrupts; ++i)
        runner.interrupt();
    // Only the box's time after the write command is waited out.
    QCOMPARE(runner.settling(), interrupts == 1 && settleMs > 0);
    // For two interrupts the limit is half of kWriteSettleMs at scale 1.0: a wait that was not cut
    // short would last the whole of it and miss the limit.
    const bool ended = QTest::qWaitFor([&] { return answer.has_value(); },
                                       interrupts > 1 ? kWriteSettleMs / 2 : 20000);
    QVERIFY(reached);
    QVERIFY2(ended, qPrintable(port.log.join(u'|')));

    QCOMPARE(port.log, calls);
    QVERIFY(!port.Opened());
    QCOMPARE(runner.ending(), TransferRunner::Ending::Interrupted);
    QCOMPARE(runner.writeCommandSent(), settingsSent);
    if (settleMs > 0) {
        // calls.at(1) is the write command in the row that sets settleMs; in the read rows that
        // place holds "purge".
        const qint64 gap = timeOf(port, "R\r\n") - timeOf(port, calls.at(1));
        QVERIFY2(gap >= settleMs * scale - 1, qPrintable(QString::number(gap)));
    }
}

// Unlike an interrupt, a failed line gets no closing "R": nothing more is sent, and the port is
// just closed.
void tst_TransferRunner::hangUpEndsAtOnce_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("calls");
    const QByteArray command = BuildWriteCommand(kImage);
    QTest::newRow("read, after its request")
        << Transfer::Read << QByteArray("S\r\n") << QStringList{"open", "purge", "S\r\n", "close"};
    QTest::newRow("write, after the command")
        << Transfer::Write << command << QStringList{"open", QString::fromLatin1(command), "close"};
}

// The port hangs up after the bytes in `after`. The final callback must still come, with an empty
// answer, and lineFailure() must pass on the port's own failure text.
void tst_TransferRunner::hangUpEndsAtOnce()
{
    QFETCH(Transfer, transfer);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, calls);
    ScriptedPort port;
    port.hangUpAfter = after;
    TransferRunner runner(kWaitScale);
    std::optional<QByteArray> answer;
    int advanced = 0;
    const TransferScript script =
        transfer == Transfer::Read ? ReadScript() : WriteScript(BuildWriteCommand(kImage));
    QVERIFY(runner.start(
        script, port, [&] { ++advanced; }, [&](const QByteArray &taken) { answer = taken; }));
    QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
    QCOMPARE(port.log, calls);
    QCOMPARE(runner.ending(), TransferRunner::Ending::LineFailed);
    QCOMPARE(runner.lineFailure(), port.failure);
    QCOMPARE(*answer, QByteArray());
}

void tst_TransferRunner::waitsCountFromTheLine()
{
    // The runner adds what the line says its bytes still take to every wait.
    ScriptedPort port;
    // Not scaled, unlike the waits: the full 300 ms must be added. That is far more than the
    // scaled wait of 110 ms before "receive", so a runner that ignored it would fall clearly
    // short.
    port.sendingMs = 300;
    TransferRunner runner(kWaitScale);
    bool done = false;
    QVERIFY(runner.start(ReadScript(), port, nullptr, [&](const QByteArray &) { done = true; }));
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
    const qint64 request = timeOf(port, "S\r\n");
    const qint64 taken = timeOf(port, "receive");
    QVERIFY2(taken - request >= kReadAnswerMs * kWaitScale + port.sendingMs - 1,
             qPrintable(QString::number(taken - request)));
    const qint64 end = timeOf(port, "R\r\n");
    QVERIFY(timeOf(port, "close") - end >= kCloseExchangeMs * kWaitScale + port.sendingMs - 1);
}

// On any failure the window must keep what it held, so imageAfter equals `start` in every row but
// the valid read.
void tst_TransferRunner::programOnScriptedLine_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<QByteArray>("windowImage"); // what the window holds before
    QTest::addColumn<QByteArray>("reply");       // the box's answer to "S"
    QTest::addColumn<bool>("success");
    QTest::addColumn<QByteArray>("imageAfter");

    const QByteArray start = EncodeSettingsImage(SequencerSettings{});
    QTest::newRow("read of a valid answer loads it")
        << Transfer::Read << start << settingsAnswer(kImage, "3B") << true << kImage;
    QTest::newRow("read without an answer keeps the window's settings")
        << Transfer::Read << start << QByteArray() << false << start;
    // Without its last byte the answer ends in CR and lacks the LF.
    QTest::newRow("read of an answer one short keeps the window's settings")
        << Transfer::Read << start << settingsAnswer(kImage, "3B").chopped(1) << false << start;
    QTest::newRow("write read back as sent")
        << Transfer::Write << start << settingsAnswer(start, "3B") << true << start;
    // The version is the same as in the row above, so the image alone decides the failure.
    QTest::newRow("write read back as another image")
        << Transfer::Write << start << settingsAnswer(kOtherImage, "3B") << false << start;
}

void tst_TransferRunner::programOnScriptedLine()
{
    QFETCH(Transfer, transfer);
    QFETCH(QByteArray, windowImage);
    QFETCH(QByteArray, reply);
    QFETCH(bool, success);
    QFETCH(QByteArray, imageAfter);

    ScriptedPort port;
    // An empty reply adds no entry, leaving "S" unanswered.
    if (!reply.isEmpty())
        port.replies.insert("S\r\n", reply);
    SetupProgram program(QString(), &port, kWaitScale);
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
    // Confirms the row's precondition: a freshly started window shows the default settings.
    QCOMPARE(EncodeSettingsImage(Main_Form->ReadSettingsFromWindow()), windowImage);

    QVERIFY(runTransfer(transfer, 20000));
    checkResultShown(success, QStringLiteral("3B"));
    QCOMPARE(EncodeSettingsImage(Main_Form->ReadSettingsFromWindow()), imageAfter);
    QVERIFY(!port.Opened());
    // Entry 0 is "open", so the command is entry 1. value() gives an empty string for a log that
    // is too short, which fails the comparison instead of reading out of range.
    if (transfer == Transfer::Write)
        QCOMPARE(port.log.value(1), QString::fromLatin1(BuildWriteCommand(windowImage)));
}

// The settings image only reports a bad field; the window puts it in the tool's own box, once
// for each bit taken from the field, and the read goes on with those bits clear.
void tst_TransferRunner::badFieldToldInTheToolsBox()
{
    // In place before the program starts, so that the boxes it shows are recorded.
    RecordingMessageBoxes boxes;
    ScriptedPort port;
    // "G1" replaces the first field, "0A", and G is no hexadecimal digit; the other 30 characters
    // stay valid.
    port.replies.insert("S\r\n", settingsAnswer("G1" + kImage.mid(2)));
    SetupProgram program(QString(), &port, kWaitScale);
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));

    QVERIFY(runTransfer(Transfer::Read, 20000));
    checkResultShown(true, QStringLiteral("12"));
    const auto shown = boxes.boxesOf(RecordingMessageBoxes::Kind::Information);
    // One box for each output, although a single field is bad.
    QCOMPARE(shown.size(), kOutputCount);
    for (const RecordingMessageBoxes::Box &box : shown) {
        QCOMPARE(box.title, QStringLiteral("Vornex"));
        QCOMPARE(box.text, QStringLiteral("This is not hexadecimal number"));
    }
    // The bad field reads back as "00", not as the 1 its second digit might suggest, and the
    // remaining fields are loaded unchanged.
    QCOMPARE(EncodeSettingsImage(Main_Form->ReadSettingsFromWindow()), "00" + kImage.mid(2));
}

QTEST_MAIN(tst_TransferRunner)
#include "tst_transferrunner.moc"
