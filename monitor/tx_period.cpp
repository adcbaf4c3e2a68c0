// SPDX-License-Identifier: GPL-3.0-or-later
#include "tx_period.h"

// Counts armed TX time and the timeout tone's delay apart from each other, and hands the caller
// what to do with both timers as a returned value. Only start() and stopAndClear() zero the TX
// time, only end() readies the tone again.
qint64 TimeoutDelaySeconds(qint32 delayIndex)
{
    return (qint64(delayIndex) + 1) * 30;
}

QString TxTimeText(int txMinutes, int txSeconds)
{
    return QStringLiteral("TX  %1:%2")
        .arg(txMinutes, 2, 10, QLatin1Char('0'))
        .arg(txSeconds, 2, 10, QLatin1Char('0'));
}

TimerChanges TxPeriod::start(bool timeoutTimerRunning)
{
    if (timeoutTimerRunning)
        return {};
    txSeconds = 0;
    txMinutes = 0;
    return {TimerChange::Start, TimerChange::Start};
}

TimerChanges TxPeriod::end()
{
    timeoutSounded = false;
    timeoutSeconds = 0;
    return {TimerChange::Stop, TimerChange::Stop};
}

TimerChanges TxPeriod::stopAndClear()
{
    txSeconds = 0;
    txMinutes = 0;
    return {TimerChange::Stop, TimerChange::Stop};
}

void TxPeriod::txSecondElapsed()
{
    if (++txSeconds == 60) {
        txSeconds = 0;
        ++txMinutes;
    }
}

void TxPeriod::timeoutSecondElapsed(bool timeoutTone)
{
    if (timeoutTone)
        ++timeoutSeconds;
}

bool TxPeriod::checkTimeoutTone(bool timeoutTone, qint32 delayIndex)
{
    // With index 1 the delay is 60 seconds: a count of 59 gives false, 60 gives true once.
    if (!timeoutTone || timeoutSounded || timeoutSeconds < TimeoutDelaySeconds(delayIndex))
        return false;
    timeoutSounded = true;
    return true;
}
