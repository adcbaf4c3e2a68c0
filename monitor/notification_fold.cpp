// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification_fold.h"

namespace {

using Kind = MonitorEvent::Kind;

// Thins out repeated notifications with one Fold for each output and one for the link. take()
// shows the first event and opens a window; those that follow are counted. When the window has
// run, summary() tells the count, called from take() if another event arrives or from due(), for
// which nextDueMs() gives the time. A window that ends with nothing counted closes, and the next
// event is shown at once.
QString timeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

std::optional<NotificationText> NotificationFold::summary(std::size_t index, qint64 nowMs)
{
    Fold &fold = m_folds[index];
    if (fold.more == 0) {
        fold.open = false;
        return std::nullopt;
    }
    NotificationText text;
    if (index == kLinkFold) {
        text.summary = QStringLiteral("Link FAIL on COM%1").arg(fold.port);
        text.body =
            QStringLiteral("The link on COM%1 failed %2 more in the minute after %3; "
                           "the last at %4.")
                .arg(fold.port)
                .arg(TimesText(fold.more), timeText(fold.shownWhen), timeText(fold.lastWhen));
    } else {
        const int output = int(index) + 1;
        text.summary = QStringLiteral("OUT-%1 feedback fault").arg(output);
        text.body =
            QStringLiteral("The feedback fault on OUT-%1 came back %2 more in the "
                           "minute after %3; the last at %4.")
                .arg(output)
                .arg(TimesText(fold.more), timeText(fold.shownWhen), timeText(fold.lastWhen));
        text.urgent = true;
    }
    // The count shown opens the next minute, so a wire that goes on flapping says so
    // once a minute.
    fold.sinceMs = nowMs;
    // Shown at 12:00:00, with more at 12:00:20 and 12:00:50, the summary tells of 2 and the next
    // one will say "after 12:00:50", though its window runs from nowMs.
    fold.shownWhen = fold.lastWhen;
    fold.more = 0;
    return text;
}

std::optional<NotificationText> NotificationFold::take(const MonitorEvent &event, qint64 nowMs)
{
    std::optional<NotificationText> text = NotificationFor(event);
    if (!text)
        return std::nullopt;
    std::size_t index = 0;
    int times = 1;
    if (event.kind == Kind::LinkFail) {
        index = kLinkFold;
    } else if (event.kind == Kind::FaultRaised || event.kind == Kind::FaultCleared) {
        // Outputs 1 to 6 use folds 0 to 5, which leaves 6 for the link.
        index = std::size_t(event.output - 1);
        times = FaultRaises(event);
    } else {
        return text;
    }
    Fold &fold = m_folds[index];
    if (fold.open && fold.more == 0 && nowMs - fold.sinceMs >= kWindowMs)
        fold.open = false; // a quiet minute: this one is news again
    if (fold.open) {
        // The event is counted before the time is checked, so a late one is part of the summary it
        // sets off: shown at 0 ms, one counted at 20000, the next at 61000 returns a summary of 2.
        fold.more += times;
        fold.lastWhen = event.when;
        fold.port = event.port;
        if (nowMs - fold.sinceMs < kWindowMs)
            return std::nullopt;
        return summary(index, nowMs);
    }
    fold.open = true;
    fold.sinceMs = nowMs;
    fold.shownWhen = event.when;
    fold.more = 0;
    fold.port = event.port;
    return text;
}

QList<NotificationText> NotificationFold::due(qint64 nowMs)
{
    QList<NotificationText> texts;
    for (std::size_t i = 0; i < m_folds.size(); ++i) {
        // summary() gives nothing for a fold without a count but closes it, so this pass also
        // clears quiet windows.
        if (m_folds[i].open && nowMs - m_folds[i].sinceMs >= kWindowMs)
            if (const std::optional<NotificationText> text = summary(i, nowMs))
                texts << *text;
    }
    return texts;
}

std::optional<qint64> NotificationFold::nextDueMs() const
{
    std::optional<qint64> next;
    // Open folds with no count are skipped, as they have nothing to show. With counts in windows
    // begun at 5000 and 20000, the answer is 65000.
    for (const Fold &fold : m_folds)
        if (fold.open && fold.more > 0 && (!next || fold.sinceMs + kWindowMs < *next))
            next = fold.sinceMs + kWindowMs;
    return next;
}
