// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns what the poll meets, tick by tick, into the events of the monitor's log.
//
// Responsibilities:
//  - one call per poll outcome (a report, eleven bytes that are not one, a miss) and one
//    each for the program's start and end and a port that fails, each giving the events it
//    causes, in order, stamped with the wall-clock time the caller passes in (asked of it
//    only when an event is made); lengths and folding go by the monotonic time beside it,
//    so a clock set during a transmission changes no length;
//  - changes only: link OK and link FAIL once per change (a silent box declared failed
//    every second is one link_fail), armed and disarmed, TX began and ended (the
//    transmitting bit, armed or not) with its length, each output's feedback fault raised
//    and cleared (an output that gives no indication keeps its state);
//  - a flapping output folded: its first change at once, then at most one line a second for
//    it, written when its second is over, saying how it stands then and how many times the
//    fault was raised since its line before (count), so no raise goes uncounted;
//  - bad reports folded: the first of a burst at once, then at most one line a second with
//    the count of those that came in it and every distinct bad character among them; what
//    is folded is given out before any later event, so the log stays in time order.
// A report with a bad digit in use counts as a bad report and changes no state; one that
// follows a failed link still brings the link back. No clock of its own, no file: pure.

#include "monitor_event.h"
#include "poll_cycle.h"
#include "status_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <array>
#include <functional>
#include <optional>

using MonitorEvents = QList<MonitorEvent>;

// When a poll outcome happened: the monotonic clock (in milliseconds from any fixed start)
// for what is measured, the wall clock for the line. Given a clock in place of the wall
// time, it reads it the first time an event asks and keeps that reading, so an outcome that
// makes no event costs no look at the wall clock, and the events of one outcome share it.
struct EventTime
{
    using WallClock = std::function<QDateTime()>;

    EventTime() = default;
    EventTime(const QDateTime &wall, qint64 monotonicMs)
        : monotonicMs(monotonicMs)
        , m_wall(wall)
    {
    }
    EventTime(WallClock wallClock, qint64 monotonicMs)
        : monotonicMs(monotonicMs)
        , m_wallClock(std::move(wallClock))
    {
    }

    QDateTime wall() const;

    qint64 monotonicMs = 0;

private:
    WallClock m_wallClock;
    mutable std::optional<QDateTime> m_wall;
};

class EventDetector
{
public:
    MonitorEvents started(const EventTime &now, int port);
    // The end of the run: a transmission under way ends with it.
    MonitorEvents ended(const EventTime &now, int port);
    // A decoded report. badDigit: the bad digit that ended the report's display cycle, if
    // one did; timeoutAlarm: the TX timeout tone sounded in this report's cycle.
    MonitorEvents report(const EventTime &now, int port, const SequencerStatus &status,
                         std::optional<char> badDigit, bool timeoutAlarm = false);
    // Eleven bytes that are not a report: the first character when it is not "M", else
    // the eleventh, is the bad one.
    MonitorEvents notAReport(const EventTime &now, const QByteArray &text);
    MonitorEvents miss(const EventTime &now, int port, const MissOutcome &outcome);
    // A port that would not open, or a line that went away: the system's reason.
    MonitorEvents portError(const EventTime &now, int port, const QString &reason);
    // The port lent to the setup tool, and given back: a transmission under way ends with
    // the lending, and the first report after the return counts as the link coming up.
    MonitorEvents portLent(const EventTime &now, int port);
    MonitorEvents portReturned(const EventTime &now, int port);

    bool transmitting() const { return m_txSinceMs.has_value(); }

private:
    enum class Link
    {
        Unknown,
        Up,
        Failed,
    };

    // One output's changes since its last line.
    struct OutputFold
    {
        bool burst = false; // a line for it within the last second
        qint64 lineMs = 0;  // when that line was given out
        int changes = 0;    // folded since
        int raises = 0;
    };

    void badReport(MonitorEvents &out, const EventTime &now, char badCharacter);
    // Gives out the folded bad reports whose second is over (all of them when `all`).
    void settleBadReports(MonitorEvents &out, const EventTime &now, bool all);
    // Gives out the folded changes of each output whose second is over (all when `all`).
    void settleOutputs(MonitorEvents &out, const EventTime &now, bool all);
    void settle(MonitorEvents &out, const EventTime &now);
    void faultChanged(MonitorEvents &out, const EventTime &now, int output);
    void endTx(MonitorEvents &out, const EventTime &now);
    void add(MonitorEvents &out, MonitorEvent event);

    Link m_link = Link::Unknown;
    std::optional<bool> m_armed;
    std::optional<qint64> m_txSinceMs; // monotonic
    std::array<bool, kOutputCount> m_fault{};
    std::array<OutputFold, kOutputCount> m_outputFolds{};

    // The burst of bad reports under way: its current second starts at m_secondStartMs.
    bool m_burst = false;
    qint64 m_secondStartMs = 0;
    qint64 m_lastBadMs = 0;
    QDateTime m_foldedWhen;        // the last of the folded ones: the time their line carries
    int m_folded = 0;              // bad reports of this second not yet given out
    QByteArray m_foldedCharacters; // distinct, in the order they came
};
