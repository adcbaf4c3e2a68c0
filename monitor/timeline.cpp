// SPDX-License-Identifier: GPL-3.0-or-later
#include "timeline.h"

#include <optional>

namespace {

using Kind = MonitorEvent::Kind;

constexpr qint64 kTickMs = 10 * 60 * 1000;

class Scale
{
public:
    Scale(const QDateTime &from, const QDateTime &to, int width)
        : m_from(from)
        , m_spanMs(qMax<qint64>(from.msecsTo(to), 1))
        , m_width(width)
    {
    }

    qint64 offsetMs(const QDateTime &when) const { return m_from.msecsTo(when); }
    bool inside(qint64 ms) const { return ms >= 0 && ms <= m_spanMs; }
    int x(qint64 ms) const
    {
        const qint64 clamped = qBound<qint64>(0, ms, m_spanMs);
        return int(clamped * m_width / m_spanMs);
    }
    qint64 spanMs() const { return m_spanMs; }

private:
    QDateTime m_from;
    qint64 m_spanMs;
    int m_width;
};

} // namespace

TimelineGeometry LayOutTimeline(const QList<MonitorEvent> &events, const QDateTime &from,
                                const QDateTime &to, int width)
{
    TimelineGeometry geometry;
    if (width <= 0 || !from.isValid() || !to.isValid() || from >= to)
        return geometry;
    const Scale scale(from, to, width);

    auto addBar = [&](qint64 beginMs, qint64 endMs) {
        if (endMs < 0 || beginMs > scale.spanMs() || endMs < beginMs)
            return;
        TimelineBar bar{scale.x(beginMs), scale.x(endMs)};
        if (bar.right <= bar.left) {
            if (bar.left >= width)
                bar.left = width - 1;
            bar.right = bar.left + 1;
        }
        geometry.bars << bar;
    };

    std::optional<qint64> txBegin;
    std::optional<qint64> lastSeen; // the latest event while a transmission is open
    for (const MonitorEvent &event : events) {
        const qint64 at = scale.offsetMs(event.when);
        switch (event.kind) {
        case Kind::TxBegan:
            txBegin = at;
            break;
        case Kind::TxEnded:
            addBar(txBegin ? *txBegin : at - qMax<qint64>(event.lengthMs, 0), at);
            txBegin.reset();
            break;
        case Kind::Started:
            // The run before ended without a word (killed): its transmission is known only
            // up to its last event.
            if (txBegin)
                addBar(*txBegin, lastSeen.value_or(*txBegin));
            txBegin.reset();
            break;
        case Kind::Ended:
            if (txBegin)
                addBar(*txBegin, at);
            txBegin.reset();
            break;
        case Kind::FaultRaised:
        case Kind::LinkFail:
        case Kind::TimeoutAlarm:
            if (scale.inside(at)) {
                const TimelineMark::Kind kind =
                    event.kind == Kind::FaultRaised ? TimelineMark::Kind::Fault
                    : event.kind == Kind::LinkFail  ? TimelineMark::Kind::LinkFail
                                                    : TimelineMark::Kind::TimeoutAlarm;
                geometry.marks << TimelineMark{scale.x(at), kind,
                                               event.kind == Kind::FaultRaised ? event.output : 0};
            }
            break;
        default:
            break;
        }
        lastSeen = at;
    }
    if (txBegin)
        addBar(*txBegin, scale.spanMs());

    // Ticks on the local clock's ten minutes, whatever the offset from UTC.
    const qint64 localFromMs = from.toMSecsSinceEpoch() + qint64(from.offsetFromUtc()) * 1000;
    qint64 first = localFromMs - localFromMs % kTickMs;
    if (first < localFromMs)
        first += kTickMs;
    for (qint64 local = first; local - localFromMs <= scale.spanMs(); local += kTickMs) {
        const qint64 ms = local - localFromMs;
        geometry.ticks << TimelineTick{scale.x(ms),
                                       from.addMSecs(ms).toString(QStringLiteral("HH:mm"))};
    }
    return geometry;
}
