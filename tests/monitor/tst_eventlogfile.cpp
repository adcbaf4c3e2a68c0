// SPDX-License-Identifier: GPL-3.0-or-later
// The event log on disk: lines appended as they happen, rotation at the size limit, what
// is read back, and a log that cannot be written costing the running monitor nothing.

#include "event_log_file.h"
#include "poll_cycle.h"
#include "qccom32.h"
#include "sound.h"
#include "station_core.h"
#include "status_reports.h"
#include "test_files.h"
#include "test_station.h"
#include "unprivileged.h"
#include "watched_terminal.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = MonitorEvent::Kind;

Q_DECLARE_METATYPE(MonitorEvent)

namespace {

const QDateTime kBase(QDate(2026, 3, 1), QTime(12, 0), QTimeZone(3600));

MonitorEvent logEvent(Kind kind, int seconds, int output = 0)
{
    MonitorEvent e;
    e.when = kBase.addSecs(seconds);
    e.kind = kind;
    e.output = output;
    e.port = kind == Kind::Started || kind == Kind::Ended ? 1 : 0;
    return e;
}

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// What `work` gives and what it wrote on stderr meanwhile, apart.
struct WithStderr
{
    QByteArray result;
    QString errors;
};

// Runs `work` as the unprivileged user, or as the tester itself when `asTester`.
std::optional<WithStderr> runCapturingStderr(const std::function<QByteArray()> &work,
                                             bool asTester = false, UnprivilegedLimits limits = {})
{
    const auto captured = [&work] {
        int channel[2];
        if (::pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0)
            return QByteArray();
        std::fflush(stderr);
        const int saved = ::dup(2);
        ::dup2(channel[1], 2);
        QByteArray result = work();
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(channel[1]);
        QByteArray errors;
        char buffer[4096];
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            errors.append(buffer, n);
        ::close(channel[0]);
        return QByteArray::number(result.size()) + '\n' + result + errors;
    };
    const std::optional<QByteArray> out =
        asTester ? std::optional<QByteArray>(captured()) : runUnprivileged(captured, limits);
    if (!out)
        return std::nullopt;
    const qsizetype newline = out->indexOf('\n');
    const qsizetype size = out->left(newline).toLongLong();
    return WithStderr{out->mid(newline + 1, size),
                      QString::fromLocal8Bit(out->mid(newline + 1 + size))};
}

// `text` with %1 and %2 put in, each where it stands, whichever of them it holds.
QString filledIn(QString text, const QString &one, const QString &two)
{
    return text.replace(QLatin1String("%1"), one).replace(QLatin1String("%2"), two);
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class tst_EventLogFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eachEventIsInTheFileWhenWritten();
    void lengthsSurviveAWallClockStep_data();
    void lengthsSurviveAWallClockStep();
    void appendsToWhatIsThere();
    void rotatesToOneOlderFile();
    void readsADayFromBothFiles();
    void skipsWhatDoesNotReadBack();
    void removedUnderItStartsAgain();
    void workerThatComesAndGoesKeepsTheOrder();
    void cannotBeWritten_data();
    void cannotBeWritten();
    void unwritableLogLeavesThePollRunning_data();
    void unwritableLogLeavesThePollRunning();
    void shortWriteIsTakenBack();
    void linksPlantedInTheLogsPlace_data();
    void linksPlantedInTheLogsPlace();
    void rootsLogIsTheUsersAgain();
    void goesOnWhereItCannotRotate_data();
    void goesOnWhereItCannotRotate();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(kEventLogFileName); }
    QString olderPath() const { return m_dir->filePath(kOlderEventLogFileName); }
};

void tst_EventLogFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_EventLogFile::cleanup()
{
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
    m_dir.reset();
}

void tst_EventLogFile::eachEventIsInTheFileWhenWritten()
{
    EventLogFile file(m_dir->path());
    QSignalSpy written(&file, &EventLogFile::written);
    const QList<MonitorEvent> events{logEvent(Kind::Started, 0), logEvent(Kind::LinkOk, 1),
                                     logEvent(Kind::FaultRaised, 2, 3)};
    QByteArray expected = kEventLogHeader;
    for (const MonitorEvent &e : events) {
        file.append(e);
        // Nothing held back in a buffer: a program killed now has lost nothing written.
        QTRY_COMPARE(written.size(), int(expected.count('\n')));
        expected += FormatEventLine(e);
        QCOMPARE(readFile(path()), expected);
    }
    QCOMPARE(written.at(2).at(0).value<MonitorEvent>(), events[2]);
}

void tst_EventLogFile::lengthsSurviveAWallClockStep_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::newRow("set an hour on") << qint64(3600 * 1000);
    QTest::newRow("set a day back") << qint64(-24 * 3600 * 1000);
}

void tst_EventLogFile::lengthsSurviveAWallClockStep()
{
    // The station core polling the box through a transmission, its two clocks the test's:
    // 30 s pass on the monotonic clock while the wall clock is set. The lines carry the wall
    // clock as it read, the lengths the time that passed.
    QFETCH(qint64, stepMs);
    TestStation station;
    QVERIFY2(station.startBox(1), qPrintable(station.error()));
    station.box().setStatusReport(report("3", "444444"));
    const QDateTime base(QDate(2026, 3, 1), QTime(11, 0), QTimeZone::utc());
    qint64 wallMs = 0;
    qint64 monotonicMs = 5000;
    TQCCom32 line(station.path());
    SilentSoundPlayer silence;
    StationCore core(
        Station::current(), line, silence, [&] { return base.addMSecs(wallMs); },
        [&] { return monotonicMs; });
    QSignalSpy made(&core, &StationCore::eventMade);
    auto waitFor = [&](Kind kind) {
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &args : made)
                    if (args[0].value<MonitorEvent>().kind == kind)
                        return true;
                return false;
            },
            10000);
    };
    QVERIFY(core.readOptions());
    core.openAtStart();
    QVERIFY(waitFor(Kind::TxBegan));

    wallMs += 30000 + stepMs;
    monotonicMs += 30000;
    station.box().setStatusReport(report("1", "222222"));
    QVERIFY(waitFor(Kind::TxEnded));
    core.finish();
    QVERIFY(core.eventLog().waitForIdle(10000));

    const QList<QByteArray> lines = linesOf(readFile(station.path() + "/" + kEventLogFileName));
    const QByteArray ended = EventTimeText(base.addMSecs(30000 + stepMs).toLocalTime()).toLatin1() +
                             ",tx_ended,,,30.0,,";
    QVERIFY2(lines.contains(ended), readFile(station.path() + "/" + kEventLogFileName).constData());
}

void tst_EventLogFile::appendsToWhatIsThere()
{
    const QByteArray before = kEventLogHeader + FormatEventLine(logEvent(Kind::Started, 0));
    QVERIFY(writeFile(path(), before));
    {
        EventLogFile file(m_dir->path());
        file.append(logEvent(Kind::Ended, 5));
    }
    // Gone out of scope: the last event still reached the file.
    QCOMPARE(readFile(path()), before + FormatEventLine(logEvent(Kind::Ended, 5)));
}

void tst_EventLogFile::rotatesToOneOlderFile()
{
    const qint64 lineSize = FormatEventLine(logEvent(Kind::Armed, 0)).size();
    const qint64 limit = kEventLogHeader.size() + 5 * lineSize;
    EventLogFile file(m_dir->path(), limit);
    QList<QByteArray> all;
    for (int i = 0; i < 17; ++i) {
        const MonitorEvent e = logEvent(Kind::Armed, i);
        all << FormatEventLine(e).chopped(1);
        file.append(e);
    }
    QVERIFY(file.waitForIdle(10000));

    const QByteArray current = readFile(path());
    const QByteArray older = readFile(olderPath());
    // Five lines fill a file exactly; the sixth starts the next one.
    QCOMPARE(current.size(), kEventLogHeader.size() + 2 * lineSize);
    QCOMPARE(older.size(), limit);
    QVERIFY(current.startsWith(kEventLogHeader));
    QVERIFY(older.startsWith(kEventLogHeader));
    QCOMPARE(linesOf(older).mid(1) + linesOf(current).mid(1), all.mid(10));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 2);
}

void tst_EventLogFile::readsADayFromBothFiles()
{
    const qint64 limit =
        kEventLogHeader.size() + 3 * FormatEventLine(logEvent(Kind::Armed, 0)).size();
    EventLogFile file(m_dir->path(), limit);
    QList<MonitorEvent> day;
    const QDateTime midnight(QDate(2026, 3, 2), QTime(0, 0), QTimeZone(3600));
    for (int i = -2; i < 3; ++i) {
        MonitorEvent e = logEvent(Kind::FaultRaised, 0, 2);
        e.when = midnight.addSecs(i * 60);
        file.append(e);
        if (i >= 0)
            day << e;
    }
    QSignalSpy read(&file, &EventLogFile::rangeRead);
    file.readRange(midnight, midnight.addDays(1), 7);
    QVERIFY(read.wait(10000));
    QCOMPARE(read.at(0).at(0).toInt(), 7);
    QCOMPARE(read.at(0).at(1).value<QList<MonitorEvent>>(), day);
    QCOMPARE(read.at(0).at(2).toString(), QString());
    QVERIFY(QFile::exists(olderPath()));
}

void tst_EventLogFile::skipsWhatDoesNotReadBack()
{
    const MonitorEvent kept = logEvent(Kind::TxBegan, 10);
    QVERIFY(writeFile(path(), kEventLogHeader + "someone's note\n" + FormatEventLine(kept) +
                                  "2026-03-01T12:00:11.000+01:00,tx_en"));
    EventLogFile file(m_dir->path());
    QSignalSpy read(&file, &EventLogFile::rangeRead);
    file.readRange(kBase, kBase.addDays(1), 1);
    QVERIFY(read.wait(10000));
    QCOMPARE(read.at(0).at(1).value<QList<MonitorEvent>>(), QList<MonitorEvent>{kept});
}

void tst_EventLogFile::workerThatComesAndGoesKeepsTheOrder()
{
    // A worker that leaves the moment its queue is empty: events and reads that come while
    // one is leaving must each find a worker, and none may overtake another.
    EventLogFile file(m_dir->path(), EventLogFile::kRotateBytes, nullptr,
                      std::chrono::milliseconds(0));
    QSignalSpy written(&file, &EventLogFile::written);
    QSignalSpy read(&file, &EventLogFile::rangeRead);
    QList<MonitorEvent> all;
    for (int i = 0; i < 200; ++i) {
        const MonitorEvent e = logEvent(i % 2 ? Kind::TxBegan : Kind::TxEnded, i);
        all << e;
        file.append(e);
        if (i % 50 == 49) {
            file.readRange(kBase, kBase.addDays(1), i);
            QTRY_COMPARE_WITH_TIMEOUT(read.size(), i / 50 + 1, 10000);
            QCOMPARE(read.last().at(1).value<QList<MonitorEvent>>(), all);
        }
        // Now and then the worker has surely gone before the next event comes.
        if (i % 10 == 0)
            QTRY_COMPARE_WITH_TIMEOUT(written.size(), i + 1, 10000);
    }
    QVERIFY(file.waitForIdle(10000));
    QByteArray expected = kEventLogHeader;
    for (const MonitorEvent &e : all)
        expected += FormatEventLine(e);
    QCOMPARE(readFile(path()), expected);
}

void tst_EventLogFile::removedUnderItStartsAgain()
{
    EventLogFile file(m_dir->path());
    file.append(logEvent(Kind::Started, 0));
    QVERIFY(file.waitForIdle(10000));
    QVERIFY(QFile::remove(path()));
    file.append(logEvent(Kind::Armed, 1));
    QVERIFY(file.waitForIdle(10000));
    QCOMPARE(readFile(path()), kEventLogHeader + FormatEventLine(logEvent(Kind::Armed, 1)));
}

void tst_EventLogFile::cannotBeWritten_data()
{
    QTest::addColumn<QString>("inTheWay");
    QTest::newRow("a folder in the log's place") << "folder";
    QTest::newRow("a FIFO in the log's place") << "fifo";
}

void tst_EventLogFile::cannotBeWritten()
{
    QFETCH(QString, inTheWay);
    if (inTheWay == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(kEventLogFileName));
    else
        QVERIFY(::mkfifo(QFile::encodeName(path()).constData(), 0644) == 0);

    EventLogFile file(m_dir->path());
    QSignalSpy failed(&file, &EventLogFile::writeFailed);
    QSignalSpy written(&file, &EventLogFile::written);
    for (int i = 0; i < 20; ++i)
        file.append(logEvent(Kind::Armed, i));
    QVERIFY(file.waitForIdle(10000));
    // Once for the spell, not once an event.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(written.size(), 0);

    // Put right, the log goes on.
    QVERIFY(QDir(m_dir->path()).rmdir(kEventLogFileName) || QFile::remove(path()));
    file.append(logEvent(Kind::Disarmed, 30));
    QTRY_COMPARE(written.size(), 1);
    QCOMPARE(readFile(path()), kEventLogHeader + FormatEventLine(logEvent(Kind::Disarmed, 30)));
}

void tst_EventLogFile::unwritableLogLeavesThePollRunning_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("folder that cannot be written") << false;
    QTest::newRow("a FIFO in the log's place") << true;
}

// The monitor itself, run as an unprivileged user in a station folder it may not write,
// polls its box as ever and says so once on stderr.
void tst_EventLogFile::unwritableLogLeavesThePollRunning()
{
    QFETCH(bool, fifo);
    TestStation station;
    QVERIFY2(station.startBox(1), qPrintable(station.error()));
    if (fifo)
        QVERIFY(::mkfifo(QFile::encodeName(station.path() + "/" + kEventLogFileName).constData(),
                         0666) == 0);

    const bool root = ::geteuid() == 0;
    const QByteArray folder = QFile::encodeName(station.path());
    if (root) {
        // Only root could write there anyway; the user may use the line, as dialout would.
        QVERIFY(::chmod(folder.constData(), 0755) == 0);
        QVERIFY(giveToUnprivileged(station.box().slavePath()));
    } else {
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(station.path());
    station.box().clearTrace();
    startUnprivileged(program, QStringLiteral(DULCAVEL_PROGRAM));
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    // Ten polls a second, whatever the log does: a few dozen show the ticks go on.
    QTRY_VERIFY_WITH_TIMEOUT(station.box().received().count(kPollCommand) >= 40, 30000);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    ::chmod(folder.constData(), 0700);

    const QStringList logLines = QString::fromLocal8Bit(program.readAllStandardError())
                                     .split(QLatin1Char('\n'))
                                     .filter(QStringLiteral("event log"));
    QCOMPARE(logLines.size(), 1);
    QVERIFY2(logLines[0].contains(kEventLogFileName), qPrintable(logLines[0]));
    QCOMPARE(QFileInfo(station.path() + "/" + kEventLogFileName).isFile(), false);
}

// A line cut short by a full disk or a size limit would spoil the next line too: what was
// written of it is taken back, and the next line that fits starts clean.
void tst_EventLogFile::shortWriteIsTakenBack()
{
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(giveToUnprivileged(m_dir->path()));
    const QByteArray before = kEventLogHeader + FormatEventLine(logEvent(Kind::Started, 0));
    QVERIFY(writeFile(path(), before) && giveToUnprivileged(path()));
    const MonitorEvent cut = logEvent(Kind::FaultRaised, 1, 4);
    const MonitorEvent next = logEvent(Kind::FaultCleared, 2, 4);

    // Part of the line fits under the limit, the rest does not.
    UnprivilegedLimits limits;
    limits.fileSize = rlim_t(before.size() + FormatEventLine(cut).size() / 2);
    const std::optional<WithStderr> run = runCapturingStderr(
        [&] {
            EventLogFile file(m_dir->path());
            file.append(cut);
            if (!file.waitForIdle(10000))
                return QByteArray("stuck");
            const QByteArray afterCut = readFile(path());
            rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return QByteArray("limit kept");
            file.append(next);
            if (!file.waitForIdle(10000))
                return QByteArray("stuck");
            return afterCut + "<then>" + readFile(path());
        },
        false, limits);
    QVERIFY2(run, "could not write as an unprivileged user");
    QCOMPARE(run->result, before + "<then>" + before + FormatEventLine(next));
    QCOMPARE(lines(run->errors), QStringList{"Dulcavel: the event log " + path() +
                                             " cannot be written: File too large"});
}

void tst_EventLogFile::linksPlantedInTheLogsPlace_data()
{
    QTest::addColumn<QString>("owner");  // "member" or "user"
    QTest::addColumn<QString>("target"); // "file", "nothing" or "terminal"
    QTest::addColumn<bool>("asRoot");    // the monitor run through sudo
    QTest::addColumn<QString>("reason"); // %1 the link's target, %2 the member's name

    const QString foreign =
        QStringLiteral("it is a link to %1 made by another user (%2), not followed");
    QTest::newRow("another member's link to the user's .profile") << "member"
                                                                  << "file" << false << foreign;
    QTest::newRow("another member's link to nothing: nothing made")
        << "member"
        << "nothing" << false << foreign;
    QTest::newRow("another member's link to nothing, the monitor run by root")
        << "member"
        << "nothing" << true << foreign;
    QTest::newRow("the user's own link to a serial line: never opened")
        << "user"
        << "terminal" << false << "it is a link to %1, a character device, not a regular file";
    QTest::newRow("the user's own link to nothing: nothing made")
        << "user"
        << "nothing" << false << "it is a link to %1, which does not exist";
}

// A club's station folder all members may write: a link another member leaves at the log's
// name must not take the user's events to a file of the planter's choosing.
void tst_EventLogFile::linksPlantedInTheLogsPlace()
{
    QFETCH(QString, owner);
    QFETCH(QString, target);
    QFETCH(bool, asRoot);
    QFETCH(QString, reason);

    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    const QString station = m_dir->filePath("station");
    const QString home = m_dir->filePath("home");
    QVERIFY(QDir().mkdir(station) && QDir().mkdir(home));
    QVERIFY(giveToUnprivileged(station) && giveToUnprivileged(home));
    QVERIFY(::chmod(QFile::encodeName(station).constData(), 0777) == 0);
    const QString profile = home + "/.profile";
    QVERIFY(writeFile(profile, "export PATH\n") && giveToUnprivileged(profile));
    WatchedTerminal device;
    QVERIFY(device.isValid());
    const QString linkTarget = target == "file"       ? profile
                               : target == "terminal" ? device.path()
                                                      : home + "/.bashrc";
    const uid_t user = ::geteuid() == 0 ? kUnprivilegedId : ::geteuid();
    const QString log = station + "/" + kEventLogFileName;
    QVERIFY2(plantLink(linkTarget, log, owner == "member" ? kOtherMemberId : user),
             "another user's link needs root");

    const std::optional<WithStderr> run = runCapturingStderr(
        [&] {
            EventLogFile file(station);
            for (int i = 0; i < 5; ++i)
                file.append(logEvent(Kind::Armed, i));
            return QByteArray(file.waitForIdle(10000) ? "idle" : "stuck");
        },
        asRoot);
    QVERIFY2(run, "could not log as the user");
    QCOMPARE(run->result, QByteArray("idle"));
    const passwd *member = ::getpwuid(kOtherMemberId);
    const QString memberName = member ? QString::fromLocal8Bit(member->pw_name)
                                      : QStringLiteral("uid %1").arg(kOtherMemberId);
    // Once for the spell, naming what is there.
    QCOMPARE(lines(run->errors),
             QStringList{"Dulcavel: the event log " + log +
                         " cannot be written: " + filledIn(reason, linkTarget, memberName)});
    QVERIFY2(!device.wasOpened(), "the serial line was opened");
    QCOMPARE(readFile(profile), QByteArray("export PATH\n"));
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".profile"});
    QVERIFY(QFileInfo(log).isSymLink());
}

// After one run through sudo the log is root's, in the user's own folder: the user's next
// run takes it back, with every line root wrote, rather than losing each event.
void tst_EventLogFile::rootsLogIsTheUsersAgain()
{
    QVERIFY2(::geteuid() == 0, "a log of root's needs root");
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(giveToUnprivileged(m_dir->path()));
    const QByteArray byRoot = kEventLogHeader + FormatEventLine(logEvent(Kind::Started, 0));
    QVERIFY(writeFile(path(), byRoot));
    const std::optional<WithStderr> run = runCapturingStderr([&] {
        EventLogFile file(m_dir->path());
        file.append(logEvent(Kind::Ended, 9));
        return QByteArray(file.waitForIdle(10000) ? "idle" : "stuck");
    });
    QVERIFY2(run, "could not log as the user");
    QCOMPARE(run->result, QByteArray("idle"));
    QCOMPARE(run->errors, QString());
    QCOMPARE(readFile(path()), byRoot + FormatEventLine(logEvent(Kind::Ended, 9)));
    QCOMPARE(QFileInfo(path()).ownerId(), kUnprivilegedId);
}

void tst_EventLogFile::goesOnWhereItCannotRotate_data()
{
    QTest::addColumn<QString>("blocker"); // "read-only folder" or "folder at the older name"
    QTest::addColumn<QString>("reason");  // %1 the station folder, %2 the older file
    QTest::newRow("read-only station folder")
        << "read-only folder"
        << "the folder %1 cannot be changed (Permission denied)";
    QTest::newRow("a folder at the older file's name") << "folder at the older name"
                                                       << "%2 is a folder, not a file";
}

// At the size limit the file cannot always become the older one. Every event is still kept,
// at the end of the file that grows past the limit, and stderr says once what is in the way;
// put right, the next event rotates as ever.
void tst_EventLogFile::goesOnWhereItCannotRotate()
{
    QFETCH(QString, blocker);
    QFETCH(QString, reason);

    const QByteArray folder = QFile::encodeName(m_dir->path());
    QVERIFY(giveToUnprivileged(m_dir->path()));
    QVERIFY(::chmod(folder.constData(), 0755) == 0);
    QList<MonitorEvent> events;
    for (int i = 0; i < 8; ++i)
        events << logEvent(Kind::Armed, i);
    QByteArray grown = kEventLogHeader + FormatEventLine(events[0]);
    QVERIFY(writeFile(path(), grown) && giveToUnprivileged(path()));
    if (blocker == "folder at the older name")
        QVERIFY(QDir(m_dir->path()).mkdir(kOlderEventLogFileName) &&
                giveToUnprivileged(olderPath()));
    else
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
    const qint64 limit = kEventLogHeader.size() + 3 * FormatEventLine(events[0]).size();

    const std::optional<WithStderr> run = runCapturingStderr([&] {
        EventLogFile file(m_dir->path(), limit);
        for (const MonitorEvent &event : events.mid(1))
            file.append(event);
        if (!file.waitForIdle(10000))
            return QByteArray("stuck");
        const QByteArray blocked = readFile(path());
        // Put right by the user: the older name or the folder freed.
        if (::rmdir(QFile::encodeName(olderPath()).constData()) != 0 &&
            ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) != 0)
            return QByteArray("not put right");
        file.append(logEvent(Kind::Disarmed, 20));
        if (!file.waitForIdle(10000))
            return QByteArray("stuck");
        return blocked + "<then>" + readFile(path());
    });
    QVERIFY2(run, "could not log as the user");
    for (const MonitorEvent &event : events.mid(1))
        grown += FormatEventLine(event);
    QCOMPARE(run->result,
             grown + "<then>" + kEventLogHeader + FormatEventLine(logEvent(Kind::Disarmed, 20)));
    QCOMPARE(readFile(olderPath()), grown);
    QCOMPARE(lines(run->errors),
             QStringList{"Dulcavel: the event log " + path() +
                         " cannot be rotated: " + filledIn(reason, m_dir->path(), olderPath()) +
                         "; events go on at its end"});
}

QTEST_GUILESS_MAIN(tst_EventLogFile)
#include "tst_eventlogfile.moc"
