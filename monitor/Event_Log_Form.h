// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TEvent_Log_Form: the window of File > Event Log…, what the log file holds at a glance.
//
// Responsibilities:
//  - on top the last hour as a timeline (TX as bars, faults, link failures and timeout
//    alarms as marks) that moves with the clock; below it one day's events, newest first;
//  - local time, or UTC on request (UtcCheckBox: the day picker then counts UTC days, the
//    times and the timeline's ticks are UTC); the choice is the window's owner's to keep;
//  - everything shown comes from the file: a day is read from it when chosen, and a new
//    event joins the view only once it has been written;
//  - optional to use: it never holds up the monitor (the file is read on the log's own
//    thread, and the timeline lays out only what changed, at most a mark a pixel),
//    sizeable, every control reached by the keyboard, Esc closes it.

#include "monitor_event.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class EventLogFile;
class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;
class EventTableModel;
class TimelineView;

class TEvent_Log_Form : public QWidget
{
    Q_OBJECT
public:
    // The clock of the local time, for tests; none means the system's. Local time, so the
    // timeline's ticks follow the zone's changes.
    using Clock = std::function<QDateTime()>;
    explicit TEvent_Log_Form(EventLogFile &file, Clock clock = Clock(), QWidget *parent = nullptr);
    ~TEvent_Log_Form() override;

    // Shows the window (or brings it to the front) with today's events.
    void showLog();
    // Shows the day's events read from the file.
    void showDay(const QDate &day);
    QDate shownDay() const { return m_day; }
    // Days and times in UTC; does not tell utcChosen.
    void setUtc(bool on);
    bool utc() const;

    // Controls.
    QWidget *Timeline = nullptr; // the last hour
    QDateEdit *DayEdit = nullptr;
    QCheckBox *UtcCheckBox = nullptr;
    QPushButton *TodayButton = nullptr;
    QLabel *StatusLabel = nullptr;
    QTableView *EventTable = nullptr;
    QPushButton *CloseButton = nullptr;

    // What the table shows, newest first, and what the timeline draws, oldest first.
    QList<MonitorEvent> tableEvents() const;
    QList<MonitorEvent> timelineEvents() const;

signals:
    // A day's read has been shown (tests wait on it).
    void dayShown(const QDate &day);
    // The user turned UTC on or off.
    void utcChosen(bool on);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Clock m_clock;

    void onWritten(const MonitorEvent &event);
    void onRangeRead(int request, const QList<MonitorEvent> &events, const QString &error);
    void onWriteFailed(const QString &reason);
    void tickTimeline();
    void showStatus();
    void applyUtc(bool on);
    // Now, today and an event's day on the clock shown.
    QDateTime shownNow() const;
    QDate today() const;
    QDate shownDate(const MonitorEvent &event) const;

    EventLogFile &m_file;
    TimelineView *m_timeline = nullptr;
    EventTableModel *m_model = nullptr;
    QTimer m_timelineTimer;
    QDate m_day;
    bool m_followToday = false; // today is on show: at midnight the new day takes its place
    bool m_utc = false;
    int m_nextRequest = 1;
    int m_dayRequest = 0;    // waiting for this read of the day, 0 when none
    int m_recentRequest = 0; // and of the last hour
    QString m_readError;
    QString m_writeError;
};
