// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The TX period: how long the station has been in armed TX, and the timeout tone.
//
// Responsibilities:
//  - the counts txSeconds / txMinutes (one a second of TX_Timer), timeoutSeconds (one a
//    second of Timeout_Timer while the tone is enabled) and timeoutSounded;
//  - what starting, ending and clearing a period do to the counts and to the two timers,
//    given as changes for the window to make (a running Timeout_Timer means a period is
//    under way);
//  - whether the timeout tone is due, at most once a period, and the TX time text
//    "TX  mm:ss" (minutes take a third digit from 100 on).
// No clock here: the window owns the timers and calls in on their ticks.

#include <QString>

enum class TimerChange
{
    Leave,
    Start, // a timer that already runs keeps its rhythm
    Stop,
};

struct TimerChanges
{
    TimerChange txTimer = TimerChange::Leave;
    TimerChange timeoutTimer = TimerChange::Leave;

    friend bool operator==(const TimerChanges &, const TimerChanges &) = default;
};

// (index + 1) x 30 seconds: index 0 is half a minute, -1 (no delay chosen) is at once.
qint64 TimeoutDelaySeconds(qint32 delayIndex);
// "TX  01:05"
QString TxTimeText(int txMinutes, int txSeconds);

struct TxPeriod
{
    int txSeconds = 0; // 0 to 59
    int txMinutes = 0;
    int timeoutSeconds = 0;
    bool timeoutSounded = false;

    // An armed TX report: a new period unless one is under way.
    TimerChanges start(bool timeoutTimerRunning);
    // A report other than armed TX. The TX time stays as it was until the next period.
    TimerChanges end();
    // The link declared failed: the TX time goes back to zero, the timeout count and
    // whether the tone has sounded stay, so a tone already heard is not heard again.
    TimerChanges stopAndClear();

    void txSecondElapsed();
    void timeoutSecondElapsed(bool timeoutTone);
    // True when the tone is to sound now; it is then marked as sounded.
    bool checkTimeoutTone(bool timeoutTone, qint32 delayIndex);

    QString txTimeText() const { return TxTimeText(txMinutes, txSeconds); }

    friend bool operator==(const TxPeriod &, const TxPeriod &) = default;
};
