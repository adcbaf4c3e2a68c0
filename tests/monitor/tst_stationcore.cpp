// SPDX-License-Identifier: GPL-3.0-or-later
// The station core with no window at all, under QCoreApplication: on a scripted line tick by
// tick (the test is the clock), and on the emulator for lending the port to the setup tool.
// What it is checked by is what leaves it: the line's calls, the events, the display steps,
// the StationStatus and its timers.

#include "event_log_file.h"
#include "qccom32.h"
#include "scripted_port.h"
#include "sound.h"
#include "station.h"
#include "station_core.h"
#include "status_reports.h"
#include "test_station.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

using Link = StationStatus::Link;
using Kind = MonitorEvent::Kind;

class RecordingSound final : public SoundPlayer
{
public:
    QStringList played;
    void play(const QString &fileName) override { played << fileName; }
};

QStringList keywords(const QList<MonitorEvent> &events)
{
    QStringList words;
    for (const MonitorEvent &event : events)
        words << EventKeyword(event.kind);
    return words;
}

// The texts the core last asked panel `panel` to show, oldest first.
QStringList panelTexts(const QSignalSpy &shown, int panel)
{
    QStringList texts;
    for (const QList<QVariant> &call : shown)
        for (const DisplayStep &step : call.at(0).value<DisplaySteps>())
            if (step.kind == DisplayStep::Kind::Panel && step.index == panel)
                texts << step.text;
    return texts;
}

} // namespace

class tst_StationCore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tickSequences_data();
    void tickSequences();
    void statusOnlyWhenItChanges();
    void linkFailureIsOneEvent();
    void wallClockReadOnlyForEvents();
    void hangUpAndQuietReopen();
    void timeoutTimerHasOneOwner();
    void failedOpenLoggedBeforeEachQuestion();
    void lendAndTakeBackScripted();
    void takenBackWithoutAFailureItDidNotSee_data();
    void takenBackWithoutAFailureItDidNotSee();
    void lendAndTakeBackOnTheBox();

private:
    // clock, monotonic: none means the system's.
    void makeCore(bool opens = true, StationCore::Clock clock = StationCore::Clock(),
                  MonotonicClock monotonic = MonotonicClock());
    QString tick(const QByteArray &waiting = QByteArray());

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<ScriptedPort> m_port;
    RecordingSound m_sound;
    std::unique_ptr<StationCore> m_core;
    QList<MonitorEvent> m_events;
    QList<StationStatus> m_statuses;
};

void tst_StationCore::init()
{
    // No window program is anywhere near: the core runs on the core application alone.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    m_events.clear();
    m_statuses.clear();
    m_sound.played.clear();
}

void tst_StationCore::cleanup()
{
    m_core.reset();
    m_port.reset();
    m_station.reset();
}

void tst_StationCore::makeCore(bool opens, StationCore::Clock clock, MonotonicClock monotonic)
{
    m_port = std::make_unique<ScriptedPort>();
    m_port->openSucceeds = opens;
    m_core = std::make_unique<StationCore>(Station(m_station->path()), *m_port, m_sound,
                                           std::move(clock), std::move(monotonic));
    // The test is the clock from here on.
    m_core->Timer1.stop();
    connect(m_core.get(), &StationCore::eventMade, this,
            [this](const MonitorEvent &event) { m_events << event; });
    connect(m_core.get(), &StationCore::statusChanged, this,
            [this](const StationStatus &status) { m_statuses << status; });
    QVERIFY(m_core->readOptions());
    m_core->openAtStart();
}

QString tst_StationCore::tick(const QByteArray &waiting)
{
    m_port->waiting = waiting;
    m_port->log.clear();
    m_core->Timer1_Process();
    return m_port->log.join(QLatin1Char(' '));
}

void tst_StationCore::tickSequences_data()
{
    // Each tick: what waits on the line, then the calls the tick makes, "|" between ticks.
    QTest::addColumn<QList<QByteArray>>("waiting");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("missCount");
    QTest::addColumn<bool>("linkUp");

    const QByteArray armedRx = report("1", "222222");
    QTest::newRow("first tick polls, second shows the report")
        << QList<QByteArray>{{}, armedRx} << "purge poll|receive poll" << 0 << true;
    QTest::newRow("a split report is a miss")
        << QList<QByteArray>{{}, armedRx.left(6)} << "purge poll|purge poll" << 2 << false;
    QTest::newRow("twelve bytes are a miss")
        << QList<QByteArray>{armedRx, armedRx + "M"} << "receive poll|purge poll" << 1 << true;
    QTest::newRow("eleven bytes that are no report: dropped, nothing sent")
        << QList<QByteArray>{{}, "m122222200\n"} << "purge poll|receive" << 1 << false;
    QTest::newRow("a bad digit sends nothing")
        << QList<QByteArray>{{}, report("1", "2X2222")} << "purge poll|receive" << 0 << true;
    QTest::newRow("the tenth miss polls twice")
        << QList<QByteArray>(10)
        << "purge poll|purge poll|purge poll|purge poll|purge poll|"
           "purge poll|purge poll|purge poll|purge poll|purge poll poll"
        << 0 << false;
}

void tst_StationCore::tickSequences()
{
    QFETCH(QList<QByteArray>, waiting);
    QFETCH(QString, calls);
    QFETCH(int, missCount);
    QFETCH(bool, linkUp);
    makeCore();
    QCOMPARE(m_port->log.join(QLatin1Char(' ')), QStringLiteral("open purge"));
    QStringList made;
    for (const QByteArray &bytes : waiting)
        made << tick(bytes);
    QCOMPARE(made.join(QLatin1Char('|')), calls);
    QCOMPARE(m_core->missCount(), missCount);
    QCOMPARE(m_core->linkUp(), linkUp);
}

void tst_StationCore::statusOnlyWhenItChanges()
{
    // The clock runs 3 % ahead of TX_Timer: the value's tenths come from the clock, the
    // window's seconds from the timer.
    qint64 ms = 50'000;
    makeCore(true, StationCore::Clock(), [&ms] { return ms; });
    QSignalSpy shown(m_core.get(), &StationCore::shown);
    tick();
    const qsizetype before = m_statuses.size();
    for (int i = 0; i < 30; ++i)
        tick(report("1", "242222"));
    // One new value for thirty reports that all show the same.
    QCOMPARE(m_statuses.size(), before + 1);
    const StationStatus armed = m_statuses.constLast();
    QCOMPARE(armed.link, Link::Ok);
    QVERIFY(armed.armed && !armed.transmitting);
    QCOMPARE(armed.outputs[1], StationStatus::Output::Closed);
    QCOMPARE(armed.outputs[0], StationStatus::Output::Open);
    QVERIFY(!armed.txSeconds);
    // The window is handed the look once: the reports after it show nothing new.
    QCOMPARE(panelTexts(shown, 0).size(), 1);

    // In TX the time on show changes once a second, and so does the value, which carries the
    // time in TX to the tenth; the ticks between, the clock moving on, change nothing.
    const qint64 txStart = ms;
    tick(report("3", "444444"));
    const qsizetype atTx = m_statuses.size();
    QCOMPARE(m_statuses.constLast().txSeconds, std::optional<double>(0));
    const double published[] = {1.0, 2.1, 3.1}; // 1.04 s, 2.07 s, 3.10 s
    for (int second = 1; second <= 3; ++second) {
        ms = txStart + second * 1030;
        m_core->TX_Timer_OnTimer();
        for (int i = 0; i < 10; ++i) {
            ms += 10;
            tick(report("3", "444444"));
        }
        QCOMPARE(m_statuses.size(), atTx + second);
        QCOMPARE(m_statuses.constLast().txSeconds, std::optional<double>(published[second - 1]));
    }
    QCOMPARE(panelTexts(shown, 2).constLast(), QStringLiteral("TX  00:03"));

    // A fault between two seconds of the time on show: a new value at once, with its tenths.
    ms = txStart + 3340;
    tick(report("3", "844444"));
    QCOMPARE(m_statuses.size(), atTx + 4);
    QCOMPARE(m_statuses.constLast().outputs[0], StationStatus::Output::Fault);
    QCOMPARE(m_statuses.constLast().txSeconds, std::optional<double>(3.3));
    QCOMPARE(panelTexts(shown, 2).constLast(), QStringLiteral("TX  00:03"));
    QCOMPARE(m_core->status(), m_statuses.constLast());

    // The period over: no time in TX.
    tick(report("1", "842222"));
    QVERIFY(!m_statuses.constLast().txSeconds);
    QCOMPARE(m_core->status(), m_statuses.constLast());
}

void tst_StationCore::linkFailureIsOneEvent()
{
    makeCore();
    QSignalSpy shown(m_core.get(), &StationCore::shown);
    tick();
    tick(report("1", "222222"));
    for (int i = 0; i < 30; ++i)
        tick();
    // Declared three times, logged once, shown failed each time, the value changed once.
    QCOMPARE(keywords(m_events), (QStringList{"started", "link_ok", "armed", "link_fail"}));
    QCOMPARE(panelTexts(shown, 0).count(QStringLiteral("PORT:COM1   LINK:FAIL")), 3);
    QCOMPARE(m_statuses.constLast().link, Link::Fail);
    QCOMPARE(m_statuses.constLast().outputs[0], StationStatus::Output::Unknown);
    QCOMPARE(m_statuses.count(m_statuses.constLast()), 1);
}

void tst_StationCore::wallClockReadOnlyForEvents()
{
    // Each read of the wall clock a second later than the one before, and counted.
    const QDateTime base(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    int reads = 0;
    makeCore(true, [&] { return base.addSecs(++reads); });
    tick();
    tick(report("1", "222222"));
    QCOMPARE(keywords(m_events), (QStringList{"started", "link_ok", "armed"}));

    // The same report again and again, then misses short of a failure: no event, no read.
    const int before = reads;
    for (int i = 0; i < 50; ++i)
        tick(report("1", "222222"));
    for (int i = 0; i < 9; ++i)
        tick();
    QCOMPARE(reads, before);
    QCOMPARE(m_events.size(), 3);

    // The tenth miss fails the link: one read, and the line carries it.
    tick();
    QCOMPARE(keywords(m_events).constLast(), QStringLiteral("link_fail"));
    QCOMPARE(reads, before + 1);
    QCOMPARE(m_events.constLast().when, base.addSecs(reads));

    // Two events of one tick share their read.
    tick(report("3", "444444"));
    QCOMPARE(keywords(m_events).mid(4), (QStringList{"link_ok", "tx_began"}));
    QCOMPARE(reads, before + 2);
    QCOMPARE(m_events.at(4).when, m_events.at(5).when);
}

void tst_StationCore::hangUpAndQuietReopen()
{
    makeCore();
    tick();
    tick(report("1", "222222"));
    m_port->hungUp = true;
    m_port->openSucceeds = false;
    QCOMPARE(tick(), QStringLiteral("close"));
    QVERIFY(!m_port->Opened());
    QVERIFY(m_core->Reopen_Timer.isActive());
    QCOMPARE(m_events.constLast().kind, Kind::PortError);
    QCOMPARE(m_events.constLast().reason, QStringLiteral("The line hung up: the device has gone"));
    // The adapter away for a while: quiet tries, nothing logged, nothing sent.
    const qsizetype logged = m_events.size();
    m_port->log.clear();
    for (int i = 0; i < 5; ++i)
        m_core->Reopen_Timer_OnTimer();
    QCOMPARE(m_port->log.join(QLatin1Char(' ')), QStringLiteral("open open open open open"));
    QCOMPARE(m_events.size(), logged);
    for (int i = 0; i < 9; ++i)
        QCOMPARE(tick(), QString());
    QCOMPARE(keywords(m_events).constLast(), QStringLiteral("link_fail"));

    // Back: opened, purged, and the poll goes on at the next tick.
    m_port->hungUp = false;
    m_port->openSucceeds = true;
    m_port->log.clear();
    m_core->Reopen_Timer_OnTimer();
    QCOMPARE(m_port->log.join(QLatin1Char(' ')), QStringLiteral("open purge"));
    QVERIFY(!m_core->Reopen_Timer.isActive());
    QCOMPARE(tick(), QStringLiteral("purge poll"));
    QCOMPARE(tick(report("1", "222222")), QStringLiteral("receive poll"));
    QCOMPARE(keywords(m_events).constLast(), QStringLiteral("link_ok"));
}

void tst_StationCore::timeoutTimerHasOneOwner()
{
    makeCore();
    m_core->SetTimeoutTone(true);
    // An open port counts as a TX period under way until a report says otherwise.
    QVERIFY(m_core->Timeout_Timer.isActive());
    tick();
    tick(report("1", "222222"));
    QVERIFY(!m_core->Timeout_Timer.isActive());
    tick(report("3", "444444"));
    QVERIFY(m_core->Timeout_Timer.isActive());
    QVERIFY(m_core->TX_Timer.isActive());
    m_core->Timeout_Timer_Expire();
    QCOMPARE(m_core->tx().timeoutSeconds, 1);

    // The line hangs up in the middle of the transmission: with the port closed nothing
    // counts towards the alarm, though the TX time runs on until the link is declared failed.
    m_port->hungUp = true;
    m_port->openSucceeds = false;
    tick();
    QVERIFY(!m_core->Timeout_Timer.isActive());
    QVERIFY(m_core->TX_Timer.isActive());
    for (int i = 0; i < 9; ++i)
        tick();
    QVERIFY(!m_core->TX_Timer.isActive());
    QVERIFY(!m_core->Timeout_Timer.isActive());
    // Reopened: the timeout count runs again from where it stood; the next armed TX report
    // finds the period under way and starts nothing anew.
    m_port->hungUp = false;
    m_port->openSucceeds = true;
    m_core->Reopen_Timer_OnTimer();
    QVERIFY(m_core->Timeout_Timer.isActive());
    QVERIFY(!m_core->TX_Timer.isActive());
    QCOMPARE(m_core->tx().timeoutSeconds, 1);
    tick();
    tick(report("3", "444444"));
    QVERIFY(m_core->Timeout_Timer.isActive());
    QVERIFY(!m_core->TX_Timer.isActive());
    // A report other than armed TX ends it.
    tick(report("1", "222222"));
    QVERIFY(!m_core->Timeout_Timer.isActive());
    QCOMPARE(m_core->tx().timeoutSeconds, 0);
}

void tst_StationCore::failedOpenLoggedBeforeEachQuestion()
{
    QStringList order;
    m_port = std::make_unique<ScriptedPort>();
    m_port->openSucceeds = false;
    m_core = std::make_unique<StationCore>(Station(m_station->path()), *m_port, m_sound);
    m_core->Timer1.stop();
    connect(m_core.get(), &StationCore::eventMade, this,
            [&](const MonitorEvent &event) { order << EventKeyword(event.kind); });
    int asked = 0;
    m_core->setRetryPrompt([&](const QString &text) {
        order << QStringLiteral("asked: ") + text;
        return ++asked < 3; // Retry, Retry, Abort
    });
    QVERIFY(m_core->readOptions());
    m_core->openAtStart();
    for (int i = 0; i < 10; ++i)
        tick();
    const QString asking = QStringLiteral("asked: Error opening COM1: scripted refusal");
    QCOMPARE(order, (QStringList{"started", "port_error", asking, "port_error", asking,
                                 "port_error", asking, "link_fail"}));
    // Given up with someone to ask: the port stays closed until the user picks one.
    QVERIFY(!m_core->Reopen_Timer.isActive());
}

void tst_StationCore::lendAndTakeBackScripted()
{
    makeCore();
    QSignalSpy shown(m_core.get(), &StationCore::shown);
    tick();
    tick(report("3", "444444"));
    m_port->log.clear();
    m_core->lendPort();
    QCOMPARE(m_port->log.join(QLatin1Char(' ')), QStringLiteral("close"));
    QVERIFY(m_core->portLent());
    QVERIFY(!m_core->Timeout_Timer.isActive());
    QVERIFY(!m_core->TX_Timer.isActive());
    QCOMPARE(m_statuses.constLast().link, Link::Lent);
    QVERIFY(!m_statuses.constLast().transmitting);
    QCOMPARE(panelTexts(shown, 0).constLast(), QStringLiteral("PORT:COM1   LENT"));
    QCOMPARE(keywords(m_events).mid(m_events.size() - 2), (QStringList{"tx_ended", "port_lent"}));

    // Lent: nothing polled, no failure declared however long it lasts.
    const qsizetype logged = m_events.size();
    for (int i = 0; i < 25; ++i)
        QCOMPARE(tick(), QString());
    m_core->Reopen_Timer_OnTimer();
    QCOMPARE(m_port->log, QStringList());
    QCOMPARE(m_events.size(), logged);
    QCOMPARE(m_statuses.constLast().link, Link::Lent);
    QCOMPARE(panelTexts(shown, 0).constLast(), QStringLiteral("PORT:COM1   LENT"));

    m_core->takePortBack();
    QCOMPARE(m_port->log.join(QLatin1Char(' ')), QStringLiteral("open purge"));
    QCOMPARE(keywords(m_events).constLast(), QStringLiteral("port_returned"));
    QCOMPARE(tick(), QStringLiteral("purge poll"));
    QCOMPARE(tick(report("1", "222222")), QStringLiteral("receive poll"));
    QCOMPARE(panelTexts(shown, 0).constLast(), QStringLiteral("PORT:COM1   LINK:OK"));
    QCOMPARE(m_statuses.constLast().link, Link::Ok);
    QCOMPARE(keywords(m_events).mid(logged), (QStringList{"port_returned", "link_ok"}));
}

void tst_StationCore::takenBackWithoutAFailureItDidNotSee_data()
{
    QTest::addColumn<bool>("boxAnswers");
    QTest::addColumn<Link>("link");
    QTest::addColumn<QString>("panel");
    QTest::newRow("box answers") << true << Link::Ok << QStringLiteral("PORT:COM1   LINK:OK");
    QTest::newRow("box silent") << false << Link::Fail << QStringLiteral("PORT:COM1   LINK:FAIL");
}

// A dashboard watching the link (a connectivity sensor) must not see it fail each time the
// setup tool gives the port back: until the box has answered, or been silent long enough to
// be declared failed, the port reads as lent.
void tst_StationCore::takenBackWithoutAFailureItDidNotSee()
{
    QFETCH(bool, boxAnswers);
    QFETCH(Link, link);
    QFETCH(QString, panel);
    makeCore();
    QSignalSpy shown(m_core.get(), &StationCore::shown);
    tick();
    tick(report("1", "222222"));
    m_core->lendPort();
    m_core->takePortBack();
    const qsizetype statusesAtReturn = m_statuses.size();
    const qsizetype panelsAtReturn = panelTexts(shown, 0).size();
    QCOMPARE(m_statuses.constLast().link, Link::Lent);
    QCOMPARE(panelTexts(shown, 0).constLast(), QStringLiteral("PORT:COM1   LENT"));

    for (int i = 0; i < 12; ++i)
        tick(boxAnswers ? report("1", "222222") : QByteArray());
    QList<Link> links;
    for (const StationStatus &status : m_statuses.mid(statusesAtReturn))
        links << status.link;
    QCOMPARE(links, QList<Link>{link});
    QCOMPARE(panelTexts(shown, 0).mid(panelsAtReturn), QStringList{panel});
}

void tst_StationCore::lendAndTakeBackOnTheBox()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    const Station station(m_station->path());
    TQCCom32 line(station.folder());
    StationCore core(station, line, m_sound);
    QStringList kinds;
    connect(&core, &StationCore::eventMade, this,
            [&](const MonitorEvent &event) { kinds << EventKeyword(event.kind); });
    QVERIFY(core.readOptions());
    core.openAtStart();
    QTRY_VERIFY_WITH_TIMEOUT(core.linkUp(), 10000);

    // Lent: the setup tool's own component opens the port the monitor held, and the box
    // hears nothing from the monitor meanwhile.
    core.lendPort();
    QVERIFY(!line.Opened());
    TQCCom32 setupTool(station.folder());
    QVERIFY2(setupTool.Open(), qPrintable(setupTool.OpenFailureText()));
    m_station->box().clearTrace();
    QTest::qWait(500);
    QCOMPARE(m_station->box().received(), QByteArray());
    setupTool.Close();

    // Given back once the tool is done: open at once, polled, the link back.
    kinds.clear();
    core.takePortBack();
    QVERIFY(line.Opened());
    QTRY_VERIFY_WITH_TIMEOUT(core.status().link == Link::Ok, 5000);
    QCOMPARE(kinds, (QStringList{"port_returned", "link_ok"}));

    // Given back while the tool still holds it: the core keeps trying, quietly, and takes
    // the port once it is free.
    core.lendPort();
    QVERIFY(setupTool.Open());
    kinds.clear();
    core.takePortBack();
    QVERIFY(!line.Opened());
    QVERIFY(core.Reopen_Timer.isActive());
    setupTool.Close();
    QTRY_VERIFY_WITH_TIMEOUT(line.Opened(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(core.status().link == Link::Ok, 5000);
    QCOMPARE(kinds.constFirst(), QStringLiteral("port_returned"));
    QCOMPARE(kinds.constLast(), QStringLiteral("link_ok"));
    QVERIFY(!kinds.contains(QStringLiteral("port_error")));
}

QTEST_GUILESS_MAIN(tst_StationCore)
#include "tst_stationcore.moc"
