// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two clocks of the station's events, handed to whoever needs them so a test can set
// its own: the wall clock stamps what happened, the monotonic clock measures how long it
// lasted and never jumps when the wall clock is set.

#include <QDateTime>

#include <chrono>
#include <functional>

using WallClock = std::function<QDateTime()>;
using MonotonicClock = std::function<qint64()>; // milliseconds from any fixed start

// Local time with its offset fixed: later comparisons and conversions need no time-zone
// lookup.
inline QDateTime WallNow()
{
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    return utc.toOffsetFromUtc(utc.toLocalTime().offsetFromUtc());
}

inline qint64 MonotonicNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
