// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Link supervision of the status poll: which ticks count as misses and when the link is
// declared failed.
//
// Responsibilities:
//  - a valid report clears the miss count and marks the link up;
//  - every tenth miss counted since the last report or the last declaration declares the
//    link failed, and only the first declaration after a report grays the lamps;
//  - the text of status panel 0 for a port and its link state.
// Eleven bytes that are not a report are neither a miss nor a report: the caller does not
// call either function for them.

#include <QByteArray>
#include <QString>

inline constexpr int kMissesToFail = 10;
inline const QByteArray kPollCommand = QByteArrayLiteral("M\r\n");

struct PollState
{
    int missCount = 0;
    bool linkUp = false;
};

struct MissOutcome
{
    bool declareFailed = false; // show the failed link, stop the TX time, poll once more
    bool grayLamps = false;     // first declaration since a valid report
};

void CountReport(PollState &state);
MissOutcome CountMiss(PollState &state);

// "PORT:COM1   LINK:OK" / "PORT:COM1   LINK:FAIL"
QString LinkPanelText(int port, bool linkOk);
