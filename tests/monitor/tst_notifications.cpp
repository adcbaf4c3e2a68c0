// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications on a private session bus, with a notification service of our own
// that records what it is asked to show: one per episode, none when turned off, a click
// brings the monitor to the front, and no service breaks nothing.

#include "Main_Form_LEDs.h"
#include "desktop_notifications.h"
#include "event_detector.h"
#include "event_log_file.h"
#include "first_bad_digit.h"
#include "monitor_program.h"
#include "session_bus.h"
#include "station_settings.h"
#include "status_reports.h"
#include "test_files.h"
#include "test_station.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// initTestCase puts its temporary directory in place of %1, and the daemon makes its socket there.
// The policy lets any connection own any name, without which the test could not take the
// notification service's.
const QString kBusConfig = QStringLiteral(
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
    "<auth>EXTERNAL</auth><policy context=\"default\">"
    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
    "<allow own=\"*\"/></policy></busconfig>\n");

} // namespace

// A bus of the test's own: no service on it is started on demand, so only what the test
// puts there answers.
// Takes the notification service's name on the bus and keeps every Notify it is sent.
class RecordingNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it arrived. The id is the one answered to the caller, so a test can hand
    // it to click() to act on that very notification.
    struct Shown
    {
        uint id;
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;

    // A QDBusConnection is a handle on a shared connection, so the copy kept here sends and
    // receives on the same one as the caller's.
    explicit RecordingNotificationService(const QDBusConnection &bus)
        : m_bus(bus)
    {
    }

    // Only puts the object on the bus; the name is taken and left separately, so that each test
    // can have the service present or absent while the object stays. ExportAllSlots makes the
    // public slots callable from outside, and click() and summaries() stay out of reach because
    // they are not slots.
    bool start()
    {
        return m_bus.registerObject(kNotificationsPath, this, QDBusConnection::ExportAllSlots);
    }
    bool takeName() { return m_bus.registerService(kNotificationsService); }
    bool leaveName() { return m_bus.unregisterService(kNotificationsService); }

    // Plays the user's part: broadcasts ActionInvoked as a notification service does. The id is
    // not checked against those shown, which lets a test send one that belongs to nobody here. The
    // signal is only sent, not waited for, so the effect comes later, through the event loop.
    void click(uint id, const QString &action = QStringLiteral("default"))
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            kNotificationsPath, kNotificationsInterface, QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_bus.send(signal);
    }

    QStringList summaries() const
    {
        QStringList list;
        for (const Shown &s : shown)
            list << s.summary;
        return list;
    }

public slots:
    // Qt finds the slot by the types of its arguments, so these have to stay as the desktop
    // notification specification gives them. The two without names, the id to replace and the
    // timeout, are not recorded.
    uint Notify(const QString &appName, uint, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        shown << Shown{m_nextId, appName, appIcon, summary, body, actions, hints};
        // The caller gets the number just stored in the record, and the next call gets the one
        // after it.
        return m_nextId++;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    QDBusConnection m_bus;
    // Starts at 1 because 0 is not a valid id in the notification specification. It is not reset
    // between tests, so an id is not used twice in a run.
    uint m_nextId = 1;
};

// The events of a poll as the station core hands them on: each to the log file and to the
// notifications, at the times the clocks give (the system's unless set).
struct PollEvents
{
    // An empty function for either clock means the system's. The notifications are kept by
    // reference and have to outlive this struct.
    explicit PollEvents(const QString &folder, DesktopNotifications &notifications,
                        std::function<QDateTime()> wall = {}, MonotonicClock monotonic = {})
        : file(folder)
        , notifications(notifications)
        , wall(wall ? wall : [] { return QDateTime::currentDateTime(); })
        , monotonic(monotonic ? monotonic : MonotonicClock(MonotonicNowMs))
    {
    }
    void take(const MonitorEvents &events)
    {
        for (const MonitorEvent &event : events) {
            file.append(event);
            notifications.notify(event);
        }
    }
    // Wall time and monotonic time are read together for each report or miss, so a test that
    // drives both from one variable gets events whose two times agree.
    EventTime now() const { return EventTime{wall(), monotonic()}; }
    void report(const SequencerStatus &status, std::optional<char> bad, bool alarm)
    {
        take(detector.report(now(), 1, status, bad, alarm));
    }
    void miss(const MissOutcome &outcome) { take(detector.miss(now(), 1, outcome)); }

    EventDetector detector;
    EventLogFile file;
    DesktopNotifications &notifications;
    std::function<QDateTime()> wall;
    MonotonicClock monotonic;
};

// The monitor's window on a station with the box on COM1, its notifications on a bus.
struct MonitorOnBus
{
    explicit MonitorOnBus(const QDBusConnection &bus)
        : notifications(bus)
    {
    }
    // The box first: the window opens its port as it is made.
    std::unique_ptr<MonitorProgram> openWindow()
    {
        // Null tells the caller that the box did not start; the reason is then in station.error().
        if (!station.startBox(1))
            return nullptr;
        auto program = std::make_unique<MonitorProgram>();
        // The program is given the address of a member of this struct, so the tests declare the
        // struct first and the program after it, which makes the program go first.
        program->setNotifications(&notifications);
        return program;
    }

    TestStation station;
    RecordingMessageBoxes boxes;
    DesktopNotifications notifications;
};

// All the tests share one bus daemon and one recording service. What is renewed for each is the
// client connection, the list of what was shown and the ownership of the service's name.
class tst_Notifications : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void onePerEpisode_data();
    void onePerEpisode();
    void flappingWireOnceAMinuteWithItsCount();
    void saysWhatAndWhenWithTheIcon();
    void clickOnOursOnly();
    void noServiceBreaksNothing();
    void busReachedInTheBackground();
    void stalledBusIsLetGo();
    void clickBringsTheMonitorToTheFront();
    void menuSwitchKeptApartFromTheOptions();

private:
    // Qt returns the existing connection when the name is already in use, so repeated calls within
    // one test share a connection, while init() changes the name for the next test.
    QDBusConnection clientBus() const
    {
        return QDBusConnection::connectToBus(m_address, m_clientConnection);
    }
    // Sends a last notification and waits for it: the bus keeps the order of one
    // connection's calls, so everything sent before it has arrived by then.
    bool settle(DesktopNotifications &notifications);

    QTemporaryDir m_busDir;
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<RecordingNotificationService> m_service;
    int m_connections = 0;
    QString m_serviceConnection;
    QString m_clientConnection;
};

void tst_Notifications::initTestCase()
{
    QVERIFY(m_busDir.isValid());
    const QString config = m_busDir.filePath(QStringLiteral("bus.conf"));
    QVERIFY(writeFile(config, kBusConfig.arg(m_busDir.path()).toUtf8()));
    // With --nofork the daemon stays the process started here, so that killing it at the end
    // works. --print-address=1 makes it write its address to standard output, which is how the
    // test learns where to connect.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
    // Waits for a whole line, not just some output, since half an address would be of no use.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // The service has a connection of its own, so cleanup() can drop the client's after each test
    // without taking the service off the bus.
    m_serviceConnection = QStringLiteral("service");
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_serviceConnection);
    QVERIFY(bus.isConnected());
    m_service = std::make_unique<RecordingNotificationService>(bus);
    QVERIFY(m_service->start());
}

void tst_Notifications::cleanupTestCase()
{
    // The service holds a handle on the connection, and Qt closes a connection only when the last
    // handle is gone, so it is destroyed before the disconnect.
    m_service.reset();
    QDBusConnection::disconnectFromBus(m_serviceConnection);
    m_daemon.kill();
    m_daemon.waitForFinished(10000);
}

void tst_Notifications::init()
{
    // A fresh name gives each test a fresh connection, so answers and signals meant for an earlier
    // test's cannot turn up in this one.
    ++m_connections;
    m_clientConnection = QStringLiteral("client%1").arg(m_connections);
    m_service->shown.clear();
    // Taken anew for every test, as cleanup() gives it up and one test runs without it.
    QVERIFY(m_service->takeName());
}

void tst_Notifications::cleanup()
{
    // The result is not checked: noServiceBreaksNothing has already left the name by the time it
    // gets here.
    m_service->leaveName();
    QDBusConnection::disconnectFromBus(m_clientConnection);
}

// Turned on for the marker even if the test had turned notifications off, then put back as it was.
// False means the marker did not arrive within ten seconds, and then the list is left alone.
bool tst_Notifications::settle(DesktopNotifications &notifications)
{
    const bool was = notifications.isEnabled();
    notifications.setEnabled(true);
    // An alarm: never folded with what came before.
    MonitorEvent last;
    last.when = QDateTime::currentDateTime();
    last.kind = MonitorEvent::Kind::TimeoutAlarm;
    // 99 minutes is 1:39:00.0, the length looked for in the text below; no test here uses an alarm
    // that long, so the marker cannot be taken for one of theirs.
    last.lengthMs = 99 * 60 * 1000;
    notifications.notify(last);
    notifications.setEnabled(was);
    const QString mark = QStringLiteral("after 1:39:00.0 in TX");
    if (!QTest::qWaitFor(
            [&] {
                return !m_service->shown.isEmpty() && m_service->shown.back().body.contains(mark);
            },
            10000))
        return false;
    // The marker is taken out again, so the tests count and compare only their own notifications.
    m_service->shown.removeLast();
    return true;
}

void tst_Notifications::onePerEpisode_data()
{
    // Each step "<ms> <what>" at that time on both clocks: R <state> <outputs> [alarm], fail
    // (a tenth miss), off, on, due (the fold's timer fires).
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("summaries");
    QTest::addColumn<QString>("lastBody"); // a part of the last one's text
    const QStringList fault3{"OUT-3 feedback fault"};
    const QStringList link{"Link FAIL on COM1"};
    QTest::newRow("a fault that stays is one")
        << QStringList{"0 R 1 228222", "100 R 1 228222", "200 R 1 228222", "300 R 3 448444"}
        << fault3 << "on OUT-3 at";
    // Shown at 0, cleared at 100 and back at 200, inside the minute, so the return is only
    // counted. At 59000 the minute is not over and nothing may come; at 60100 it is, and the
    // second notification tells the count.
    QTest::newRow("cleared and back within the minute: counted, told when it is over")
        << QStringList{"0 R 1 228222",    "100 R 1 224222", "200 R 1 228222",
                       "1200 R 1 228222", "59000 due",      "60100 due"}
        << fault3 + fault3 << "came back once more in the minute after";
    // The return at 70000 is past the minute that began at 0, so it is shown in full at once.
    // Nothing was folded, and the timer at 140000 has nothing to add.
    QTest::newRow("cleared and back after a quiet minute is two, each in full")
        << QStringList{"0 R 1 228222", "100 R 1 224222", "1100 R 1 224222", "70000 R 1 228222",
                       "140000 due"}
        << fault3 + fault3 << "on OUT-3 at";
    // The 0 in third place is neither a fault nor a good reading. If it counted as a clearing, the
    // report at 200 would be a return, and a second notification would come at 70000.
    QTest::newRow("no indication is no clearing")
        << QStringList{"0 R 1 228222", "100 R 1 220222", "200 R 1 228222", "70000 due"} << fault3
        << "on OUT-3 at";
    QTest::newRow("two outputs, one each")
        << QStringList{"0 R 1 822228", "100 R 1 822228"}
        << QStringList{"OUT-1 feedback fault", "OUT-6 feedback fault"} << "on OUT-6 at";
    QTest::newRow("link FAIL once while the box stays silent")
        << QStringList{"0 R 1 222222", "1000 fail", "2000 fail", "3000 fail", "70000 due"} << link
        << "stopped answering";
    // The failure at 0 is shown at once; those at 30000 and 50000 are counted and told at 60000,
    // which starts another minute. The one at 80000 falls in it: too early at 119000, told as
    // "once more" at 120000. At 200000 nothing is left to tell, so there are three in all.
    QTest::newRow("a link dropping twice a minute: once, then a count a minute")
        << QStringList{"0 fail",     "10000 R 1 222222", "30000 fail",       "40000 R 1 222222",
                       "50000 fail", "60000 due",        "70000 R 1 222222", "80000 fail",
                       "119000 due", "120000 due",       "200000 due"}
        << link + link + link << "failed once more in the minute after";
    // The transmission is first seen at 0 and the alarm comes at 100 ms, hence 00:00.1. The report
    // after it, without the alarm, must not bring another.
    QTest::newRow("TX timeout alarm")
        << QStringList{"0 R 3 444444", "100 R 3 444444 alarm", "200 R 3 444444"}
        << QStringList{"TX timeout alarm"} << "after 00:00.1 in TX";
    QTest::newRow("none when turned off")
        << QStringList{"0 off",          "0 R 1 228222",   "100 fail", "200 R 3 444444 alarm",
                       "300 R 1 224222", "400 R 1 228222", "70000 due"}
        << QStringList{} << "";
    // The fault is still there in the report at 200, after the switch, but its episode began at 0,
    // and only a beginning is worth a notification.
    QTest::newRow("a fault that began while off is not shown when turned on")
        << QStringList{"0 off", "0 R 1 228222", "100 on", "200 R 1 228222"} << QStringList{} << "";
}

void tst_Notifications::onePerEpisode()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, summaries);
    QFETCH(QString, lastBody);
    QTemporaryDir station;
    // The one clock of the test: the lambdas below hold it by reference, so setting it for each
    // step moves the fold, the log's times and the event times together, without real waiting.
    qint64 nowMs = 0;
    const QDateTime base(QDate(2026, 5, 4), QTime(21, 0), QTimeZone(3600));
    DesktopNotifications notifications(clientBus(), QImage(), [&] { return nowMs; });
    PollEvents events(
        station.path(), notifications, [&] { return base.addMSecs(nowMs); }, [&] { return nowMs; });
    for (const QString &step : script) {
        const QStringList words = step.split(QLatin1Char(' '));
        nowMs = words[0].toLongLong();
        const QString what = words[1];
        if (what == QLatin1String("off") || what == QLatin1String("on")) {
            notifications.setEnabled(what == QLatin1String("on"));
        } else if (what == QLatin1String("fail")) {
            events.miss(MissOutcome{true, true});
        } else if (what == QLatin1String("due")) {
            notifications.showDue();
        } else {
            const SequencerStatus status =
                *DecodeStatusReport(report(qPrintable(words[2]), qPrintable(words[3])));
            // Only a step with the word alarm has a fifth word: "100 R 3 444444 alarm" splits into
            // five, a plain report into four.
            events.report(status, FirstBadDigitInUse(status), words.size() > 4);
        }
    }
    QVERIFY(settle(notifications));
    // The whole list is compared, so one notification too many fails just as one missing does, and
    // so does a wrong order.
    QCOMPARE(m_service->summaries(), summaries);
    if (!summaries.isEmpty())
        QVERIFY2(m_service->shown.back().body.contains(lastBody),
                 qPrintable(m_service->shown.back().body));
}

void tst_Notifications::flappingWireOnceAMinuteWithItsCount()
{
    // A loose feedback wire for five minutes: raised and cleared on every other report.
    QTemporaryDir station;
    qint64 nowMs = 0;
    const QDateTime base(QDate(2026, 5, 4), QTime(21, 0), QTimeZone(3600));
    DesktopNotifications notifications(clientBus(), QImage(), [&] { return nowMs; });
    PollEvents events(
        station.path(), notifications, [&] { return base.addMSecs(nowMs); }, [&] { return nowMs; });
    int raises = 0;
    // 3000 ticks of 100 ms are 300000 ms, five minutes. The fault is there on even ticks, which
    // makes 1500 raises.
    for (int tick = 0; tick < 3000; ++tick, nowMs += 100) {
        const bool fault = tick % 2 == 0;
        raises += fault;
        events.report(*DecodeStatusReport(report("1", fault ? "222282" : "222242")), std::nullopt,
                      false);
        notifications.showDue();
    }
    nowMs += 2000;
    events.miss(MissOutcome{});
    // The loop ends with its last look at 299900, before the fifth minute is over, so the time is
    // moved a whole window on for the last count to come out.
    nowMs += NotificationFold::kWindowMs;
    notifications.showDue();
    QVERIFY(settle(notifications));

    // One at once, then one a minute: five minutes, five more.
    QCOMPARE(m_service->shown.size(), 6);
    // The first notification stands for one raise and each later one for its count; together they
    // have to make up every raise, none lost and none told twice.
    int told = 1;
    const QRegularExpression count(QStringLiteral("came back (once|(\\d+) times) more"));
    for (qsizetype i = 1; i < m_service->shown.size(); ++i) {
        const QRegularExpressionMatch match = count.match(m_service->shown[i].body);
        QVERIFY2(match.hasMatch(), qPrintable(m_service->shown[i].body));
        // "once" leaves the number's group empty and counts as 1; "12 times" gives 12.
        told += match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
    }
    QCOMPARE(told, raises);
}

void tst_Notifications::saysWhatAndWhenWithTheIcon()
{
    // Any image that is not null will do: the test below asks only that image data was sent, not
    // what is in it.
    QImage icon(16, 16, QImage::Format_RGBA8888);
    icon.fill(Qt::red);
    DesktopNotifications notifications(clientBus(), icon);
    MonitorEvent fault;
    fault.when = QDateTime(QDate(2026, 5, 4), QTime(21, 7, 9));
    fault.kind = MonitorEvent::Kind::FaultRaised;
    fault.output = 2;
    notifications.notify(fault);
    QVERIFY(settle(notifications));
    QCOMPARE(m_service->shown.size(), 1);
    const RecordingNotificationService::Shown &shown = m_service->shown[0];
    QCOMPARE(shown.appName, QStringLiteral("Dulcavel"));
    QCOMPARE(shown.appIcon, kDulcavelIconName);
    QCOMPARE(shown.summary, QStringLiteral("OUT-2 feedback fault"));
    QVERIFY2(shown.body.contains(QStringLiteral("21:07:09")) &&
                 shown.body.contains(QStringLiteral("2026-05-04")),
             qPrintable(shown.body));
    // "default" is the action a notification service reports when the notification itself is
    // clicked, so without it a click would bring nothing.
    QVERIFY(shown.actions.contains(QStringLiteral("default")));
    QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(), kDulcavelIconName);
    QVERIFY(shown.hints.contains(QStringLiteral("image-data")));
}

void tst_Notifications::clickOnOursOnly()
{
    DesktopNotifications notifications(clientBus());
    QSignalSpy activated(&notifications, &DesktopNotifications::activated);
    MonitorEvent fail;
    fail.when = QDateTime::currentDateTime();
    fail.kind = MonitorEvent::Kind::LinkFail;
    fail.port = 1;
    notifications.notify(fail);
    QVERIFY(settle(notifications));
    const uint ours = m_service->shown.at(0).id;
    // The answer with its number has to be back before a click on it can be told apart.
    QVERIFY(QTest::qWaitFor(
        [&] {
            m_service->click(ours);
            return activated.wait(200);
        },
        10000));
    // The clicks that got through above are forgotten, so the count at the end is of the three
    // below alone.
    activated.clear();

    // Another program's notification, or another of our actions, is none of our business;
    // the last click, on ours, tells when the ones before it have been seen.
    m_service->click(ours + 100);
    m_service->click(ours, QStringLiteral("Show"));
    m_service->click(ours);
    QVERIFY(activated.wait(10000));
    QCOMPARE(activated.size(), 1);
}

void tst_Notifications::noServiceBreaksNothing()
{
    QVERIFY(m_service->leaveName());
    QTemporaryDir station;
    // Two ways of having no service: a bus on which nobody owns the name, and an address with no
    // bus behind it, so that the connection itself fails.
    for (const QDBusConnection &bus :
         {clientBus(),
          QDBusConnection::connectToBus(QStringLiteral("unix:path=") + station.filePath("none"),
                                        QStringLiteral("nobus"))}) {
        DesktopNotifications notifications(bus);
        PollEvents events(station.path(), notifications);
        QSignalSpy written(&events.file, &EventLogFile::written);
        for (int i = 0; i < 5; ++i) {
            events.report(*DecodeStatusReport(report("1", "822222")), std::nullopt, false);
            events.miss(MissOutcome{true, true});
        }
        // The log goes on as ever.
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 4 + 4 * 2, 10000);
        QVERIFY(m_service->shown.isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

void tst_Notifications::busReachedInTheBackground()
{
    // Handed over once it has answered, the bus carries the notifications as ever.
    SessionBus bus(m_address);
    QVERIFY(bus.waitUntilSettled(10000));
    DesktopNotifications notifications;
    QVERIFY(!notifications.hasBus());
    QSignalSpy connected(&bus, &SessionBus::connected);
    // Joined before connectWhenAnswered is called, so the hand-over cannot be missed.
    connect(&bus, &SessionBus::connected, &notifications, &DesktopNotifications::setBus);
    bus.connectWhenAnswered();
    // The spy's wait sees only what is emitted while it waits, so the signal has to come from the
    // event loop, not from within connectWhenAnswered itself.
    QVERIFY(connected.wait(10000));
    QVERIFY(notifications.hasBus());
    QVERIFY(!bus.stuck());
    MonitorEvent fault;
    fault.when = QDateTime::currentDateTime();
    fault.kind = MonitorEvent::Kind::FaultRaised;
    fault.output = 4;
    notifications.notify(fault);
    QVERIFY(settle(notifications));
    QCOMPARE(m_service->summaries(), QStringList{"OUT-4 feedback fault"});
    // This test does not use clientBus(), so cleanup() would not close the connection made here;
    // it goes by this name.
    QDBusConnection::disconnectFromBus(QStringLiteral("org.zentrova.Dulcavel.session"));
}

void tst_Notifications::stalledBusIsLetGo()
{
    // A socket that takes the connection and never answers: greeted, never settled, and let
    // go without waiting; one that hangs up after the greeting is settled at once.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bus")));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    // A failed QVERIFY returns from the function at once, and the guard closes the socket then
    // too.
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_un place = {};
    place.sun_family = AF_UNIX;
    // The structure was zeroed, so the path, copied without its terminator, still ends in a zero
    // byte; it has to be shorter than sun_path for that.
    std::memcpy(place.sun_path, path.constData(), std::size_t(path.size()));
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&place), sizeof place) == 0);
    // From here on the kernel completes connections by itself, so a SessionBus can connect and
    // send its greeting before the test, on the same thread, gets round to accepting it.
    QVERIFY(::listen(listener, 8) == 0);
    const QString address = QStringLiteral("unix:path=") + QFile::decodeName(path);
    // The greeting's first line, as it reaches the bus.
    auto greeted = [listener]() -> int {
        pollfd wait = {listener, POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1)
            return -1;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QByteArray got;
        pollfd in = {client, POLLIN, 0};
        while (client >= 0 && !got.contains("\r\n") && ::poll(&in, 1, 10000) == 1) {
            char buffer[128];
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got += QByteArray(buffer, n);
        }
        // A D-Bus client sends a single zero byte before its first AUTH line. It is built as a
        // one-byte array because a string literal beginning with a zero would be taken as empty.
        return got.startsWith(QByteArray(1, '\0') + "AUTH EXTERNAL ") ? client : -1;
    };

    {
        SessionBus bus(address);
        QSignalSpy connected(&bus, &SessionBus::connected);
        bus.connectWhenAnswered();
        const int client = greeted();
        QVERIFY(client >= 0);
        const auto closeClient = qScopeGuard([client] { ::close(client); });
        // A timeout of 0 only looks at the present state: the greeting has been sent and no answer
        // has come, so the bus is not settled, yet it is not reported as stuck either.
        QVERIFY(!bus.waitUntilSettled(0));
        QVERIFY(!bus.stuck());
        QVERIFY(connected.isEmpty());
    }
    // Nothing asks this one to connect, and still it is greeted: the greeting goes out from
    // construction on.
    SessionBus hangsUp(address);
    const int client = greeted();
    QVERIFY(client >= 0);
    ::close(client);
    QVERIFY(hangsUp.waitUntilSettled(10000));
    QVERIFY(!hangsUp.stuck());
    // Nothing there at all: settled at once.
    SessionBus none(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")));
    QVERIFY(none.waitUntilSettled(10000));
}

void tst_Notifications::clickBringsTheMonitorToTheFront()
{
    MonitorOnBus on(clientBus());
    const std::unique_ptr<MonitorProgram> opened = on.openWindow();
    QVERIFY2(opened, qPrintable(on.station.error()));
    TMain_Form &window = opened->window();
    TestStation &station = on.station;
    DesktopNotifications &notifications = on.notifications;
    station.box().setStatusReport(report("1", "222282"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->shown.isEmpty(), 10000);
    QCOMPARE(m_service->shown.at(0).summary, QStringLiteral("OUT-5 feedback fault"));
    // Seen for a good many reports, still one.
    QVERIFY(station.waitForSent(20 * 11, 10000));
    QVERIFY(settle(notifications));
    QCOMPARE(m_service->shown.size(), 1);

    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    const uint id = m_service->shown.at(0).id;
    // As in clickOnOursOnly, the click is repeated, since one that comes before the id is known to
    // the client is lost.
    QVERIFY(QTest::qWaitFor(
        [&] {
            m_service->click(id);
            return QTest::qWaitFor([&] { return !window.isMinimized(); }, 200);
        },
        10000));
    QVERIFY(window.isVisible());
}

void tst_Notifications::menuSwitchKeptApartFromTheOptions()
{
    MonitorOnBus on(clientBus());
    TestStation &station = on.station;
    DesktopNotifications &notifications = on.notifications;
    // Written by hand, with other parts' settings and a line that means nothing: the switch
    // changes its one value and nothing else.
    const QString ini = station.path() + "/" + kStationIniFileName;
    QVERIFY(writeFile(ini, "; club station\r\n[MQTT]\r\nBroker = 127.0.0.1\r\n"
                           "a line that means nothing\r\n\r\n[Desktop]\r\n"
                           "Notifications=true\r\n"));
    {
        const std::unique_ptr<MonitorProgram> program = on.openWindow();
        QVERIFY2(program, qPrintable(station.error()));
        TMain_Form *window = &program->window();
        QVERIFY(window->Notifications1->isChecked());
        window->Notifications1->trigger();
        QVERIFY(!window->Notifications1->isChecked());
        QVERIFY(!notifications.isEnabled());
        window->QuitClick();
    }
    const QString options = station.path() + QStringLiteral("/Dulcavel.cfg");
    // Seven line ends, so the switch has not put a line of its own into the options file.
    QCOMPARE(readFile(options).count("\r\n"), 7);
    QCOMPARE(readFile(ini), QByteArray("; club station\r\n[MQTT]\r\nBroker = 127.0.0.1\r\n"
                                       "a line that means nothing\r\n\r\n[Desktop]\r\n"
                                       "Notifications=false\r\n"));

    // A second start on the same station, to see that the choice was kept: the menu item is
    // unticked before any notifications are handed over.
    MonitorProgram againProgram;
    TMain_Form &again = againProgram.window();
    QVERIFY(!again.Notifications1->isChecked());
    againProgram.setNotifications(&notifications);
    QVERIFY(!notifications.isEnabled());
    again.Notifications1->trigger();
    QVERIFY(notifications.isEnabled());
    // Read back from the file while the program still runs, so the switch has to be saved when it
    // is made, not on quitting.
    QVERIFY(ReadDesktopNotificationsSetting(station.path()));
}

// The window needs an application object and an event loop, which this macro provides. The moc
// file is included below because classes with Q_OBJECT are defined in this source file and not in
// a header.
QTEST_MAIN(tst_Notifications)
#include "tst_notifications.moc"
