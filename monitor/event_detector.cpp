// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_detector.h"

namespace {

using Kind = MonitorEvent::Kind;

constexpr qint64 kFoldMs = 1000;

MonitorEvent makeEvent(const QDateTime &when, Kind kind)
{
    MonitorEvent event;
    event.when = when;
    event.kind = kind;
    return event;
}

MonitorEvent portEvent(const QDateTime &when, Kind kind, int port)
{
    MonitorEvent event = makeEvent(when, kind);
    event.port = port;
    return event;
}

// A clock set back between two events gives no negative length.
qint64 elapsedMs(const QDateTime &from, const QDateTime &to)
{
    return qMax<qint64>(from.msecsTo(to), 0);
}

} // namespace

void EventDetector::add(MonitorEvents &out, MonitorEvent event)
{
    if (event.kind != Kind::BadReport && m_folded > 0)
        settleBadReports(out, event.when, true);
    out << std::move(event);
}

void EventDetector::settleBadReports(MonitorEvents &out, const QDateTime &now, bool all)
{
    if (m_folded > 0 && (all || elapsedMs(m_secondStart, now) >= kFoldMs)) {
        MonitorEvent event = makeEvent(m_foldedWhen, Kind::BadReport);
        event.count = m_folded;
        event.badCharacter = m_foldedCharacter;
        m_folded = 0;
        out << event;
    }
    if (m_burst && m_folded == 0 && elapsedMs(m_lastBad, now) >= kFoldMs)
        m_burst = false;
}

void EventDetector::badReport(MonitorEvents &out, const QDateTime &now, char badCharacter)
{
    if (m_burst && elapsedMs(m_lastBad, now) < kFoldMs) {
        if (elapsedMs(m_secondStart, now) >= kFoldMs) {
            settleBadReports(out, now, true);
            m_secondStart = now;
        }
        ++m_folded;
        m_foldedCharacter = badCharacter;
        m_foldedWhen = now;
    } else {
        settleBadReports(out, now, true);
        MonitorEvent event = makeEvent(now, Kind::BadReport);
        event.count = 1;
        event.badCharacter = badCharacter;
        out << event;
        m_burst = true;
        m_secondStart = now;
    }
    m_lastBad = now;
}

void EventDetector::endTx(MonitorEvents &out, const QDateTime &now)
{
    if (!m_txSince)
        return;
    MonitorEvent event = makeEvent(now, Kind::TxEnded);
    event.lengthMs = elapsedMs(*m_txSince, now);
    m_txSince.reset();
    add(out, event);
}

MonitorEvents EventDetector::started(const QDateTime &now, int port)
{
    *this = EventDetector();
    MonitorEvents out;
    add(out, portEvent(now, Kind::Started, port));
    return out;
}

MonitorEvents EventDetector::ended(const QDateTime &now, int port)
{
    MonitorEvents out;
    settleBadReports(out, now, true);
    endTx(out, now);
    add(out, portEvent(now, Kind::Ended, port));
    return out;
}

MonitorEvents EventDetector::report(const QDateTime &now, int port, const SequencerStatus &status,
                                    std::optional<char> badDigit, bool timeoutAlarm)
{
    MonitorEvents out;
    settleBadReports(out, now, false);
    if (m_link != Link::Up) {
        m_link = Link::Up;
        add(out, portEvent(now, Kind::LinkOk, port));
    }

    if (badDigit) {
        badReport(out, now, *badDigit);
    } else {
        const bool armed = status.armed();
        if (m_armed != armed)
            add(out, makeEvent(now, armed ? Kind::Armed : Kind::Disarmed));
        m_armed = armed;

        if (status.transmitting() && !m_txSince) {
            m_txSince = now;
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
            MonitorEvent event = makeEvent(now, fault ? Kind::FaultRaised : Kind::FaultCleared);
            event.output = i + 1;
            add(out, event);
        }
    }

    if (timeoutAlarm) {
        MonitorEvent event = makeEvent(now, Kind::TimeoutAlarm);
        event.lengthMs = m_txSince ? elapsedMs(*m_txSince, now) : -1;
        add(out, event);
    }
    return out;
}

MonitorEvents EventDetector::notAReport(const QDateTime &now, const QByteArray &text)
{
    MonitorEvents out;
    settleBadReports(out, now, false);
    const char first = text.isEmpty() ? '\0' : text[0];
    const char eleventh = text.size() >= kStatusReportLength ? text[kStatusReportLength - 1] : '\0';
    badReport(out, now, first != 'M' ? first : eleventh);
    return out;
}

MonitorEvents EventDetector::miss(const QDateTime &now, int port, const MissOutcome &outcome)
{
    MonitorEvents out;
    settleBadReports(out, now, false);
    if (outcome.declareFailed && m_link != Link::Failed) {
        m_link = Link::Failed;
        add(out, portEvent(now, Kind::LinkFail, port));
        endTx(out, now);
    }
    return out;
}

MonitorEvents EventDetector::portError(const QDateTime &now, int port, const QString &reason)
{
    MonitorEvents out;
    settleBadReports(out, now, false);
    MonitorEvent event = portEvent(now, Kind::PortError, port);
    event.reason = reason;
    add(out, event);
    return out;
}

MonitorEvents EventDetector::portLent(const QDateTime &now, int port)
{
    MonitorEvents out;
    settleBadReports(out, now, true);
    endTx(out, now);
    m_link = Link::Unknown;
    add(out, portEvent(now, Kind::PortLent, port));
    return out;
}

MonitorEvents EventDetector::portReturned(const QDateTime &now, int port)
{
    MonitorEvents out;
    settleBadReports(out, now, false);
    add(out, portEvent(now, Kind::PortReturned, port));
    return out;
}
