// SPDX-License-Identifier: GPL-3.0-or-later
#include "poll_tick.h"

#include "serial_line.h"

PollTick::Outcome PollTick::run(SerialLine &line, PollState &state)
{
    Outcome outcome;
    // A tick never waits on the line: what has not fully arrived by now counts as a miss.
    const SerialLine::Take take =
        line.Opened() ? line.TakeExactly(kStatusReportLength) : SerialLine::Take();
    if (take.hungUp) {
        // A line that has hung up moves nothing ever again: its descriptor is let go.
        line.Close();
        outcome.kind = Outcome::Kind::HungUp;
    }
    if (!take.taken) {
        if (outcome.kind != Outcome::Kind::HungUp)
            outcome.kind = Outcome::Kind::Miss;
        outcome.miss = CountMiss(state);
        if (line.Opened())
            line.Purge();
        if (line.Opened())
            line.Send(kPollCommand);
        if (outcome.miss.declareFailed && line.Opened())
            line.Send(kPollCommand);
        return outcome;
    }

    outcome.text = take.bytes;
    const std::optional<SequencerStatus> status = DecodeStatusReport(take.bytes);
    if (!status) {
        // Dropped; the next tick finds nothing waiting and polls again.
        outcome.kind = Outcome::Kind::NotAReport;
        return outcome;
    }
    outcome.kind = Outcome::Kind::Report;
    outcome.status = *status;
    CountReport(state);
    return outcome;
}
