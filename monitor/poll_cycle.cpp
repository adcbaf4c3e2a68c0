// SPDX-License-Identifier: GPL-3.0-or-later
#include "poll_cycle.h"

void CountReport(PollState &state)
{
    state.linkUp = true;
    state.missCount = 0;
}

MissOutcome CountMiss(PollState &state)
{
    MissOutcome outcome;
    ++state.missCount;
    // Counting goes to zero again after a declaration, so a silent line declares failure on misses
    // 10, 20, 30 and so on.
    if (state.missCount < kMissesToFail)
        return outcome;
    outcome.declareFailed = true;
    state.missCount = 0;
    // Read before linkUp is cleared, or the lamps would never be grayed.
    outcome.grayLamps = state.linkUp;
    state.linkUp = false;
    return outcome;
}

QString LinkPanelText(int port, bool linkOk)
{
    return QStringLiteral("PORT:COM%1   LINK:%2")
        .arg(port)
        .arg(linkOk ? QStringLiteral("OK") : QStringLiteral("FAIL"));
}
