// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the event log window's timeline draws what happened in a span of time.
//
// Responsibilities: events (oldest first) and a span ending at `to` drawn across `width`
// pixels give
//  - bars for the transmissions, from TX began to TX ended, cut at the span's edges; one
//    whose beginning lies before the span starts at its left edge (its length tells where
//    it began), one still under way runs to the right edge, one cut short by the program's
//    end or a new start without an end ends there; bars that meet in a pixel are one;
//  - one mark at most a pixel for the feedback faults raised (a flapping output's folded
//    line too), the link failures and the TX timeout alarms, a fault before an alarm
//    before a link failure;
//  - ticks with their "HH:mm" labels at every full ten minutes of the clock shown.
// Pixels are fixed to the time itself (a pixel is span / width of it), so as the span moves
// on only what enters or leaves it changes: events are placed once, when they come, in
// whole milliseconds since the epoch; the time zone is looked at once a layout, for the
// ticks. Pixel 0 is the one holding the span's start, pixel `width` the one holding `to`;
// a bar is at least one pixel wide.

#include "monitor_event.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <vector>

struct TimelineBar
{
    int left = 0;
    int right = 0; // past the last pixel: left < right

    friend bool operator==(const TimelineBar &, const TimelineBar &) = default;
};

struct TimelineMark
{
    enum class Kind
    {
        Fault,
        LinkFail,
        TimeoutAlarm,
    };
    int x = 0;
    Kind kind = Kind::Fault;
    int output = 0; // Fault: 1..6, the first in its pixel

    friend bool operator==(const TimelineMark &, const TimelineMark &) = default;
};

struct TimelineTick
{
    int x = 0;
    QString label;

    friend bool operator==(const TimelineTick &, const TimelineTick &) = default;
};

struct TimelineGeometry
{
    QList<TimelineBar> bars;
    QList<TimelineMark> marks;
    QList<TimelineTick> ticks;
};

class Timeline
{
public:
    explicit Timeline(qint64 spanMs);

    qint64 spanMs() const { return m_spanMs; }
    // Places what has come again when the width changes.
    void setWidth(int width);
    int width() const { return m_width; }

    // In place of what was there; oldest first.
    void setEvents(const QList<MonitorEvent> &events);
    // A newer event.
    void add(const MonitorEvent &event);

    // The span that ends at `to`, in the clock `to` carries (UTC, or local with its offset).
    // What has left the span is forgotten, except the beginning of a transmission still
    // under way. Laid out again only when something changed or the span moved a pixel.
    const TimelineGeometry &layOut(const QDateTime &to);
    // How many times the last layOut calls really laid out (for tests and figures).
    int layouts() const { return m_layouts; }

    // The events still kept, oldest first: those in the span and before it the beginning of
    // a transmission under way.
    QList<MonitorEvent> events() const;

private:
    struct Kept
    {
        qint64 ms;
        quint64 number; // in the order they came
        MonitorEvent event;
    };
    struct Interval
    {
        qint64 beginMs;
        std::optional<qint64> endMs; // nothing: still under way
    };
    // The events of one pixel that make a mark, kind by kind.
    struct Pixel
    {
        struct Seen
        {
            qint64 firstMs = 0;
            qint64 lastMs = 0;
            int output = 0;
            bool any = false;
        };
        std::array<Seen, 3> kinds; // by TimelineMark::Kind
    };

    qint64 pixelOf(qint64 ms) const;
    void place(const Kept &kept);
    void addInterval(qint64 beginMs, std::optional<qint64> endMs);
    void forgetBefore(qint64 fromMs);

    qint64 m_spanMs;
    int m_width = 0;
    std::deque<Kept> m_kept;
    quint64 m_nextNumber = 0;
    std::vector<Interval> m_intervals;
    std::map<qint64, Pixel> m_pixels;
    // The transmission under way: its beginning, and the event that began it, kept apart
    // once it has left the span.
    std::optional<qint64> m_openTxMs;
    std::optional<quint64> m_openTxNumber;
    std::optional<Kept> m_openTxBegan;
    std::optional<qint64> m_lastSeenMs;

    // What the last layout was made of.
    bool m_changed = true;
    qint64 m_laidFromPixel = 0;
    Qt::TimeSpec m_laidSpec = Qt::LocalTime; // the clock its ticks were labelled in
    TimelineGeometry m_geometry;
    int m_layouts = 0;
};

// One layout of `events` over [from, to] at `width` pixels.
TimelineGeometry LayOutTimeline(const QList<MonitorEvent> &events, const QDateTime &from,
                                const QDateTime &to, int width);
