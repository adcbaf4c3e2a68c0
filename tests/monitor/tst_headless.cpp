// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor run as a service would run it: the program itself, with no display and no
// window system named, against the emulator on a real pseudo-terminal, ended by signals.
// Also the rule of one monitor a station, in both modes, and a monitor refused a display.

#include "event_log_file.h"
#include "monitor_event.h"
#include "no_display.h"
#include "private_bus.h"
#include "status_reports.h"
#include "test_files.h"
#include "test_station.h"
#include "unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

const QByteArray kOptions("123\r\n45\r\n1\r\nService banner\r\nTrue\r\nTrue\r\n3\r\n");

// A file and what it held, to show that a run wrote nothing.
struct FolderSnapshot
{
    QStringList names;
    QList<QByteArray> contents;
    QList<QDateTime> changed;
    friend bool operator==(const FolderSnapshot &, const FolderSnapshot &) = default;
};

FolderSnapshot snapshot(const QString &folder)
{
    FolderSnapshot taken;
    const QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (info.fileName().startsWith(QLatin1String("COM")))
            continue;
        taken.names << info.fileName();
        taken.contents << readFile(info.filePath());
        taken.changed << info.lastModified();
    }
    return taken;
}

// Dulcavel with no display, its standard error gathered as it comes.
class Monitor
{
public:
    // bus: the session bus it finds; none named when empty.
    explicit Monitor(const QStringList &arguments, bool headless = true,
                     const QString &bus = QString())
    {
        QProcessEnvironment env = noDisplayEnvironment();
        if (!headless)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!bus.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(DULCAVEL_PROGRAM),
                        (headless ? QStringList{QStringLiteral("--headless")} : QStringList()) +
                            arguments);
    }
    ~Monitor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(10000); }
    qint64 pid() const { return m_process.processId(); }
    // Waits until standard error holds `line` as a whole line.
    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return lines().contains(line); }, timeoutMs);
    }
    QStringList lines()
    {
        m_err += m_process.readAllStandardError();
        return QString::fromLocal8Bit(m_err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }
    // The exit status, or -1 when it did not end normally in time.
    int finish(int timeoutMs = 10000)
    {
        // waitForFinished fails on a process that has already finished.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return -1;
        if (m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        lines();
        return m_process.exitCode();
    }
    // What the process has mapped: libraries and plugins.
    QString maps() const
    {
        return QString::fromLocal8Bit(readFile(QStringLiteral("/proc/%1/maps").arg(pid())));
    }

private:
    QProcess m_process;
    QByteArray m_err;
};

} // namespace

class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pollsLogsAndSavesOnSignal_data();
    void pollsLogsAndSavesOnSignal();
    void replugAndLateBox();
    void badOptionsFileEndsTheRun();
    void refusedPortSaysWhatToDo();
    void secondMonitorRefused_data();
    void secondMonitorRefused();
    void killedMonitorsLockTakenOver();
    void secondWindowRaisesTheFirst();
    void noDisplayWithoutHeadless();

private:
    QStringList station() const { return {QStringLiteral("--station"), m_station->path()}; }
    QString path(const QString &name) const { return m_station->path() + '/' + name; }
    QStringList loggedKinds() const;

    std::unique_ptr<TestStation> m_station;
};

void tst_Headless::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
}

void tst_Headless::cleanup()
{
    m_station.reset();
}

QStringList tst_Headless::loggedKinds() const
{
    QStringList kinds;
    for (const QByteArray &line : readFile(path(kEventLogFileName)).split('\n'))
        if (const std::optional<MonitorEvent> event = ParseEventLine(line))
            kinds << EventKeyword(event->kind);
    return kinds;
}

void tst_Headless::pollsLogsAndSavesOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_Headless::pollsLogsAndSavesOnSignal()
{
    QFETCH(int, signal);
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(path(QStringLiteral("Dulcavel.cfg")), kOptions));
    struct stat written;
    QVERIFY(::stat(QFile::encodeName(path(QStringLiteral("Dulcavel.cfg"))).constData(), &written) == 0);
    m_station->box().setStatusReport(report("1", "222222"));
    Monitor monitor(station() + QStringList{QStringLiteral("--no-sound")});
    QVERIFY(monitor.started());
    QVERIFY2(monitor.waitForLine(QStringLiteral("Dulcavel: Link OK (COM1)")),
             qPrintable(monitor.lines().join('\n')));
    QVERIFY(monitor.waitForLine(QStringLiteral("Dulcavel: Armed")));
    // No window system and no platform plugin in the process.
    const QString maps = monitor.maps();
    QVERIFY2(!maps.contains(QLatin1String("/platforms/")), qPrintable(maps));
    QVERIFY(!maps.contains(QLatin1String("XcbQpa")));

    // The box goes on polling: a fault raised and cleared shows in the journal's lines.
    m_station->box().setStatusReport(report("1", "228222"));
    QVERIFY(monitor.waitForLine(QStringLiteral("Dulcavel: OUT-3 feedback fault")));
    m_station->box().setStatusReport(report("1", "222222"));
    QVERIFY(monitor.waitForLine(QStringLiteral("Dulcavel: OUT-3 fault cleared")));

    monitor.signal(signal);
    QCOMPARE(monitor.finish(), 0);
    QCOMPARE(monitor.lines().constLast(), QStringLiteral("Dulcavel: Monitor ended (COM1)"));
    // Written back as read: nothing in it changed, the window's place included. Written it
    // was: the save replaces the file whole, so another file stands at the name now.
    QCOMPARE(readFile(path(QStringLiteral("Dulcavel.cfg"))), kOptions);
    struct stat saved;
    QVERIFY(::stat(QFile::encodeName(path(QStringLiteral("Dulcavel.cfg"))).constData(), &saved) == 0);
    QVERIFY(saved.st_ino != written.st_ino);
    const QStringList kinds = loggedKinds();
    QCOMPARE(kinds.mid(0, 3), (QStringList{"started", "link_ok", "armed"}));
    QVERIFY(kinds.contains(QStringLiteral("fault_raised")));
    QCOMPARE(kinds.constLast(), QStringLiteral("ended"));
    // The lock goes with the monitor.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("Dulcavel.lock"))));
}

void tst_Headless::replugAndLateBox()
{
    // No box yet: one line says so, and the service waits for one.
    QVERIFY(m_station->makeMissingPort(1));
    Monitor monitor(station() + QStringList{QStringLiteral("--no-sound")});
    QVERIFY(monitor.started());
    QVERIFY(QTest::qWaitFor(
        [&] { return monitor.lines().join('\n').contains(QLatin1String("Port error (COM1: ")); },
        10000));
    QVERIFY(monitor.waitForLine(QStringLiteral("Dulcavel: Link FAIL (COM1)")));

    // The box switched on late: taken at the next quiet try.
    QFile::remove(m_station->portPath(1));
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(monitor.waitForLine(QStringLiteral("Dulcavel: Link OK (COM1)")));

    // Unplugged while polled, and plugged back.
    m_station->box().stop();
    QVERIFY(monitor.waitForLine(
        QStringLiteral("Dulcavel: Port error (COM1: The line hung up: the device has gone)")));
    const int linkOks = int(monitor.lines().count(QStringLiteral("Dulcavel: Link OK (COM1)")));
    QFile::remove(m_station->portPath(1));
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(QTest::qWaitFor(
        [&] { return monitor.lines().count(QStringLiteral("Dulcavel: Link OK (COM1)")) > linkOks; },
        10000));
    // However long the box was away, the port was said to fail only when it did.
    int portErrors = 0;
    for (const QString &line : monitor.lines())
        portErrors += line.startsWith(QLatin1String("Dulcavel: Port error"));
    QCOMPARE(portErrors, 2);

    monitor.signal(SIGTERM);
    QCOMPARE(monitor.finish(), 0);
    // No file at start and nothing changed: none is made for the service.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("Dulcavel.cfg"))));
}

void tst_Headless::badOptionsFileEndsTheRun()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    const QByteArray bad("abc\r\n");
    QVERIFY(writeFile(path(QStringLiteral("Dulcavel.cfg")), bad));
    Monitor monitor(station());
    QVERIFY(monitor.started());
    QCOMPARE(monitor.finish(), 2);
    QVERIFY2(monitor.lines().join('\n').contains(QLatin1String("'abc' is not a valid integer")),
             qPrintable(monitor.lines().join('\n')));
    QCOMPARE(readFile(path(QStringLiteral("Dulcavel.cfg"))), bad);
    QCOMPARE(m_station->box().received(), QByteArray());
    // The log holds the run whole: begun and ended.
    QCOMPARE(loggedKinds(), (QStringList{"started", "ended"}));
    QCOMPARE(monitor.lines().constLast(), QStringLiteral("Dulcavel: Monitor ended (COM1)"));
}

void tst_Headless::refusedPortSaysWhatToDo()
{
    // A service refused its adapter has only the journal to say what to do about it.
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    const QString device = QFileInfo(m_station->box().slavePath()).canonicalFilePath();
    const RefusedDevice denied = refuseToUnprivileged(device);
    QVERIFY(!denied.group.isEmpty());

    // The program and the folder where that user can reach them, wherever the build lives.
    const QString program = path(QStringLiteral("Dulcavel"));
    QVERIFY(QFile::copy(QStringLiteral(DULCAVEL_PROGRAM), program));
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
    QVERIFY(giveToUnprivileged(m_station->path()));
    QVERIFY(::chmod(QFile::encodeName(m_station->path()).constData(), 0755) == 0);

    QProcess run;
    QProcessEnvironment env = noDisplayEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    run.setProcessEnvironment(env);
    startUnprivileged(run, program, QStringList{QStringLiteral("--headless"),
                                                QStringLiteral("--no-sound")} + station());
    QVERIFY(run.waitForStarted(10000));
    QByteArray err;
    const QString advice = QStringLiteral("Dulcavel: You may not open %1: it belongs to the "
                                          "group %2. Join that group with: sudo usermod -aG %2 "
                                          "%3, then log out and in again.")
                               .arg(device, denied.group, denied.user);
    const auto lines = [&] {
        err += run.readAllStandardError();
        return QString::fromLocal8Bit(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    QVERIFY2(QTest::qWaitFor([&] { return lines().contains(QStringLiteral("Dulcavel: Link FAIL (COM1)")); },
                             10000),
             qPrintable(lines().join('\n')));
    const QStringList said = lines();
    const qsizetype refused = said.indexOf(QRegularExpression(
        QStringLiteral("^Dulcavel: Port error \\(COM1: .*Permission denied\\)$")));
    QVERIFY2(refused >= 0, qPrintable(said.join('\n')));
    QCOMPARE(said.value(refused + 1), advice);
    // Said once for the outage, not at every quiet try.
    QTest::qWait(2500);
    QCOMPARE(lines().count(advice), 1);

    ::kill(pid_t(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
}

void tst_Headless::secondMonitorRefused_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("headless beside a headless one") << true;
    QTest::newRow("window beside a headless one") << false;
}

void tst_Headless::secondMonitorRefused()
{
    QFETCH(bool, headless);
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(path(QStringLiteral("Dulcavel.cfg")), kOptions));
    Monitor first(station() + QStringList{QStringLiteral("--no-sound")});
    QVERIFY(first.started());
    QVERIFY(first.waitForLine(QStringLiteral("Dulcavel: Link OK (COM1)")));
    QTRY_VERIFY(loggedKinds().contains(QStringLiteral("link_ok")));
    const FolderSnapshot before = snapshot(m_station->path());

    const QString refusal = QStringLiteral("Dulcavel is already running for %1 (process %2).")
                                .arg(QDir::toNativeSeparators(m_station->path()))
                                .arg(first.pid());
    Monitor second(station() +
                       (headless ? QStringList{QStringLiteral("--no-sound")} : QStringList()),
                   headless);
    QVERIFY(second.started());
    QVERIFY2(second.waitForLine(refusal), qPrintable(second.lines().join('\n')));
    if (!headless)
        second.signal(SIGTERM); // the box waits for the user; the end answers it
    QCOMPARE(second.finish(), 1);
    // Nothing written: no event in the first one's log, no options saved.
    QCOMPARE(snapshot(m_station->path()), before);

    first.signal(SIGTERM);
    QCOMPARE(first.finish(), 0);
    QCOMPARE(loggedKinds().count(QStringLiteral("started")), 1);
}

void tst_Headless::killedMonitorsLockTakenOver()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    {
        Monitor killed(station() + QStringList{QStringLiteral("--no-sound")});
        QVERIFY(killed.started());
        QVERIFY(killed.waitForLine(QStringLiteral("Dulcavel: Link OK (COM1)")));
        killed.signal(SIGKILL);
        QCOMPARE(killed.finish(), -1);
    }
    // Its lock stays behind, naming a process that is gone.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("Dulcavel.lock"))));
    Monitor next(station() + QStringList{QStringLiteral("--no-sound")});
    QVERIFY(next.started());
    QVERIFY2(next.waitForLine(QStringLiteral("Dulcavel: Link OK (COM1)")),
             qPrintable(next.lines().join('\n')));
    next.signal(SIGTERM);
    QCOMPARE(next.finish(), 0);
}

void tst_Headless::secondWindowRaisesTheFirst()
{
    PrivateBus bus;
    QVERIFY(bus.start());
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    Monitor first(station(), false, bus.address());
    QVERIFY(first.started());
    QTRY_VERIFY_WITH_TIMEOUT(loggedKinds().contains(QStringLiteral("link_ok")), 10000);
    const FolderSnapshot before = snapshot(m_station->path());

    // On the same desktop: no box to answer, the first window is asked to come forward.
    Monitor second(station(), false, bus.address());
    QVERIFY(second.started());
    QCOMPARE(second.finish(), 1);
    QVERIFY2(
        second.lines().contains(QStringLiteral("Dulcavel is already running for %1 (process %2).")
                                    .arg(QDir::toNativeSeparators(m_station->path()))
                                    .arg(first.pid())),
        qPrintable(second.lines().join('\n')));
    QCOMPARE(snapshot(m_station->path()), before);

    first.signal(SIGTERM);
    QCOMPARE(first.finish(), 0);
}

void tst_Headless::noDisplayWithoutHeadless()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    // The window program asked for X with no X there.
    QProcess run;
    run.setProcessEnvironment(noDisplayEnvironment());
    run.start(QStringLiteral(DULCAVEL_PROGRAM), station());
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(run.readAllStandardError(), QByteArray("Dulcavel: no display; use --headless\n"));
    QCOMPARE(snapshot(m_station->path()).names, QStringList());
    QCOMPARE(m_station->box().received(), QByteArray());

    // An option that is not one: one line, and where the help is.
    run.start(QStringLiteral(DULCAVEL_PROGRAM), station() + QStringList{"--no-sound"});
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(run.readAllStandardError(),
             QByteArray("Dulcavel: --no-sound goes with --headless\nTry 'Dulcavel --help'.\n"));
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
