// SPDX-License-Identifier: GPL-3.0-or-later
#include "timeline.h"

#include <QTimeZone>

#include <algorithm>

namespace {

using Kind = MonitorEvent::Kind;
using MarkKind = TimelineMark::Kind;

// Keeps the events of a sliding time span and lays them out as transmission bars, marks and clock
// ticks for a given width. add() turns events into intervals or an open transmission, and place()
// files marks under pixel columns counted from the epoch, not from the left edge. A moving span
// therefore leaves the columns valid, and layOut() works anew only when the left edge reaches
// another column or something changed. Events have to come oldest first, because forgetBefore()
// drops them from the front only.
constexpr qint64 kTickMs = 10 * 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
// A fault first: it is what the operator has to see.
constexpr std::array<MarkKind, 3> kMarkOrder{MarkKind::Fault, MarkKind::TimeoutAlarm,
                                             MarkKind::LinkFail};

// Division in C++ rounds towards zero, which would make the step around zero twice as wide. Here
// -1 / 10 gives -1, not 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

// The offset from UTC, in seconds, of the clock `shown` carries at the instant ms.
int offsetAt(const QDateTime &shown, qint64 ms)
{
    switch (shown.timeSpec()) {
    case Qt::UTC:
        return 0;
    case Qt::OffsetFromUTC:
        return shown.offsetFromUtc();
    case Qt::TimeZone:
        // A named zone can change its offset during the year, so it is asked for the instant
        // itself.
        return shown.timeZone().offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    case Qt::LocalTime:
        break;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
}

std::optional<MarkKind> markOf(const MonitorEvent &event)
{
    switch (event.kind) {
    case Kind::FaultRaised:
    case Kind::FaultCleared:
        if (FaultRaises(event) > 0)
            return MarkKind::Fault;
        return std::nullopt;
    case Kind::LinkFail:
        return MarkKind::LinkFail;
    case Kind::TimeoutAlarm:
        return MarkKind::TimeoutAlarm;
    default:
        return std::nullopt;
    }
}

} // namespace

// The span is at least 1 because pixelOf() divides by it.
Timeline::Timeline(qint64 spanMs)
    : m_spanMs(qMax<qint64>(spanMs, 1))
{
}

// Multiplying before dividing keeps the fraction of a pixel until the end. With a span of 3600000
// ms and a width of 600, a pixel is 6000 ms and 12500 falls in column 2.
qint64 Timeline::pixelOf(qint64 ms) const
{
    return floorDiv(ms * m_width, m_spanMs);
}

void Timeline::setWidth(int width)
{
    width = qMax(width, 0);
    if (width == m_width)
        return;
    m_width = width;
    // Column numbers depend on the width, so the old ones mean nothing now and every kept event is
    // filed again.
    m_pixels.clear();
    if (m_width > 0)
        for (const Kept &kept : m_kept)
            place(kept);
    m_changed = true;
}

void Timeline::place(const Kept &kept)
{
    const std::optional<MarkKind> mark = markOf(kept.event);
    if (!mark || m_width <= 0)
        return;
    // Each column keeps, per kind, only its first and last time, which layOut() needs at the
    // span's edges. The output stays that of the first event filed.
    Pixel::Seen &seen = m_pixels[pixelOf(kept.ms)].kinds[std::size_t(*mark)];
    if (!seen.any) {
        seen.any = true;
        seen.firstMs = kept.ms;
        seen.lastMs = kept.ms;
        seen.output = kept.event.output;
        return;
    }
    seen.firstMs = qMin(seen.firstMs, kept.ms);
    seen.lastMs = qMax(seen.lastMs, kept.ms);
}

void Timeline::addInterval(qint64 beginMs, std::optional<qint64> endMs)
{
    m_intervals.push_back(Interval{beginMs, endMs});
}

void Timeline::setEvents(const QList<MonitorEvent> &events)
{
    m_kept.clear();
    m_intervals.clear();
    m_pixels.clear();
    // Without these resets the first event of the new list could close a transmission from the old
    // one.
    m_openTxMs.reset();
    m_openTxNumber.reset();
    m_openTxBegan.reset();
    m_lastSeenMs.reset();
    for (const MonitorEvent &event : events)
        add(event);
    m_changed = true;
}

void Timeline::add(const MonitorEvent &event)
{
    // The one conversion an event costs; an offset it carries needs no time-zone lookup.
    const Kept kept{event.when.toMSecsSinceEpoch(), m_nextNumber++, event};
    const qint64 at = kept.ms;
    // Reads m_openTxMs without a test, so each use below checks it first.
    auto closeTx = [&](qint64 endMs) {
        addInterval(*m_openTxMs, endMs);
        m_openTxMs.reset();
        m_openTxNumber.reset();
        m_openTxBegan.reset();
    };
    switch (event.kind) {
    case Kind::TxBegan:
        // A second begin without an end closes the earlier transmission at the last event seen:
        // begun at 10:00, last event at 10:02, new begin at 10:05 gives a bar from 10:00 to 10:02.
        if (m_openTxMs)
            closeTx(m_lastSeenMs.value_or(*m_openTxMs));
        m_openTxMs = at;
        m_openTxNumber = kept.number;
        break;
    case Kind::TxEnded:
        // An end with no known begin carries its own length, so the begin is counted back from it;
        // a negative length counts as zero.
        if (m_openTxMs)
            closeTx(at);
        else
            addInterval(at - qMax<qint64>(event.lengthMs, 0), at);
        break;
    case Kind::Started:
        // The run before ended without a word (killed): its transmission is known only up
        // to its last event.
        if (m_openTxMs)
            closeTx(m_lastSeenMs.value_or(*m_openTxMs));
        break;
    case Kind::Ended:
        if (m_openTxMs)
            closeTx(at);
        break;
    default:
        break;
    }
    // Set only after the switch, which needs the time of the event before this one.
    m_lastSeenMs = at;
    place(kept);
    m_kept.push_back(kept);
    m_changed = true;
}

void Timeline::forgetBefore(qint64 fromMs)
{
    while (!m_kept.empty() && m_kept.front().ms < fromMs) {
        // The begin of a transmission still open is set aside before it is dropped, so events()
        // can still hand it out.
        if (m_openTxNumber && m_kept.front().number == *m_openTxNumber)
            m_openTxBegan = m_kept.front();
        m_kept.pop_front();
    }
    std::erase_if(m_intervals, [fromMs](const Interval &interval) {
        return interval.endMs && *interval.endMs < fromMs;
    });
    // The column holding fromMs itself stays, as part of it may lie inside the span.
    if (m_width > 0)
        m_pixels.erase(m_pixels.begin(), m_pixels.lower_bound(pixelOf(fromMs)));
}

const TimelineGeometry &Timeline::layOut(const QDateTime &to)
{
    if (m_width <= 0 || !to.isValid()) {
        m_geometry = TimelineGeometry();
        return m_geometry;
    }
    const qint64 toMs = to.toMSecsSinceEpoch();
    const qint64 fromMs = toMs - m_spanMs;
    const qint64 fromPixel = pixelOf(fromMs);
    if (!m_changed && fromPixel == m_laidFromPixel && to.timeSpec() == m_laidSpec)
        return m_geometry;
    ++m_layouts;
    m_changed = false;
    m_laidFromPixel = fromPixel;
    m_laidSpec = to.timeSpec();
    forgetBefore(fromMs);
    const qint64 toPixel = fromPixel + m_width;
    // Times outside the span are held to its edges, so a bar begun earlier starts at 0.
    auto x = [&](qint64 ms) {
        return int(qBound<qint64>(0, pixelOf(ms) - fromPixel, qint64(m_width)));
    };

    TimelineGeometry geometry;
    auto addBar = [&](qint64 beginMs, qint64 endMs) {
        if (endMs < fromMs || beginMs > toMs || endMs < beginMs)
            return;
        TimelineBar bar{x(beginMs), x(endMs)};
        // A bar shorter than a pixel still gets one. At the right edge it moves inwards: with a
        // width of 600 it becomes 599 to 600.
        if (bar.right <= bar.left) {
            if (bar.left >= m_width)
                bar.left = m_width - 1;
            bar.right = bar.left + 1;
        }
        // Bars that touch or overlap become one: 10 to 20 and 20 to 25 give 10 to 25. Only the
        // last bar is compared, which relies on intervals in time order.
        if (!geometry.bars.isEmpty() && bar.left <= geometry.bars.back().right &&
            bar.right >= geometry.bars.back().left) {
            TimelineBar &last = geometry.bars.back();
            last.left = qMin(last.left, bar.left);
            last.right = qMax(last.right, bar.right);
            return;
        }
        geometry.bars << bar;
    };
    for (const Interval &interval : m_intervals)
        addBar(interval.beginMs, interval.endMs.value_or(toMs));
    if (m_openTxMs)
        addBar(*m_openTxMs, toMs);

    for (auto it = m_pixels.lower_bound(fromPixel); it != m_pixels.end() && it->first <= toPixel;
         ++it) {
        // The first kind with something inside the span takes the column, so a fault hides an
        // alarm at the same pixel.
        for (const MarkKind kind : kMarkOrder) {
            const Pixel::Seen &seen = it->second.kinds[std::size_t(kind)];
            // The span's edges cut through their pixels: only what lies inside counts.
            if (!seen.any || seen.lastMs < fromMs || seen.firstMs > toMs)
                continue;
            geometry.marks << TimelineMark{int(it->first - fromPixel), kind,
                                           kind == MarkKind::Fault ? seen.output : 0};
            break;
        }
    }

    // Ticks on the shown clock's ten minutes; its offset is looked up at the span's two
    // ends, and tick by tick only in a span where it changes.
    const int offsetFrom = offsetAt(to, fromMs);
    const int offsetTo = offsetAt(to, toMs);
    for (const int offset :
         offsetFrom == offsetTo ? QList<int>{offsetFrom} : QList<int>{offsetFrom, offsetTo}) {
        const qint64 shift = qint64(offset) * 1000;
        // Rounds the start up to a full ten minutes on the shown clock: 12:03 gives 12:10, while
        // 12:10 exactly stays.
        for (qint64 local = floorDiv(fromMs + shift + kTickMs - 1, kTickMs) * kTickMs;
             local - shift <= toMs; local += kTickMs) {
            const qint64 ms = local - shift;
            // Each pass keeps only the ticks its offset really applies to. When clocks go back an
            // hour, the repeated ten minutes appear once per pass; when they go forward, the
            // skipped ones appear in neither.
            if (offsetFrom != offsetTo && offsetAt(to, ms) != offset)
                continue;
            // An ofDay of 45000000 gives 12 hours and 750 minutes, of which 30 remain: 12:30.
            const qint64 ofDay = floorMod(local, kDayMs);
            geometry.ticks << TimelineTick{x(ms),
                                           QStringLiteral("%1:%2")
                                               .arg(ofDay / 3600000, 2, 10, QLatin1Char('0'))
                                               .arg((ofDay / 60000) % 60, 2, 10, QLatin1Char('0'))};
        }
    }
    if (offsetFrom != offsetTo)
        std::stable_sort(geometry.ticks.begin(), geometry.ticks.end(),
                         [](const TimelineTick &a, const TimelineTick &b) { return a.x < b.x; });
    m_geometry = std::move(geometry);
    return m_geometry;
}

QList<MonitorEvent> Timeline::events() const
{
    QList<MonitorEvent> events;
    events.reserve(qsizetype(m_kept.size()) + 1);
    // This begin was dropped from the front of m_kept, so it goes ahead of the rest.
    if (m_openTxBegan)
        events << m_openTxBegan->event;
    for (const Kept &kept : m_kept)
        events << kept.event;
    return events;
}

TimelineGeometry LayOutTimeline(const QList<MonitorEvent> &events, const QDateTime &from,
                                const QDateTime &to, int width)
{
    // An empty or reversed span is turned away here, since the constructor would make it 1 ms.
    if (width <= 0 || !from.isValid() || !to.isValid() || from >= to)
        return TimelineGeometry();
    Timeline timeline(from.msecsTo(to));
    timeline.setWidth(width);
    timeline.setEvents(events);
    return timeline.layOut(to);
}
