// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a benchmark reads of a monitor's poll from the emulator's trace: when each poll
// command reached the box, the gaps between them and the ticks that sent nothing.

#include "emulator.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <optional>
#include <vector>

inline constexpr int kTickMs = 100;
inline const QByteArray kPoll("M\r\n");

// The value at `p` (0 to 1) of values sorted ascending; 0 when there are none.
inline double percentile(const std::vector<qint64> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(p * double(sorted.size() - 1) + 0.5);
    return double(sorted[std::min(index, sorted.size() - 1)]);
}

struct PollFigures
{
    std::optional<qint64> firstPollMs; // on the trace's clock
    qint64 polls = 0;
    double gapMedian = 0;
    double gapP99 = 0;
    double gapMax = 0;
    qint64 lostTicks = 0; // ticks that sent nothing: each gap beyond 1.5 ticks
};

inline PollFigures PollFiguresOf(const QList<SequencerEmulator::TraceEntry> &trace)
{
    // The box takes the program's bytes at the wire's pace, often one a trace entry, so a
    // poll is found in the whole stream and timed by the entry that holds its first byte.
    QByteArray stream;
    std::vector<qint64> byteMs;
    for (const SequencerEmulator::TraceEntry &entry : trace) {
        if (!entry.fromHost)
            continue;
        stream += entry.bytes;
        byteMs.insert(byteMs.end(), std::size_t(entry.bytes.size()), entry.msecs);
    }
    std::vector<qint64> times;
    for (qsizetype at = stream.indexOf(kPoll); at >= 0;
         at = stream.indexOf(kPoll, at + kPoll.size()))
        times.push_back(byteMs[std::size_t(at)]);
    PollFigures f;
    f.polls = qint64(times.size());
    if (times.empty())
        return f;
    f.firstPollMs = times.front();
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const qint64 gap = times[i] - times[i - 1];
        // Two polls in one tick (a link declaration) are not a gap between ticks.
        if (gap == 0)
            continue;
        gaps.push_back(gap);
        if (gap > kTickMs * 3 / 2)
            f.lostTicks += (gap + kTickMs / 2) / kTickMs - 1;
    }
    std::sort(gaps.begin(), gaps.end());
    f.gapMedian = percentile(gaps, 0.5);
    f.gapP99 = percentile(gaps, 0.99);
    f.gapMax = gaps.empty() ? 0 : double(gaps.back());
    return f;
}
