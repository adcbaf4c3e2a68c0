// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the event log window's timeline draws what happened in a span of time.
//
// Responsibilities: events (oldest first) and a span [from, to] drawn across `width` pixels
// give
//  - bars for the transmissions, from TX began to TX ended, cut at the span's edges; one
//    whose beginning lies before the span starts at its left edge (its length tells where
//    it began), one still under way runs to the right edge, one cut short by the program's
//    end or a new start without an end ends there;
//  - marks for the feedback faults raised, the link failures and the TX timeout alarms;
//  - ticks with their "HH:mm" labels at every full ten minutes.
// Pixel 0 is `from`, pixel `width` is `to`; a bar is at least one pixel wide.

#include "monitor_event.h"

#include <QDateTime>
#include <QList>
#include <QString>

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
    int output = 0; // Fault: 1..6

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

TimelineGeometry LayOutTimeline(const QList<MonitorEvent> &events, const QDateTime &from,
                                const QDateTime &to, int width);
