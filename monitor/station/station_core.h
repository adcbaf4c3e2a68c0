// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StationCore: the monitor without its window. It runs the same way under a window and as a
// headless service, and shows nothing itself: what is to be shown leaves as values.
//
// Responsibilities:
//  - the line and its poll: Timer1 every 100 ms for the life of the core, one PollTick a
//    tick; a report's display steps run here (sounds, the TX period) and the steps a window
//    shows leave as shown(), when they differ from what it shows already; the link declared
//    failed on every tenth miss in a row;
//  - a line that hangs up is closed and the same port tried again about once a second,
//    quietly, until it opens; so is a port that does not open at start when no one can be
//    asked (headless);
//  - the TX period, with the sole say over TX_Timer and Timeout_Timer: a report, a link
//    failure, the port closed and the port opened change them here and nowhere else;
//  - the options (MonitorConfig), read at start and saved at the end, changed only through
//    the operations below, each handed out at once as optionsChanged();
//  - the event log: every event from the event detector, its link state taken from the
//    tick's outcome, goes to the log file and out as eventMade();
//  - what the station shows, as a StationStatus handed out by statusChanged() only when it
//    changes, never per tick; its time in TX is taken from the monotonic clock when it is
//    handed out, to the tenth;
//  - the port lent to the setup tool and taken back, without a box or a failed link;
//  - the device the sounds go to, read from the station's Dulcavel.ini at the start and
//    changed only through SetSoundDevice, which keeps it there.
// Everything the poll touches is built before start-up can wait on a question.

#include "event_detector.h"
#include "event_log_file.h"
#include "options_file.h"
#include "poll_cycle.h"
#include "station.h"
#include "station_clocks.h"
#include "station_status.h"
#include "status_display.h"
#include "tx_period.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class SerialLine;
class SoundPlayer;

class StationCore : public QObject
{
    Q_OBJECT
public:
    // The time of now, in UTC: a tick asks it only when it makes an event (the monotonic
    // clock is what every tick reads), and the local time, which costs a look at the time
    // zone, is made from it only then too.
    using Clock = std::function<QDateTime()>;
    // Asks whether to try a failed open again, given the line's failure text; true: retry.
    using RetryPrompt = std::function<bool(const QString &failureText)>;
    // Panel 0's text for the link on `port`, up or failed.
    using LinkText = std::function<QString(int port, bool linkOk)>;

    // line, sound: not owned, alive as long as the core. clock: none means the system's;
    // monotonic: what lengths, folds and the time in TX are measured on, none means the
    // system's. The poll starts ticking here; start-up is readOptions() then openAtStart().
    StationCore(const Station &station, SerialLine &line, SoundPlayer &sound, Clock clock = Clock(),
                MonotonicClock monotonic = MonotonicClock(), QObject *parent = nullptr);
    ~StationCore() override;

    // None (the default): a port that does not open is tried again quietly instead.
    void setRetryPrompt(RetryPrompt prompt) { m_prompt = std::move(prompt); }
    // None (the default): LinkPanelText. A line that is no serial port names itself here.
    void setLinkText(LinkText text) { m_linkText = std::move(text); }

    // Start-up, first half: the options file, or the defaults when there is none. False
    // when the file failed: optionsFailed() has said why, the port stays closed.
    bool readOptions();
    // Start-up, second half: the port opened and purged, the timeout count started.
    void openAtStart();

    const Station &station() const { return m_station; }
    SerialLine &line() const { return m_line; }
    const MonitorConfig &config() const { return m_config; }
    const StationStatus &status() const { return m_published; }
    // An event a remote station made that its status does not show: logged and handed out
    // as the core's own, with the station's time.
    void takeStationEvent(const MonitorEvent &event);
    const TxPeriod &tx() const { return m_tx; }
    int missCount() const { return m_poll.missCount; }
    bool linkUp() const { return m_poll.linkUp; }
    bool portLent() const { return m_lent; }
    EventLogFile &eventLog() { return m_log; }

    // Timers named as the window program has always named them. All precise: a coarse one
    // may fire up to 5 % early.
    QTimer Timer1;        // 100 ms, runs from the core's making to the end
    QTimer TX_Timer;      // 1000 ms, one second of TX time
    QTimer Timeout_Timer; // 1000 ms, one second of timeout count; runs while a TX period is
    // About 1000 ms; runs only while a port is to be opened again quietly.
    QTimer Reopen_Timer;

    // The options, each in force at once.
    void SetBanner(const QString &banner);
    void SetSequenceTones(bool on);
    void SetTimeoutTone(bool on);
    void SetTimeoutDelay(int delayIndex);
    // Where the window stands, kept for the save (a headless run keeps the place it read).
    void SetWindowPosition(int left, int top);
    // The sounds go to `device` from now on (empty: the default), kept for the next run in
    // Dulcavel.ini, and the switching tone plays on it at once so the operator hears where
    // they go.
    void SetSoundDevice(const QString &device);
    QString soundDevice() const { return m_soundDevice; }
    // Closes the line and opens it again on `port` (also the same one; 0 names no device);
    // the link counts as failed until the first good report on the new line.
    void ChangePort(int port);

    // The port lent to the setup tool: the tick under way is done (ticks never overlap), the
    // port is closed with the line's settings put back, the poll and any quiet reopen stop.
    // The lamps go gray and panel 0 says whose the port is; no link failure is declared.
    void lendPort();
    // Opens the port again quietly and polls it at the next tick; the next good report
    // brings the link back. A port that does not open is tried again about once a second.
    void takePortBack();

    // Saves the options; empty on success, else why not.
    QString saveOptions();
    // The end of the run: the timers stop, the port is closed, the end is logged.
    void finish();
    bool finished() const { return m_finished; }

public slots:
    void Timer1_Process();
    void TX_Timer_OnTimer();
    void Timeout_Timer_Expire();
    void Reopen_Timer_OnTimer();

signals:
    // The lamp and panel steps to show, in their order (never a sound or a timer step). A
    // report that would show just what the last one did hands nothing out.
    void shown(const DisplaySteps &steps);
    void statusChanged(const StationStatus &status);
    void eventMade(const MonitorEvent &event);
    void optionsChanged(const MonitorConfig &config);
    // The options file could not be read at start: the text to show.
    void optionsFailed(const QString &error);
    // A bad digit ended a report's display: the text to show. The ticks go on meanwhile.
    void badDigitMet(const QString &message);
    // The port is open (at start, after a quiet reopen, a change of port or a lend): the
    // line's DevicePath() names what the core now holds.
    void lineOpened();
    // The user chose a port while the port was lent: the lend is over for the monitor.
    void lendWithdrawn();

private:
    bool openLine();
    void declareLinkFailed(bool grayLamps);
    void showReport(const SequencerStatus &status, const QByteArray &text);
    void showOther(const DisplaySteps &toShow);
    // toShow: where the lamp and panel steps go; none when the window shows them already.
    std::optional<char> runSteps(const DisplaySteps &steps, const SequencerStatus &status,
                                 DisplaySteps *toShow);
    void showPanel(DisplaySteps &toShow, int panel, const QString &text);
    void showGrayLamps(DisplaySteps &toShow);
    void applyTimers(const TimerChanges &changes);
    void portOpened();
    void portClosing();
    void take(const MonitorEvents &events);
    EventTime now() const { return EventTime{m_clock, m_monotonic()}; }
    void publishStatus();
    void publishOptions();
    QString linkText(int port, bool linkOk) const;

    Station m_station;
    SerialLine &m_line;
    SoundPlayer &m_sound;
    Clock m_clock;
    MonotonicClock m_monotonic;
    RetryPrompt m_prompt;
    LinkText m_linkText;
    MonitorConfig m_config;
    PollState m_poll;
    TxPeriod m_tx;
    EventDetector m_detector;
    EventLogFile m_log;
    QString m_soundDevice;
    StationStatus m_status; // what the window shows, the TX time in its whole seconds
    std::optional<StationStatus> m_publishedShown; // m_status when last published
    StationStatus m_published;                     // the value last handed out
    qint64 m_txStartMs = 0;                        // m_monotonic() when TX_Timer last started
    // The steps of the last report worked out, and what a report last handed the window.
    struct ReportSteps
    {
        QByteArray report;
        bool sequenceTones = false;
        DisplaySteps state;
        DisplaySteps outputs;
    };
    std::optional<ReportSteps> m_steps;
    bool m_reportLookShown = false; // the window shows the look of m_steps already
    int m_shownTxSeconds = -1;      // the TX time on show, in seconds
    bool m_alarmThisTick = false;   // the timeout tone sounded in this tick's report
    bool m_opening = false;         // inside openLine, possibly in its question's event loop
    bool m_lent = false;
    bool m_finished = false;
};

// "PORT:COM1   LENT": panel 0 while the setup tool has the port.
QString LentPanelText(int port);
