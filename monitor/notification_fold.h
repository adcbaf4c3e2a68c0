// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which desktop notifications a run of events gives, so a flapping feedback wire or a link
// that keeps dropping does not bury the desktop.
//
// Responsibilities:
//  - each output's feedback fault, and the link's failure: the first shown at once, then
//    at most one a minute; what comes in the minute after one that was shown is counted,
//    and when the minute is over one notification says how many more there were (a
//    flapping output's folded log line counts every raise it stands for);
//  - every other event that has a notification (the TX timeout alarm) shown as it comes.
// Times are the monotonic clock's, in milliseconds, passed in by the caller: no clock here.

#include "monitor_event.h"

#include <QDateTime>
#include <QList>

#include <array>
#include <optional>

class NotificationFold
{
public:
    static constexpr qint64 kWindowMs = 60 * 1000;

    // What to show now for the event; nothing when it is counted instead.
    std::optional<NotificationText> take(const MonitorEvent &event, qint64 nowMs);
    // One notification for each count whose minute is over by nowMs.
    QList<NotificationText> due(qint64 nowMs);
    // When the next count falls due; nothing when nothing is counted.
    std::optional<qint64> nextDueMs() const;

private:
    struct Fold
    {
        bool open = false; // one was shown less than a minute ago, or a count is due
        qint64 sinceMs = 0;
        QDateTime shownWhen; // the event last shown
        int more = 0;        // counted since
        QDateTime lastWhen;  // the last one counted
        int port = 0;
    };

    static constexpr std::size_t kLinkFold = 6; // after OUT-1 to OUT-6
    std::optional<NotificationText> summary(std::size_t index, qint64 nowMs);

    std::array<Fold, 7> m_folds{};
};
