// SPDX-License-Identifier: GPL-3.0-or-later
// The serial component against the emulator on a real pseudo-terminal: line set-up,
// moving bytes without waiting, exclusive use (flock for root, TIOCEXCL for everyone else),
// the warning box with Abort and Retry, refused devices, and a device pulled while open.

#include "prompting_line.h"
#include "qccom32.h"
#include "test_station.h"
#include "unprivileged.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using Kind = RecordingMessageBoxes::Kind;
using Answer = MessageBoxes::WarningAnswer;

namespace {

const QByteArray kPoll = "M\r\n";
const QByteArray kReport = QByteArray("M122222200") + '\n';

// Runs the open probe on COM<port> of the folder as an unprivileged user: "nobody"
// (65534, which needs no passwd entry) under root, else the tester, whom TIOCEXCL stops
// just the same.
struct ProbeResult
{
    bool started = false;
    int exitCode = -1;
    QString output;
};

ProbeResult probeAsNobody(const QString &folder, int port)
{
    ProbeResult result;
    // The probe and the folder must be reachable by that user wherever the build lives.
    const QString probe = folder + QStringLiteral("/open_probe");
    QFile::remove(probe);
    if (!QFile::copy(QStringLiteral(ZENTROVA_OPEN_PROBE), probe))
        return result;
    QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther);
    QProcess process;
    startUnprivileged(process, probe, {folder, QString::number(port)});
    result.started = process.waitForStarted(10000) && process.waitForFinished(20000);
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return result;
}

// A pty is made for its owner only; let another user reach it, as a serial adapter in the
// dialout group would be, so that only the exclusive flag can keep that user out.
bool letOthersIn(const QString &device)
{
    return QFile::setPermissions(device, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                             QFile::WriteGroup | QFile::ReadOther |
                                             QFile::WriteOther);
}

} // namespace

class tst_QCCom32 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openSetsTheLineAndCloseRestoresIt();
    void baudChangeReopens();
    void inCountAndReceiveTakeWhatWaits();
    void receiveNeverWaits();
    void purgeDiscardsEarlyBytes();
    void sendArrivesWhole();
    void openWhileOpenReopens();
    void portChangeReopensOnTheNewPort();
    void heldPortIsRefusedWithWarning();
    void exclusiveFlagRefusesAnotherUser();
    void refusedPermissionSaysWhatToDo_data();
    void refusedPermissionSaysWhatToDo();
    void abortGivesUpAfterRetries();
    void retryOpensOnceThePortIsThere();
    void openInsideTheWarningDoesNotStack();
    void failedOpen_data();
    void failedOpen();
    void closedPortIsQuiet();
    void sendAndReceiveOpenFirst();
    void pulledDeviceGoesQuiet();
    void takeExactly_data();
    void takeExactly();
    void stalledLineEndsTheSend();
    void closeWaitsOutTheWireTime();
    void sendThenCloseArrivesIntact_data();
    void sendThenCloseArrivesIntact();
    void goneDeviceIsNotWaitedFor_data();
    void goneDeviceIsNotWaitedFor();

private:
    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
};

void tst_QCCom32::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    m_boxes = std::make_unique<RecordingMessageBoxes>();
}

void tst_QCCom32::cleanup()
{
    m_boxes.reset();
    m_station.reset();
}

void tst_QCCom32::openSetsTheLineAndCloseRestoresIt()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    SequencerEmulator &box = m_station->box();
    QVERIFY(setForeignLine(box.slavePath(), 9600, true));

    TQCCom32 port;
    QVERIFY(port.Open());
    QVERIFY(port.Opened());
    QVERIFY(m_boxes->boxes.isEmpty());
    const SequencerEmulator::LineSettings line = box.lineSettings();
    QCOMPARE(line.baud, 2400);
    QCOMPARE(line.dataBits, 8);
    QVERIFY(!line.parity);
    QCOMPARE(line.stopBits, 1);
    QVERIFY(!line.hardwareFlow);
    QVERIFY(!line.softwareFlow);
    QVERIFY(line.raw);
    QVERIFY(line.receiverOn);
    QVERIFY(line.modemLinesIgnored);

    port.Close();
    QVERIFY(!port.Opened());
    const SequencerEmulator::LineSettings after = box.lineSettings();
    QCOMPARE(after.baud, 9600);
    QVERIFY(!after.raw);
}

void tst_QCCom32::baudChangeReopens()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    TQCCom32 port;
    QVERIFY(port.Open());
    port.setBaud(9600);
    QVERIFY(port.Opened());
    QCOMPARE(m_station->box().lineSettings().baud, 9600);

    port.setBaud(1234);
    QVERIFY(!port.Opened());
    QVERIFY(m_boxes->boxes.isEmpty());
    QVERIFY2(port.OpenFailureText().endsWith(QLatin1String("unsupported baud rate 1234")),
             qPrintable(port.OpenFailureText()));
}

void tst_QCCom32::inCountAndReceiveTakeWhatWaits()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    TQCCom32 port;
    QVERIFY(port.Open());
    QCOMPARE(port.InCount(), 0);
    QCOMPARE(port.Send(kPoll), qint64(kPoll.size()));
    QVERIFY(m_station->waitForSent(kReport.size()));
    QTRY_COMPARE(port.InCount(), int(kReport.size()));
    QCOMPARE(port.Receive(), kReport);
    QCOMPARE(port.InCount(), 0);
    QCOMPARE(port.Receive(), QByteArray());
}

void tst_QCCom32::receiveNeverWaits()
{
    // The answer's second half is held back far longer than the test runs: a Receive that
    // waited for more, or for a whole line, would hang here instead of returning the half.
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    m_station->box().setFaults({.splitReplyGapMs = 60000});
    TQCCom32 port;
    QVERIFY(port.Open());
    QCOMPARE(port.Receive(), QByteArray());
    port.Send(kPoll);
    QTRY_VERIFY(port.InCount() > 0);
    QCOMPARE(port.Receive(), kReport.left(kReport.size() / 2));
    QCOMPARE(port.Receive(), QByteArray());
}

void tst_QCCom32::purgeDiscardsEarlyBytes()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    TQCCom32 port;
    QVERIFY(port.Open());
    port.Send("S\r\n");
    QTRY_COMPARE(port.InCount(), 37);
    port.Purge();
    QCOMPARE(port.InCount(), 0);
    port.Send(kPoll);
    QTRY_COMPARE(port.InCount(), int(kReport.size()));
    QCOMPARE(port.Receive(), kReport);
}

void tst_QCCom32::sendArrivesWhole()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    const QByteArray command = "U0F0808080808080808080808010007055F\r\n";
    QCOMPARE(command.size(), 37);
    TQCCom32 port;
    QVERIFY(port.Open());
    QCOMPARE(port.Send(command), qint64(37));
    QVERIFY(m_station->waitForReceived(command));
}

void tst_QCCom32::openWhileOpenReopens()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    TQCCom32 port;
    QVERIFY(port.Open());
    port.Send("S\r\n");
    QTRY_COMPARE(port.InCount(), 37);
    // The reopened descriptor must not trip over the lock of the one it replaces.
    QVERIFY(port.Open());
    QVERIFY(m_boxes->boxes.isEmpty());
    port.Purge();
    port.Send(kPoll);
    QTRY_COMPARE(port.InCount(), int(kReport.size()));
    QCOMPARE(port.Receive(), kReport);
}

void tst_QCCom32::portChangeReopensOnTheNewPort()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    SequencerEmulator second;
    second.setPaced(false);
    second.setStatusReport(QByteArray("M044444400") + '\n');
    QVERIFY2(second.start(m_station->portPath(2)), qPrintable(second.errorString()));

    TQCCom32 port;
    QVERIFY(port.Open());
    port.setPort(2);
    QVERIFY(port.Opened());
    QCOMPARE(port.Port(), 2);
    port.Send(kPoll);
    QTRY_COMPARE(port.InCount(), 11);
    QCOMPARE(port.Receive(), QByteArray("M044444400\n"));
    QCOMPARE(m_station->box().received(), QByteArray());
}

void tst_QCCom32::heldPortIsRefusedWithWarning()
{
    // Both components run as the same user in one process; as root TIOCEXCL lets the
    // second one in, so this is the lock that must hold.
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    QVERIFY(letOthersIn(m_station->box().slavePath()));
    TQCCom32 holder;
    QVERIFY(holder.Open());

    TQCCom32 secondComponent;
    PromptingLine second(secondComponent);
    QVERIFY(!second.Open());
    QVERIFY(!second.Opened());
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes[0].kind, Kind::WarningAbortRetry);
    QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Warning"));
    QCOMPARE(m_boxes->boxes[0].text,
             QStringLiteral("Error opening COM1: %1: Device or resource busy")
                 .arg(m_station->portPath(1)));

    // The refused descriptor left the holder's exclusive flag alone: another user is still
    // kept out, and the holder still talks to the box.
    const ProbeResult probe = probeAsNobody(m_station->path(), 1);
    QVERIFY(probe.started);
    QCOMPARE(probe.exitCode, 1);
    QVERIFY2(probe.output.contains(QLatin1String("Device or resource busy")),
             qPrintable(probe.output));
    holder.Send(kPoll);
    QTRY_COMPARE(holder.InCount(), 11);

    holder.Close();
    QVERIFY(second.Open());
}

void tst_QCCom32::exclusiveFlagRefusesAnotherUser()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    QVERIFY(letOthersIn(m_station->box().slavePath()));
    TQCCom32 holder;
    QVERIFY(holder.Open());
    ProbeResult probe = probeAsNobody(m_station->path(), 1);
    QVERIFY(probe.started);
    QCOMPARE(probe.exitCode, 1);
    QCOMPARE(probe.output, QStringLiteral("refused\nbox: Warning|Error opening COM1: %1: Device "
                                          "or resource busy\n")
                               .arg(m_station->portPath(1)));

    // With the emulator still holding its side open, only clearing the flag on Close lets
    // the next user in.
    holder.Close();
    probe = probeAsNobody(m_station->path(), 1);
    QCOMPARE(probe.exitCode, 0);
    QCOMPARE(probe.output, QStringLiteral("opened\n"));
}

void tst_QCCom32::refusedPermissionSaysWhatToDo_data()
{
    QTest::addColumn<bool>("rootGroup");
    // Under root the device is given to the group a serial adapter has; a tester who is no
    // root keeps the group the pseudo-terminal was made with.
    QTest::newRow("device of an ordinary group") << false;
    if (::geteuid() == 0)
        QTest::newRow("device of the group root") << true;
}

void tst_QCCom32::refusedPermissionSaysWhatToDo()
{
    QFETCH(bool, rootGroup);
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    const QString device = QFileInfo(m_station->box().slavePath()).canonicalFilePath();
    const RefusedDevice refused = refuseToUnprivileged(device, rootGroup);
    QVERIFY(!refused.group.isEmpty());
    const QString groupName = refused.group;
    const QString userName = refused.user;

    const ProbeResult probe = probeAsNobody(m_station->path(), 1);
    QVERIFY(probe.started);
    QCOMPARE(probe.exitCode, 1);
    const QString advice =
        rootGroup ? QStringLiteral("You may not open %1: it belongs to the group root, which no "
                                   "ordinary user should join. Serial adapters normally belong "
                                   "to the group dialout; ask whoever set up this machine.")
                        .arg(device)
                  : QStringLiteral("You may not open %1: it belongs to the group %2. Join that "
                                   "group with: sudo usermod -aG %2 %3, then log out and in "
                                   "again.")
                        .arg(device, groupName, userName);
    QCOMPARE(probe.output, QStringLiteral("refused\nbox: Warning|Error opening COM1: %1: "
                                          "Permission denied\n%2\n")
                               .arg(m_station->portPath(1), advice));
}

void tst_QCCom32::abortGivesUpAfterRetries()
{
    QVERIFY(m_station->makeMissingPort(3));
    m_boxes->answers = {Answer::Retry, Answer::Retry, Answer::Abort};
    TQCCom32 component;
    PromptingLine port(component);
    port.setPort(3);
    QVERIFY(!port.Open());
    QCOMPARE(m_boxes->boxes.size(), 3);
    for (const RecordingMessageBoxes::Box &box : m_boxes->boxes)
        QCOMPARE(box.text, m_boxes->boxes[0].text);
    QVERIFY(m_boxes->boxes[0].text.startsWith(QLatin1String("Error opening COM3: ")));
    QVERIFY(!port.Opened());
}

void tst_QCCom32::retryOpensOnceThePortIsThere()
{
    QVERIFY(m_station->makeMissingPort(1));
    m_boxes->warningHandler = [this](const RecordingMessageBoxes::Box &) {
        // The user plugs the adapter in, then presses Retry.
        return m_station->startBox() ? Answer::Retry : Answer::Abort;
    };
    TQCCom32 component;
    PromptingLine port(component);
    QVERIFY(port.Open());
    QCOMPARE(m_boxes->boxes.size(), 1);
    port.Send(kPoll);
    QTRY_COMPARE(port.InCount(), 11);
}

void tst_QCCom32::openInsideTheWarningDoesNotStack()
{
    // The monitor's timers keep running while the warning is up; whatever they call on the
    // port meanwhile must not open a second box over the first.
    QVERIFY(m_station->makeMissingPort(1));
    TQCCom32 component;
    PromptingLine port(component);
    bool nestedOpened = true;
    qint64 nestedSent = -1;
    m_boxes->warningHandler = [&](const RecordingMessageBoxes::Box &) {
        nestedOpened = port.Open();
        nestedSent = port.Send(kPoll);
        return Answer::Abort;
    };
    QVERIFY(!port.Open());
    QVERIFY(!nestedOpened);
    QCOMPARE(nestedSent, qint64(0));
    QCOMPARE(m_boxes->boxes.size(), 1);
}

void tst_QCCom32::failedOpen_data()
{
    // entry: what COM<port> is in the station folder. text: the warning, "@" for the folder.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");

    QTest::newRow("dangling link names its target")
        << "dangling" << 2
        << "Error opening COM2: @/COM2 -> @/no-such-adapter-2: No such file or directory";
    QTest::newRow("regular file is not a terminal")
        << "file" << 1 << "Error opening COM1: @/COM1: not a terminal device";
    QTest::newRow("folder is not a device")
        << "folder" << 1 << "Error opening COM1: @/COM1: Is a directory";
    QTest::newRow("port 0") << "" << 0 << "Error opening COM0: port 0 names no device";
    QTest::newRow("negative port") << "" << -2 << "Error opening COM-2: port -2 names no device";
}

void tst_QCCom32::failedOpen()
{
    QFETCH(QString, entry);
    QFETCH(int, port);
    QFETCH(QString, text);
    const QString name = m_station->portPath(port);
    QFile::remove(name);
    if (entry == QLatin1String("dangling")) {
        QVERIFY(m_station->makeMissingPort(port));
    } else if (entry == QLatin1String("file")) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("M122222200\n");
    } else if (entry == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(name));
    }
    text.replace(QLatin1Char('@'), m_station->path());

    TQCCom32 serial;
    PromptingLine prompting(serial);
    prompting.setPort(port);
    QVERIFY(!prompting.Open());
    QVERIFY(!prompting.Opened());
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Warning"));
    QCOMPARE(m_boxes->boxes[0].text, text);

    // The component itself shows nothing: the same failure is silent, its reason kept.
    QVERIFY(!serial.Open());
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(serial.OpenFailureText(), text);
    QVERIFY(text.endsWith(serial.LastError()));
}

void tst_QCCom32::closedPortIsQuiet()
{
    TQCCom32 port;
    port.setPort(5); // no COM5 here: reaching for the device would mean /dev/ttyS4
    QVERIFY(!port.Opened());
    QCOMPARE(port.InCount(), 0);
    port.Purge();
    port.Close();
    port.setBaud(4800);
    QVERIFY(!port.Opened());
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_QCCom32::sendAndReceiveOpenFirst()
{
    // Without a port: each call tries to open and moves nothing; the component asks nobody,
    // the line that asks does so for each.
    QVERIFY(m_station->makeMissingPort(1));
    TQCCom32 port;
    QCOMPARE(port.Send(kPoll), qint64(0));
    QCOMPARE(port.Receive(), QByteArray());
    QVERIFY(port.LastError().endsWith(QLatin1String("No such file or directory")));
    QVERIFY(m_boxes->boxes.isEmpty());
    PromptingLine prompting(port);
    QCOMPARE(prompting.Send(kPoll), qint64(0));
    QCOMPARE(prompting.Receive(), QByteArray());
    QCOMPARE(m_boxes->boxesOf(Kind::WarningAbortRetry).size(), 2);
    m_boxes->boxes.clear();

    // With the box there, Send opens the port and the bytes go out.
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    QCOMPARE(port.Send(kPoll), qint64(kPoll.size()));
    QVERIFY(port.Opened());
    QVERIFY(m_station->waitForReceived(kPoll));
    port.Close();
    port.Receive();
    QVERIFY(port.Opened());
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_QCCom32::pulledDeviceGoesQuiet()
{
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    TQCCom32 port;
    QVERIFY(port.Open());
    port.Send("S\r\n");
    QTRY_COMPARE(port.InCount(), 37);
    QVERIFY(!port.HungUp());

    m_station->box().stop();
    // Seen at once, before any call has met the silence.
    QVERIFY(port.HungUp());
    QCOMPARE(port.InCount(), 0);
    QCOMPARE(port.Receive(), QByteArray());
    QCOMPARE(port.Send(kPoll), qint64(0));
    port.Purge();
    QCOMPARE(port.InCount(), 0);
    // The descriptor is still ours until Close; the callers see only silence.
    QVERIFY(port.Opened());
    QVERIFY(m_boxes->boxes.isEmpty());
    port.Close();
    QVERIFY(!port.Opened());
    QVERIFY(!port.HungUp());

    // Its entry now dangles: a quiet try fails without a box and keeps the reason, an open
    // that asks names the missing device in its warning.
    PromptingLine prompting(port);
    QVERIFY(!prompting.OpenQuietly());
    QVERIFY(m_boxes->boxes.isEmpty());
    QVERIFY2(port.LastError().endsWith(QLatin1String("No such file or directory")),
             qPrintable(port.LastError()));
    QVERIFY(!prompting.Open());
    QCOMPARE(m_boxes->boxes.size(), 1);
    QVERIFY2(
        m_boxes->boxes[0].text.endsWith(QLatin1String("-unplugged: No such file or directory")),
        qPrintable(m_boxes->boxes[0].text));

    // The box back behind the same entry: a quiet try takes it.
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    QVERIFY(port.OpenQuietly());
    QVERIFY(!port.HungUp());
    port.Send(kPoll);
    QTRY_COMPARE(port.InCount(), int(kReport.size()));
    QCOMPARE(m_boxes->boxes.size(), 1);
}

// The poll's one look at the line a tick: exactly a report's length is taken, anything else
// is left for the caller's purge, and a hang-up shows in the same look.
void tst_QCCom32::takeExactly_data()
{
    QTest::addColumn<QByteArray>("extra"); // what the box adds to its answer
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("taken");
    QTest::newRow("exactly a report") << QByteArray() << true << true;
    QTest::newRow("a byte more") << QByteArray("X") << true << false;
    QTest::newRow("nothing waiting") << QByteArray() << false << false;
}

void tst_QCCom32::takeExactly()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, answers);
    QFETCH(bool, taken);
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    m_station->box().setFaults({.extraBytes = extra});
    TQCCom32 port;
    QVERIFY(port.Open());
    if (answers) {
        port.Send(kPoll);
        QTRY_COMPARE(port.InCount(), int(kReport.size() + extra.size()));
    }
    const SerialLine::Take take = port.TakeExactly(int(kReport.size()));
    QCOMPARE(take.taken, taken);
    QCOMPARE(take.bytes, taken ? kReport : QByteArray());
    QVERIFY(!take.hungUp);
    QVERIFY(port.Opened());

    // The box pulled: the next look says so, and nothing is taken.
    m_station->box().stop();
    const SerialLine::Take gone = port.TakeExactly(int(kReport.size()));
    QVERIFY(gone.hungUp);
    QVERIFY(!gone.taken);
    QVERIFY(port.HungUp());
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_QCCom32::stalledLineEndsTheSend()
{
    // A pty whose other side never reads: the queue fills, and Send must give up after its
    // short bound with what it wrote, rather than hold the window thread.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    QFile::remove(m_station->portPath(1));
    QVERIFY(QFile::link(slave, m_station->portPath(1)));

    TQCCom32 port;
    QVERIFY(port.Open());
    const QByteArray flood(1 << 20, 'U');
    const qint64 written = port.Send(flood);
    QVERIFY(written > 0);
    QVERIFY(written < flood.size());
    QVERIFY(port.Opened());
    port.Close();
    ::close(master);
}

namespace {

// Time on a 2400 baud wire, ten bits a character.
qint64 wireMs(qint64 characters)
{
    return (characters * 10 * 1000 + 2399) / 2400;
}

} // namespace

void tst_QCCom32::closeWaitsOutTheWireTime()
{
    // A pseudo-terminal's queue is empty at once; only the bytes' own time on the line keeps
    // the settings from changing under them: ten bits a character at 2400 baud, and 50 ms
    // beyond it for an adapter that passes the bytes on late and a far end that reads late.
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    const QByteArray command = "U0F0808080808080808080808010007055F\r\n";
    const qint64 leastNs = command.size() * (10 * 1'000'000'000LL / 2400) + 50'000'000;
    qint64 fastestNs = std::numeric_limits<qint64>::max();
    for (int run = 0; run < 3; ++run) {
        m_station->box().clearTrace();
        TQCCom32 port;
        QVERIFY(port.Open());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(port.Send(command), qint64(command.size()));
        port.Close();
        const qint64 tookNs = clock.nsecsElapsed();
        QVERIFY2(tookNs >= leastNs, qPrintable(QStringLiteral("%1 ns").arg(tookNs)));
        fastestNs = std::min(fastestNs, tookNs);
        QVERIFY(m_station->waitForReceived(command));
    }
    // A busy machine only ever lengthens a close; the fastest of a few shows what it waits
    // for, and it waits no longer than that.
    QVERIFY2(fastestNs <= leastNs + 40'000'000, qPrintable(QStringLiteral("%1 ns").arg(fastestNs)));
}

void tst_QCCom32::sendThenCloseArrivesIntact_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("foreignBaud"); // how another program left the line
    QTest::newRow("end of exchange, line left at 9600") << QByteArray("R\r\n") << 9600;
    QTest::newRow("end of exchange, line left at 38400") << QByteArray("R\r\n") << 38400;
    QTest::newRow("write command, line left at 9600")
        << QByteArray("U0F0808080808080808080808010007055F\r\n") << 9600;
}

// The box takes each character at the wire's pace and reads one that was on the wire while
// the line stood at another speed as garbage: restoring the old settings must wait for them.
void tst_QCCom32::sendThenCloseArrivesIntact()
{
    QFETCH(QByteArray, text);
    QFETCH(int, foreignBaud);
    QVERIFY2(m_station->startBox(), qPrintable(m_station->error()));
    SequencerEmulator &box = m_station->box();
    QVERIFY(setForeignLine(box.slavePath(), foreignBaud, true));

    TQCCom32 port;
    QVERIFY(port.Open());
    QCOMPARE(port.Send(text), qint64(text.size()));
    port.Close();
    QVERIFY(m_station->waitForReceived(text));
    QCOMPARE(box.garbled(), QByteArray());
    QCOMPARE(box.lineSettings().baud, foreignBaud);
}

void tst_QCCom32::goneDeviceIsNotWaitedFor_data()
{
    QTest::addColumn<int>("pullAfterMs"); // -1: before Close is called
    QTest::newRow("gone before Close") << -1;
    QTest::newRow("gone while Close waits") << 200;
}

void tst_QCCom32::goneDeviceIsNotWaitedFor()
{
    QFETCH(int, pullAfterMs);
    // Ten seconds of bytes on a line nobody reads, and a bound far beyond that: only seeing
    // the device go can end the wait before the bytes' time is up.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    QFile::remove(m_station->portPath(1));
    QVERIFY(QFile::link(QString::fromLocal8Bit(::ptsname(master)), m_station->portPath(1)));
    TQCCom32 port(QString(), 120000);
    QVERIFY(port.Open());
    const QByteArray bytes(2400, 'U');
    QCOMPARE(port.Send(bytes), qint64(bytes.size()));
    QElapsedTimer clock;
    clock.start();
    std::thread pull;
    if (pullAfterMs < 0)
        ::close(master);
    else
        pull = std::thread([master, pullAfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(pullAfterMs));
            ::close(master);
        });
    port.Close();
    const qint64 took = clock.elapsed();
    if (pull.joinable())
        pull.join();
    QVERIFY(!port.Opened());
    QVERIFY2(took < wireMs(bytes.size()), qPrintable(QString::number(took)));
}

QTEST_GUILESS_MAIN(tst_QCCom32)
#include "tst_qccom32.moc"
