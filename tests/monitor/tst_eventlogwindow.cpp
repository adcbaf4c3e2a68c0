// SPDX-License-Identifier: GPL-3.0-or-later
// The event log window on a real log file: the day's events newest first, an earlier day
// read from the file, new events once written, the last hour on the timeline, and the
// menu item of the monitor's window that opens it.

#include "Event_Log_Form.h"
#include "Main_Form_LEDs.h"
#include "event_log_file.h"
#include "monitor_program.h"
#include "station_settings.h"
#include "test_files.h"
#include "test_station.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using Kind = MonitorEvent::Kind;

namespace {

// Drives the event log window against a real log file in a temporary folder, under a clock the
// tests set by hand. Before each test init() writes two days of events, opens the file and gives
// the window a function that returns m_now, so moving m_now moves the window's idea of the
// present. Reading and writing finish later in the event loop, so a test sets a spy on dayShown or
// written, acts, waits, and then compares the table or the timeline with the events it built. The
// last two station tests run a whole MonitorProgram on a TestStation instead.
const QDate kToday(2026, 3, 2);
// Half past twelve local time: three hours back is 09:30, still the same day, so today's fixture
// events do not slip over midnight.
const QDateTime kNow(kToday, QTime(12, 30));

// Events made here are compared whole with those read back from the file, so what is set must
// survive FormatEventLine and the reading. Port is set for Started and LinkOk alone; other kinds
// keep the default.
MonitorEvent logEvent(Kind kind, const QDateTime &when, int output = 0)
{
    MonitorEvent event;
    event.when = when;
    event.kind = kind;
    event.output = output;
    if (kind == Kind::Started || kind == Kind::LinkOk)
        event.port = 1;
    return event;
}

// Takes its list by value, so the reversal leaves the caller's fixture oldest first, as the file
// has it.
QList<MonitorEvent> newestFirst(QList<MonitorEvent> events)
{
    std::reverse(events.begin(), events.end());
    return events;
}

// Reads the display text through the view's own model, in the model's row order. Column 0 is the
// time, column 1 the event's text.
QStringList column(const QTableView *table, int column)
{
    QStringList texts;
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

} // namespace

class tst_EventLogWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsTheDayNewestFirst();
    void readsAnEarlierDayFromTheFile();
    void newEventsJoinOnceWritten();
    void timelineHoldsTheLastHour();
    void transmissionSinceBeforeTheHour();
    void keyboardAndSize();
    void todayFollowsMidnight();
    void menuItemOpensTheStationsLog();
    void utcDaysAndTimes();
    void utcChoiceKeptInTheStationIni();

private:
    bool showLog();

    // The window is built on *m_file, and the file lies in m_dir. Members are destroyed in reverse
    // order of declaration, so this order keeps each one alive longer than what uses it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EventLogFile> m_file;
    QDateTime m_now;
    int m_clockCalls = 0; // how often the window has asked the time
    std::unique_ptr<TEvent_Log_Form> m_window;
    // Both lists are kept oldest first, the order in which init() writes them; newestFirst() turns
    // them for comparison with the table.
    QList<MonitorEvent> m_yesterday;
    QList<MonitorEvent> m_today;
};

// Qt Test runs this once, before the first init(). tzset() makes the C library take up the changed
// TZ.
void tst_EventLogWindow::initTestCase()
{
    // Nine hours from UTC, so a local day and a UTC day are told apart.
    qputenv("TZ", "Asia/Tokyo");
    ::tzset();
}

void tst_EventLogWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QDateTime yesterday = kNow.addDays(-1);
    // Yesterday at 11:30, 12:30 and 12:31.
    m_yesterday = {logEvent(Kind::Started, yesterday.addSecs(-3600)),
                   logEvent(Kind::FaultRaised, yesterday, 2),
                   logEvent(Kind::FaultCleared, yesterday.addSecs(60), 2)};
    // Today at 09:30:00, 09:30:01, 12:20 and 12:25. Only the last two lie in the hour before kNow,
    // and the transmission has no end, which the timeline test depends on.
    m_today = {logEvent(Kind::Started, kNow.addSecs(-3 * 3600)),
               logEvent(Kind::LinkOk, kNow.addSecs(-3 * 3600 + 1)),
               logEvent(Kind::TxBegan, kNow.addSecs(-600)),
               logEvent(Kind::FaultRaised, kNow.addSecs(-300), 5)};
    QByteArray text = kEventLogHeader;
    for (const MonitorEvent &event : m_yesterday + m_today)
        text += FormatEventLine(event);
    QVERIFY(writeFile(m_dir->filePath(kEventLogFileName), text));

    m_file = std::make_unique<EventLogFile>(m_dir->path());
    m_now = kNow;
    // The function captures this and not a copy of the time, so a later change of m_now is seen
    // the next time the window asks.
    m_window = std::make_unique<TEvent_Log_Form>(*m_file, [this] {
        ++m_clockCalls;
        return m_now;
    });
}

void tst_EventLogWindow::cleanup()
{
    // The window goes first because it works on the file; the folder goes last.
    m_window.reset();
    m_file.reset();
    m_dir.reset();
}

bool tst_EventLogWindow::showLog()
{
    // wait() counts only signals that arrive while it waits. The helper therefore relies on
    // dayShown coming from the event loop after showLog() has returned; one sent during the call
    // would end in a false after ten seconds.
    QSignalSpy shown(m_window.get(), &TEvent_Log_Form::dayShown);
    m_window->showLog();
    return shown.wait(10000);
}

void tst_EventLogWindow::showsTheDayNewestFirst()
{
    QVERIFY(showLog());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->shownDay(), kToday);
    QCOMPARE(m_window->DayEdit->date(), kToday);
    QCOMPARE(m_window->tableEvents(), newestFirst(m_today));
    QCOMPARE(column(m_window->EventTable, 1),
             (QStringList{"OUT-5 feedback fault", "TX began", "Link OK", "Monitor started"}));
    // The newest event is the fault at kNow less 300 seconds, so the first row reads 12:25.
    QCOMPARE(column(m_window->EventTable, 0).first(), QStringLiteral("12:25:00.000"));
    QCOMPARE(m_window->StatusLabel->text(), QStringLiteral("4 events"));
}

void tst_EventLogWindow::readsAnEarlierDayFromTheFile()
{
    QVERIFY(showLog());
    QSignalSpy shown(m_window.get(), &TEvent_Log_Form::dayShown);
    m_window->DayEdit->setDate(kToday.addDays(-1));
    QVERIFY(shown.wait(10000));
    QCOMPARE(m_window->tableEvents(), newestFirst(m_yesterday));

    // A day with nothing in the file is an empty table, not an error.
    m_window->DayEdit->setDate(kToday.addDays(-5));
    // The same spy serves for each change of day: wait() wants a fresh signal, so an earlier
    // dayShown cannot satisfy it.
    QVERIFY(shown.wait(10000));
    QCOMPARE(m_window->tableEvents(), QList<MonitorEvent>{});
    QCOMPARE(m_window->StatusLabel->text(), QStringLiteral("0 events"));

    QTest::mouseClick(m_window->TodayButton, Qt::LeftButton);
    QVERIFY(shown.wait(10000));
    QCOMPARE(m_window->tableEvents(), newestFirst(m_today));
}

void tst_EventLogWindow::newEventsJoinOnceWritten()
{
    QVERIFY(showLog());
    QSignalSpy written(m_file.get(), &EventLogFile::written);
    const MonitorEvent ended = logEvent(Kind::TxEnded, kNow.addSecs(-1));
    m_file->append(ended);
    QVERIFY(written.wait(10000));
    // Compared straight after the wait, so the window must have taken the event in by the time
    // written has been delivered.
    QCOMPARE(m_window->tableEvents().first(), ended);
    QCOMPARE(m_window->tableEvents().size(), m_today.size() + 1);

    // Another day on show: today's new event is not one of its own.
    QSignalSpy shown(m_window.get(), &TEvent_Log_Form::dayShown);
    m_window->DayEdit->setDate(kToday.addDays(-1));
    QVERIFY(shown.wait(10000));
    m_file->append(logEvent(Kind::Armed, kNow));
    QVERIFY(written.wait(10000));
    QCOMPARE(m_window->tableEvents(), newestFirst(m_yesterday));
}

void tst_EventLogWindow::timelineHoldsTheLastHour()
{
    QVERIFY(showLog());
    // From the file: what lies in the hour before now, the transmission under way with it.
    QTRY_COMPARE(m_window->timelineEvents(), m_today.mid(2));

    // One open transmission from 12:20 and one mark for the fault at 12:25.
    QVERIFY2(m_window->Timeline->accessibleDescription().startsWith(
                 QStringLiteral("TX periods: 1, marks: 1,")),
             qPrintable(m_window->Timeline->accessibleDescription()));

    // An hour on, the fault has gone from it; the transmission, still under way, stays.
    m_now = kNow.addSecs(3600);
    // The hour is now 12:30 to 13:30. The transmission began at 12:20, outside it, but no TxEnded
    // follows. Nothing prods the window here: it has to notice the new time by itself before the
    // retries run out.
    QTRY_COMPARE(m_window->timelineEvents(), m_today.mid(2, 1));
}

void tst_EventLogWindow::transmissionSinceBeforeTheHour()
{
    const MonitorEvent began = logEvent(Kind::TxBegan, kNow.addSecs(-2 * 3600));
    // Replaces the file from init() before the window is first shown. The transmission begins at
    // 10:30, well before the hour that starts at 11:30.
    QVERIFY(writeFile(m_dir->filePath(kEventLogFileName),
                      kEventLogHeader +
                          FormatEventLine(logEvent(Kind::Started, kNow.addSecs(-3 * 3600))) +
                          FormatEventLine(began)));
    QVERIFY(showLog());
    // Still under way: its beginning is kept, so the hour shows it as a bar.
    QTRY_COMPARE(m_window->timelineEvents(), QList<MonitorEvent>{began});
    QVERIFY2(m_window->Timeline->accessibleDescription().startsWith(
                 QStringLiteral("TX periods: 1, marks: 0,")),
             qPrintable(m_window->Timeline->accessibleDescription()));
}

void tst_EventLogWindow::keyboardAndSize()
{
    QVERIFY(showLog());
    // The casts give the braced list one element type, without which the loop would not compile.
    for (QWidget *w :
         {static_cast<QWidget *>(m_window->DayEdit), static_cast<QWidget *>(m_window->TodayButton),
          static_cast<QWidget *>(m_window->EventTable),
          static_cast<QWidget *>(m_window->CloseButton)})
        QVERIFY(w->focusPolicy() & Qt::TabFocus);
    m_window->resize(900, 700);
    QCOMPARE(m_window->size(), QSize(900, 700));
    m_window->resize(400, 300);
    // resize() is held to the widget's minimum size, so this fails if the layout asks for more
    // than 400 by 300.
    QCOMPARE(m_window->size(), QSize(400, 300));
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(!m_window->isVisible());
}

void tst_EventLogWindow::todayFollowsMidnight()
{
    QVERIFY(showLog());
    QSignalSpy shown(m_window.get(), &TEvent_Log_Form::dayShown);
    // One second past midnight. No call is made on the window; dayShown must come from its own
    // look at the clock.
    m_now = QDateTime(kToday.addDays(1), QTime(0, 0, 1));
    QVERIFY(shown.wait(10000));
    QCOMPARE(m_window->shownDay(), kToday.addDays(1));
    QCOMPARE(m_window->tableEvents(), QList<MonitorEvent>{});

    // An earlier day chosen stays on show.
    m_window->DayEdit->setDate(kToday.addDays(-1));
    QVERIFY(shown.wait(10000));
    // The window has looked at the new day's clock, and more than once.
    const int looked = m_clockCalls;
    m_now = QDateTime(kToday.addDays(2), QTime(0, 0, 1));
    // Without this wait the next check would pass before the window had seen the second midnight.
    // The count is taken before m_now moves, so both further calls were given the new time.
    QTRY_VERIFY_WITH_TIMEOUT(m_clockCalls >= looked + 2, 10000);
    QCOMPARE(m_window->shownDay(), kToday.addDays(-1));
}

void tst_EventLogWindow::menuItemOpensTheStationsLog()
{
    TestStation station;
    QVERIFY2(station.startBox(1), qPrintable(station.error()));
    RecordingMessageBoxes boxes;
    MonitorProgram program;
    TMain_Form &window = program.window();
    QVERIFY(window.EventLog1->text().startsWith(QStringLiteral("Event Log")));
    QCOMPARE(window.EventLog1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // The first reports reach the file.
    QSignalSpy written(&program.core().eventLog(), &EventLogFile::written);
    // Waiting first means the window's opening read finds events already in the file.
    QTRY_VERIFY_WITH_TIMEOUT(written.size() >= 3, 10000);

    window.EventLog1->trigger();
    TEvent_Log_Form *log = window.eventLogWindow();
    QVERIFY(log);
    QVERIFY(log->isVisible());
    QSignalSpy shown(log, &TEvent_Log_Form::dayShown);
    QVERIFY(shown.wait(10000));
    QVERIFY(QFile::exists(station.path() + "/" + kEventLogFileName));
    const QList<MonitorEvent> events = log->tableEvents();
    QVERIFY(!events.isEmpty());
    // The table is newest first, so its last row is the day's earliest event, the start of the
    // monitor.
    QCOMPARE(events.last().kind, Kind::Started);
    // Not a dialog: the monitor's window stays usable beside it.
    QVERIFY(window.isEnabled());
}

void tst_EventLogWindow::utcDaysAndTimes()
{
    // 05:00 and 12:00 on the local day are 20:00 the UTC day before and 03:00 the same day;
    // 08:00 the next local day is 23:00 UTC today.
    const QTimeZone tokyo(9 * 3600);
    // The fixed offset pins these instants whatever TZ says. Counted locally, the first two fall
    // on kToday and the third on the next day; counted in UTC, the first falls on the day before
    // and the other two on kToday.
    const QList<MonitorEvent> events{
        logEvent(Kind::LinkFail, QDateTime(kToday, QTime(5, 0), tokyo)),
        logEvent(Kind::FaultRaised, QDateTime(kToday, QTime(12, 0), tokyo), 2),
        logEvent(Kind::FaultCleared, QDateTime(kToday.addDays(1), QTime(8, 0), tokyo), 2)};
    QByteArray text = kEventLogHeader;
    for (const MonitorEvent &event : events)
        text += FormatEventLine(event);
    QVERIFY(writeFile(m_dir->filePath(kEventLogFileName), text));
    QVERIFY(showLog());
    QCOMPARE(m_window->tableEvents(), newestFirst(events.mid(0, 2)));
    QCOMPARE(column(m_window->EventTable, 0), (QStringList{"12:00:00.000", "05:00:00.000"}));

    QSignalSpy chosen(m_window.get(), &TEvent_Log_Form::utcChosen);
    QSignalSpy shown(m_window.get(), &TEvent_Log_Form::dayShown);
    QTest::mouseClick(m_window->UtcCheckBox, Qt::LeftButton);
    // Checked with no wait, so utcChosen has to be sent during the click itself, while the day's
    // new content comes later.
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0][0].toBool(), true);
    QVERIFY(shown.wait(10000));
    // Today is still today, counted in UTC now.
    QCOMPARE(m_window->shownDay(), kToday);
    // The clock stands at 03:30 UTC, yet the event at 23:00 is listed: the table goes by the date
    // alone and does not stop at the present.
    QCOMPARE(m_window->tableEvents(), newestFirst(events.mid(1, 2)));
    QCOMPARE(column(m_window->EventTable, 0), (QStringList{"23:00:00.000", "03:00:00.000"}));
    QCOMPARE(m_window->EventTable->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Time (UTC)"));
    // 12:30 local is 03:30 UTC, and the timeline covers the hour up to it.
    QTRY_VERIFY2(
        m_window->Timeline->accessibleDescription().endsWith(QStringLiteral("from 02:30 to 03:30")),
        qPrintable(m_window->Timeline->accessibleDescription()));

    m_window->DayEdit->setDate(kToday.addDays(-1));
    QVERIFY(shown.wait(10000));
    QCOMPARE(m_window->tableEvents(), events.mid(0, 1));

    // Set from outside: no choice of the user's to keep.
    m_window->setUtc(false);
    QVERIFY(shown.wait(10000));
    QCOMPARE(chosen.size(), 1);
    QVERIFY(!m_window->UtcCheckBox->isChecked());
    QCOMPARE(m_window->shownDay(), kToday.addDays(-1));
    // The date on show is kept, not the instants: the event at 20:00 UTC on that date is 05:00
    // local on the next, so the local day is empty.
    QCOMPARE(m_window->tableEvents(), QList<MonitorEvent>{});
}

void tst_EventLogWindow::utcChoiceKeptInTheStationIni()
{
    TestStation station;
    QVERIFY2(station.startBox(1), qPrintable(station.error()));
    const QString ini = station.path() + "/" + kStationIniFileName;
    // A setting from another section is there beforehand, to show that saving the choice keeps the
    // rest of the file.
    QVERIFY(writeFile(ini, "[Desktop]\nNotifications=false\n"));
    RecordingMessageBoxes boxes;
    {
        MonitorProgram program;
        program.window().EventLog1->trigger();
        TEvent_Log_Form *log = program.window().eventLogWindow();
        QVERIFY(log);
        QVERIFY(!log->UtcCheckBox->isChecked());
        QTest::mouseClick(log->UtcCheckBox, Qt::LeftButton);
        QVERIFY(log->utc());
        // The inner scope destroys this program before the file is read and before a second one
        // starts on the same station.
        program.window().QuitClick();
    }
    const QByteArray kept = readFile(ini);
    QVERIFY2(kept.contains("[EventLog]") && kept.contains("UTC=true") &&
                 kept.contains("Notifications=false"),
             kept.constData());

    // A new program has only the ini file to learn the choice from; its box must be checked with
    // no click.
    MonitorProgram again;
    again.window().EventLog1->trigger();
    QVERIFY(again.window().eventLogWindow()->UtcCheckBox->isChecked());
    QVERIFY(again.window().eventLogWindow()->utc());
}

// Makes a QApplication, which widgets need, and runs the slots in the order they are declared.
QTEST_MAIN(tst_EventLogWindow)
#include "tst_eventlogwindow.moc"
