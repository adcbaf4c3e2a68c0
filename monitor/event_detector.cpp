// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_detector.h"

namespace {

using Kind = MonitorEvent::Kind;

// A loose wire or a box talking garbage repeats itself every tick; a line a second says as
// much and keeps the year's log from being spent in an hour.
constexpr qint64 kFoldMs = 1000;

MonitorEvent makeEvent(const EventTime &when, Kind kind)
{
    MonitorEvent event;
    event.when = when.wall();
    event.kind = kind;
    return event;
}

MonitorEvent portEvent(const EventTime &when, Kind kind, int port)
{
    MonitorEvent event = makeEvent(when, kind);
    event.port = port;
    return event;
}

qint64 elapsedMs(qint64 fromMs, const EventTime &to)
{
    return qMax<qint64>(to.monotonicMs - fromMs, 0);
}

} // namespace

// The first call settles the time for good: later calls on the same object return the kept
// reading, so a TX end and a link failure made from one outcome carry the same time. With neither
// a time nor a clock given, the result is a null QDateTime.
QDateTime EventTime::wall() const
{
    if (!m_wall)
        m_wall = m_wallClock ? m_wallClock() : QDateTime();
    return *m_wall;
}

// Events other than bad reports go out through here, because the folded bad reports happened
// earlier and must stand before them. Passing true gives them out whatever their age, which is why
// the 0 given as monotonic time is never looked at.
void EventDetector::add(MonitorEvents &out, MonitorEvent event)
{
    if (event.kind != Kind::BadReport && m_folded > 0)
        settleBadReports(out, EventTime{event.when, 0}, true);
    out << std::move(event);
}

void EventDetector::settleBadReports(MonitorEvents &out, const EventTime &now, bool all)
{
    if (m_folded > 0 && (all || elapsedMs(m_secondStartMs, now) >= kFoldMs)) {
        MonitorEvent event;
        event.when = m_foldedWhen;
        event.kind = Kind::BadReport;
        event.count = m_folded;
        event.badCharacters = m_foldedCharacters;
        m_folded = 0;
        m_foldedCharacters.clear();
        out << event;
    }
    // The burst ends only after a full second with no bad report and nothing left folded; the next
    // one then gets a line of its own at once.
    if (m_burst && m_folded == 0 && !all && elapsedMs(m_lastBadMs, now) >= kFoldMs)
        m_burst = false;
}

// Example: a fault raised at 0 ms has its line at once; cleared at 200 and raised again at 400, it
// gives one FaultRaised line with count 1 at the first settling from 1000 ms on. Had it only been
// cleared, the line would be FaultCleared with count 0.
void EventDetector::settleOutputs(MonitorEvents &out, const EventTime &now, bool all)
{
    for (int i = 0; i < kOutputCount; ++i) {
        OutputFold &fold = m_outputFolds[std::size_t(i)];
        if (!fold.burst || (!all && elapsedMs(fold.lineMs, now) < kFoldMs))
            continue;
        if (fold.changes == 0) {
            // A quiet second: the next change is news again.
            fold.burst = false;
            continue;
        }
        MonitorEvent event =
            makeEvent(now, m_fault[std::size_t(i)] ? Kind::FaultRaised : Kind::FaultCleared);
        event.output = i + 1;
        // One change alone is a plain line, only later than it happened.
        event.count = fold.changes == 1 ? 0 : fold.raises;
        // The burst stays on and a new second starts from this line, so an output that goes on
        // flapping keeps to the limit.
        fold.lineMs = now.monotonicMs;
        fold.changes = 0;
        fold.raises = 0;
        add(out, event);
    }
}

void EventDetector::settle(MonitorEvents &out, const EventTime &now)
{
    settleBadReports(out, now, false);
    settleOutputs(out, now, false);
}

// Reads the new state from m_fault, so the caller must store it first. Within a burst it only
// counts; settleOutputs writes the line later.
void EventDetector::faultChanged(MonitorEvents &out, const EventTime &now, int output)
{
    const bool fault = m_fault[std::size_t(output - 1)];
    OutputFold &fold = m_outputFolds[std::size_t(output - 1)];
    if (fold.burst) {
        ++fold.changes;
        if (fault)
            ++fold.raises;
        return;
    }
    fold.burst = true;
    fold.lineMs = now.monotonicMs;
    MonitorEvent event = makeEvent(now, fault ? Kind::FaultRaised : Kind::FaultCleared);
    event.output = output;
    add(out, event);
}

// Example: bad reports at 0, 300, 600 and 1100 ms give a line with count 1 at 0, then one with
// count 2 when the report at 1100 arrives; that last one opens a new second and waits, folded.
void EventDetector::badReport(MonitorEvents &out, const EventTime &now, char badCharacter)
{
    if (m_burst && elapsedMs(m_lastBadMs, now) < kFoldMs) {
        if (elapsedMs(m_secondStartMs, now) >= kFoldMs) {
            settleBadReports(out, now, true);
            m_secondStartMs = now.monotonicMs;
        }
        ++m_folded;
        if (!m_foldedCharacters.contains(badCharacter))
            m_foldedCharacters += badCharacter;
        m_foldedWhen = now.wall();
    } else {
        settleBadReports(out, now, true);
        MonitorEvent event = makeEvent(now, Kind::BadReport);
        event.count = 1;
        event.badCharacters = QByteArray(1, badCharacter);
        out << event;
        m_burst = true;
        m_secondStartMs = now.monotonicMs;
    }
    m_lastBadMs = now.monotonicMs;
}

// Does nothing when no transmission is under way, so callers need not check first.
void EventDetector::endTx(MonitorEvents &out, const EventTime &now)
{
    if (!m_txSinceMs)
        return;
    MonitorEvent event = makeEvent(now, Kind::TxEnded);
    event.lengthMs = elapsedMs(*m_txSinceMs, now);
    m_txSinceMs.reset();
    add(out, event);
}

// Starts from a fresh state, so no fault, fold or transmission of an earlier run carries over.
MonitorEvents EventDetector::started(const EventTime &now, int port)
{
    *this = EventDetector();
    MonitorEvents out;
    add(out, portEvent(now, Kind::Started, port));
    return out;
}

// What is folded and the running transmission are given out first, so Ended is the last event of
// the run.
MonitorEvents EventDetector::ended(const EventTime &now, int port)
{
    MonitorEvents out;
    settleBadReports(out, now, true);
    settleOutputs(out, now, true);
    endTx(out, now);
    add(out, portEvent(now, Kind::Ended, port));
    return out;
}

// Folds that are due are settled before this report's own changes, and the link comes up before
// any of them.
MonitorEvents EventDetector::report(const EventTime &now, int port, const SequencerStatus &status,
                                    std::optional<char> badDigit, bool timeoutAlarm)
{
    MonitorEvents out;
    settle(out, now);
    if (m_link != Link::Up) {
        m_link = Link::Up;
        add(out, portEvent(now, Kind::LinkOk, port));
    }

    if (badDigit) {
        badReport(out, now, *badDigit);
    } else {
        const bool armed = status.armed();
        // m_armed is empty until the first good report, which therefore always gives an Armed or
        // Disarmed event.
        if (m_armed != armed)
            add(out, makeEvent(now, armed ? Kind::Armed : Kind::Disarmed));
        m_armed = armed;

        if (status.transmitting() && !m_txSinceMs) {
            m_txSinceMs = now.monotonicMs;
            add(out, makeEvent(now, Kind::TxBegan));
        } else if (!status.transmitting()) {
            endTx(out, now);
        }

        for (int i = 0; i < kOutputCount; ++i) {
            bool &fault = m_fault[std::size_t(i)];
            const OutputIndication indication = status.outputIndication(i);
            if (indication == OutputIndication::NoIndication)
                continue;
            const bool nowFault = indication == OutputIndication::OutputFault;
            if (nowFault == fault)
                continue;
            fault = nowFault;
            faultChanged(out, now, i + 1);
        }
    }

    if (timeoutAlarm) {
        MonitorEvent event = makeEvent(now, Kind::TimeoutAlarm);
        // The state was updated above, so a report that also ends the transmission gives -1 here,
        // as when none was under way.
        event.lengthMs = m_txSinceMs ? elapsedMs(*m_txSinceMs, now) : -1;
        add(out, event);
    }
    return out;
}

MonitorEvents EventDetector::notAReport(const EventTime &now, const QByteArray &text)
{
    MonitorEvents out;
    settle(out, now);
    const char first = text.isEmpty() ? '\0' : text[0];
    const char eleventh = text.size() >= kStatusReportLength ? text[kStatusReportLength - 1] : '\0';
    // An empty text, or a short one starting with M, gives the null character as the bad one.
    badReport(out, now, first != 'M' ? first : eleventh);
    return out;
}

MonitorEvents EventDetector::miss(const EventTime &now, int port, const MissOutcome &outcome)
{
    MonitorEvents out;
    settle(out, now);
    // Misses before the failure is declared change nothing. Once it is, the transmission ends too,
    // since no report can tell when it stopped; if the box is still transmitting when the link
    // returns, a new TX begins.
    if (outcome.declareFailed && m_link != Link::Failed) {
        m_link = Link::Failed;
        add(out, portEvent(now, Kind::LinkFail, port));
        endTx(out, now);
    }
    return out;
}

// Leaves the link state and a running transmission as they are; those change through miss.
MonitorEvents EventDetector::portError(const EventTime &now, int port, const QString &reason)
{
    MonitorEvents out;
    settle(out, now);
    MonitorEvent event = portEvent(now, Kind::PortError, port);
    event.reason = reason;
    add(out, event);
    return out;
}

MonitorEvents EventDetector::portLent(const EventTime &now, int port)
{
    MonitorEvents out;
    settleBadReports(out, now, true);
    settleOutputs(out, now, true);
    endTx(out, now);
    // Unknown rather than Failed: the lending is no failure, yet the next report still gives a
    // LinkOk.
    m_link = Link::Unknown;
    add(out, portEvent(now, Kind::PortLent, port));
    return out;
}

MonitorEvents EventDetector::portReturned(const EventTime &now, int port)
{
    MonitorEvents out;
    settle(out, now);
    add(out, portEvent(now, Kind::PortReturned, port));
    return out;
}
