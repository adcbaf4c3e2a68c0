// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock that measures how long things lasted: it never jumps when the wall clock is
// set. Handed to whoever needs it, so a test can set its own.

#include <QtGlobal>

#include <chrono>
#include <functional>

using MonotonicClock = std::function<qint64()>; // milliseconds from any fixed start

inline qint64 MonotonicNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
