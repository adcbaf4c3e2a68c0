// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns what the poll meets, tick by tick, into the events of the monitor's log.
//
// Responsibilities:
//  - one call per poll outcome (a report, eleven bytes that are not one, a miss) and one
//    each for the program's start and end and a port that fails, each giving the events it
//    causes, in order, stamped with the time the caller passes in;
//  - changes only: link OK and link FAIL once per change (a silent box declared failed
//    every second is one link_fail), armed and disarmed, TX began and ended (the
//    transmitting bit, armed or not) with its length, each output's feedback fault raised
//    and cleared (an output that gives no indication keeps its state);
//  - bad reports folded: the first of a burst at once, then at most one line a second with
//    the count of those that came in it; what is folded is given out before any later
//    event, so the log stays in time order.
// A report with a bad digit in use counts as a bad report and changes no state; one that
// follows a failed link still brings the link back. No clock, no file: pure.

#include "monitor_event.h"
#include "poll_cycle.h"
#include "status_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <array>
#include <optional>

using MonitorEvents = QList<MonitorEvent>;

class EventDetector
{
public:
    MonitorEvents started(const QDateTime &now, int port);
    // The end of the run: a transmission under way ends with it.
    MonitorEvents ended(const QDateTime &now, int port);
    // A decoded report. badDigit: the bad digit that ended the report's display cycle, if
    // one did; timeoutAlarm: the TX timeout tone sounded in this report's cycle.
    MonitorEvents report(const QDateTime &now, int port, const SequencerStatus &status,
                         std::optional<char> badDigit, bool timeoutAlarm = false);
    // Eleven bytes that are not a report: the first character when it is not "M", else
    // the eleventh, is the bad one.
    MonitorEvents notAReport(const QDateTime &now, const QByteArray &text);
    MonitorEvents miss(const QDateTime &now, int port, const MissOutcome &outcome);
    // A port that would not open, or a line that went away: the system's reason.
    MonitorEvents portError(const QDateTime &now, int port, const QString &reason);
    // The port lent to the setup tool, and given back: a transmission under way ends with
    // the lending, and the first report after the return counts as the link coming up.
    MonitorEvents portLent(const QDateTime &now, int port);
    MonitorEvents portReturned(const QDateTime &now, int port);

    bool transmitting() const { return m_txSince.has_value(); }

private:
    enum class Link
    {
        Unknown,
        Up,
        Failed,
    };

    void badReport(MonitorEvents &out, const QDateTime &now, char badCharacter);
    // Gives out the folded bad reports whose second is over (all of them when `all`).
    void settleBadReports(MonitorEvents &out, const QDateTime &now, bool all);
    void endTx(MonitorEvents &out, const QDateTime &now);
    void add(MonitorEvents &out, MonitorEvent event);

    Link m_link = Link::Unknown;
    std::optional<bool> m_armed;
    std::optional<QDateTime> m_txSince;
    std::array<bool, kOutputCount> m_fault{};

    // The burst of bad reports under way: its current second starts at m_secondStart.
    bool m_burst = false;
    QDateTime m_secondStart;
    QDateTime m_lastBad;
    QDateTime m_foldedWhen; // the last of the folded ones: the time their line carries
    int m_folded = 0;       // bad reports of this second not yet given out
    char m_foldedCharacter = 0;
};
