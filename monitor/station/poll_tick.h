// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PollTick: what one tick of the status poll does on the line and to the poll state, and
// what it met there.
//
// Responsibilities:
//  - one look at the line a tick (TakeExactly): exactly one report's length waiting is taken,
//    anything else is a miss;
//  - a miss counts, purges and sends the poll command again (both only on an open line); the
//    tenth in a row also sends it once more, so a box that just woke up gets a second chance;
//  - a line that has hung up is closed, and the tick goes on as a miss on a closed line;
//  - eleven bytes that are not a report are neither a miss nor a report;
//  - a report marks the link up; what it shows, and the poll command after it, are the
//    caller's (a bad digit met while showing it sends nothing).

#include "poll_cycle.h"
#include "status_report.h"

#include <QByteArray>

class SerialLine;

class PollTick
{
public:
    struct Outcome
    {
        enum class Kind
        {
            Report,
            NotAReport,
            Miss,
            HungUp, // the line was closed under a device that has gone; counted as a miss
        };
        Kind kind = Kind::Miss;
        SequencerStatus status; // Report
        QByteArray text;        // Report and NotAReport: the bytes taken
        MissOutcome miss;       // Miss and HungUp
    };

    static Outcome run(SerialLine &line, PollState &state);
};
