// SPDX-License-Identifier: GPL-3.0-or-later
// The event log window's timeline: a known set of events over an hour, 360 pixels wide
// (ten seconds a pixel), gives these bars, marks and ticks.

#include "timeline.h"

#include <QTest>
#include <QTimeZone>

#include <map>
#include <optional>
#include <vector>

using Kind = MonitorEvent::Kind;
using MarkKind = TimelineMark::Kind;
Q_DECLARE_METATYPE(TimelineBar)
Q_DECLARE_METATYPE(TimelineMark)

namespace {

const QDateTime kFrom(QDate(2026, 3, 1), QTime(12, 0), QTimeZone(3600));
const QDateTime kTo = kFrom.addSecs(3600);
constexpr int kWidth = 360;

MonitorEvent ev(Kind kind, int seconds, int output = 0, qint64 lengthMs = -1)
{
    MonitorEvent event;
    event.when = kFrom.addSecs(seconds);
    event.kind = kind;
    event.output = output;
    event.lengthMs = lengthMs;
    return event;
}

} // namespace

class tst_Timeline : public QObject
{
    Q_OBJECT
private slots:
    void geometry_data();
    void geometry();
    void ticks_data();
    void ticks();
    void emptySpan();
    void largeLogLaidOutRightly_data();
    void largeLogLaidOutRightly();
    void followingTheClockMatchesAFreshLayout();
};

void tst_Timeline::geometry_data()
{
    QTest::addColumn<QList<MonitorEvent>>("events");
    QTest::addColumn<QList<TimelineBar>>("bars");
    QTest::addColumn<QList<TimelineMark>>("marks");

    QTest::newRow("transmission inside the hour")
        << QList{ev(Kind::TxBegan, 600), ev(Kind::TxEnded, 900, 0, 300000)}
        << QList{TimelineBar{60, 90}} << QList<TimelineMark>{};
    QTest::newRow("begun before the hour: its length places it")
        << QList{ev(Kind::TxEnded, 120, 0, 300000)} << QList{TimelineBar{0, 12}}
        << QList<TimelineMark>{};
    QTest::newRow("still under way runs to the right edge")
        << QList{ev(Kind::TxBegan, 3000)} << QList{TimelineBar{300, 360}} << QList<TimelineMark>{};
    QTest::newRow("one second of TX is one pixel")
        << QList{ev(Kind::TxBegan, 1000), ev(Kind::TxEnded, 1001, 0, 1000)}
        << QList{TimelineBar{100, 101}} << QList<TimelineMark>{};
    QTest::newRow("begun at the right edge stays inside")
        << QList{ev(Kind::TxBegan, 3600)} << QList{TimelineBar{359, 360}} << QList<TimelineMark>{};
    QTest::newRow("killed in TX: known up to its last event")
        << QList{ev(Kind::TxBegan, 100), ev(Kind::FaultRaised, 200, 5), ev(Kind::Started, 2000)}
        << QList{TimelineBar{10, 20}} << QList{TimelineMark{20, MarkKind::Fault, 5}};
    QTest::newRow("ended in TX") << QList{ev(Kind::TxBegan, 100), ev(Kind::Ended, 400)}
                                 << QList{TimelineBar{10, 40}} << QList<TimelineMark>{};
    QTest::newRow("over before the hour")
        << QList{ev(Kind::TxBegan, -600), ev(Kind::TxEnded, -300, 0, 300000)}
        << QList<TimelineBar>{} << QList<TimelineMark>{};
    QTest::newRow("marks in and out of the hour")
        << QList{ev(Kind::FaultRaised, -1, 1),   ev(Kind::LinkFail, 0),
                 ev(Kind::FaultRaised, 1800, 2), ev(Kind::FaultCleared, 1900, 2),
                 ev(Kind::TimeoutAlarm, 3600),   ev(Kind::LinkFail, 3601)}
        << QList<TimelineBar>{}
        << QList{TimelineMark{0, MarkKind::LinkFail, 0}, TimelineMark{180, MarkKind::Fault, 2},
                 TimelineMark{360, MarkKind::TimeoutAlarm, 0}};
    QTest::newRow("two transmissions with an alarm in the second")
        << QList{ev(Kind::TxBegan, 10), ev(Kind::TxEnded, 50, 0, 40000), ev(Kind::TxBegan, 1200),
                 ev(Kind::TimeoutAlarm, 1230), ev(Kind::TxEnded, 1300, 0, 100000)}
        << QList{TimelineBar{1, 5}, TimelineBar{120, 130}}
        << QList{TimelineMark{123, MarkKind::TimeoutAlarm, 0}};
}

void tst_Timeline::geometry()
{
    QFETCH(QList<MonitorEvent>, events);
    QFETCH(QList<TimelineBar>, bars);
    QFETCH(QList<TimelineMark>, marks);
    const TimelineGeometry geometry = LayOutTimeline(events, kFrom, kTo, kWidth);
    QCOMPARE(geometry.bars, bars);
    QCOMPARE(geometry.marks, marks);
}

void tst_Timeline::ticks_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("on the hour: both ends")
        << kFrom << QList{0, 60, 120, 180, 240, 300, 360}
        << QStringList{"12:00", "12:10", "12:20", "12:30", "12:40", "12:50", "13:00"};
    QTest::newRow("five and a half minutes past")
        << kFrom.addSecs(330) << QList{27, 87, 147, 207, 267, 327}
        << QStringList{"12:10", "12:20", "12:30", "12:40", "12:50", "13:00"};
    QTest::newRow("the same hour on a UTC clock")
        << kFrom.toUTC().addSecs(330) << QList{27, 87, 147, 207, 267, 327}
        << QStringList{"11:10", "11:20", "11:30", "11:40", "11:50", "12:00"};
    const QTimeZone berlin("Europe/Berlin");
    QTest::newRow("across the change to summer time")
        << QDateTime(QDate(2026, 3, 29), QTime(1, 25), berlin)
        << QList{30, 90, 150, 210, 270, 330} // 01:30 is 00:30 UTC; 03:00 is 01:00 UTC
        << QStringList{"01:30", "01:40", "01:50", "03:00", "03:10", "03:20"};
}

void tst_Timeline::ticks()
{
    QFETCH(QDateTime, from);
    QFETCH(QList<int>, xs);
    QFETCH(QStringList, labels);
    QVERIFY(from.isValid());
    const TimelineGeometry geometry = LayOutTimeline({}, from, from.addSecs(3600), kWidth);
    QList<int> gotXs;
    QStringList gotLabels;
    for (const TimelineTick &tick : geometry.ticks) {
        gotXs << tick.x;
        gotLabels << tick.label;
    }
    QCOMPARE(gotXs, xs);
    QCOMPARE(gotLabels, labels);
}

void tst_Timeline::emptySpan()
{
    const TimelineGeometry geometry = LayOutTimeline({ev(Kind::TxBegan, 10)}, kFrom, kFrom, kWidth);
    QVERIFY(geometry.bars.isEmpty());
    QVERIFY(LayOutTimeline({ev(Kind::TxBegan, 10)}, kFrom, kTo, 0).bars.isEmpty());
}

namespace {

// An hour and a bit of a box in trouble, oldest first: OUT-3 flapping on every report
// (some seconds folded into one line), a link that drops every 37 s, a transmission every
// two minutes with a timeout alarm in some, and a few minutes of a PTT line that chatters.
QList<MonitorEvent> troubledHour(const QDateTime &start)
{
    QList<MonitorEvent> events;
    bool fault = false;
    std::optional<int> txSince;
    for (int ms = 0; ms < 3900 * 1000; ms += 100) {
        const int second = ms / 1000;
        if (second % 13 == 5 && ms % 1000 == 0) {
            // A folded second: one line for ten changes.
            MonitorEvent folded = ev(fault ? Kind::FaultRaised : Kind::FaultCleared, 0, 3);
            folded.count = 5;
            folded.when = start.addMSecs(ms);
            events << folded;
        } else if (second % 13 != 5) {
            fault = !fault;
            MonitorEvent flip = ev(fault ? Kind::FaultRaised : Kind::FaultCleared, 0, 3);
            flip.when = start.addMSecs(ms);
            events << flip;
        }
        if (ms % 37000 == 0) {
            MonitorEvent fail = ev(Kind::LinkFail, 0);
            fail.when = start.addMSecs(ms + 50);
            events << fail;
        }
        const bool chatter = second >= 1500 && second < 1740;
        const bool wantTx = chatter ? (ms / 200) % 2 == 0 : second % 120 < 40;
        if (wantTx && !txSince) {
            txSince = ms;
            MonitorEvent began = ev(Kind::TxBegan, 0);
            began.when = start.addMSecs(ms + 20);
            events << began;
        } else if (!wantTx && txSince) {
            MonitorEvent ended = ev(Kind::TxEnded, 0, 0, ms - *txSince);
            ended.when = start.addMSecs(ms + 20);
            events << ended;
            txSince.reset();
        }
        if (!chatter && second % 240 == 35 && ms % 1000 == 0) {
            MonitorEvent alarm = ev(Kind::TimeoutAlarm, 0, 0, 35000);
            alarm.when = start.addMSecs(ms + 70);
            events << alarm;
        }
    }
    return events;
}

} // namespace

void tst_Timeline::largeLogLaidOutRightly_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("fromSecond"); // into the troubled hour
    QTest::newRow("one pixel") << 1 << 200;
    QTest::newRow("fewer pixels than marks") << 97 << 200;
    QTest::newRow("ten seconds a pixel, on a pixel's edge") << 360 << 200;
    QTest::newRow("ten seconds a pixel, inside a pixel") << 360 << 203;
    QTest::newRow("a wide window") << 1917 << 150;
    QTest::newRow("more pixels than events a second") << 40000 << 0;
}

void tst_Timeline::largeLogLaidOutRightly()
{
    QFETCH(int, width);
    QFETCH(int, fromSecond);
    const QList<MonitorEvent> events = troubledHour(kFrom);
    QVERIFY(events.size() > 30000);
    const QDateTime from = kFrom.addMSecs(qint64(fromSecond) * 1000 + 370);
    const QDateTime to = from.addSecs(3600);
    const TimelineGeometry geometry = LayOutTimeline(events, from, to, width);

    // What each pixel holds, worked out event by event: pixel p holds the instants t with
    // floor(t * width / span) = floor(from * width / span) + p.
    const qint64 span = 3600 * 1000;
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 toMs = to.toMSecsSinceEpoch();
    auto pixel = [&](qint64 ms) {
        return int(qBound<qint64>(0, ms * width / span - fromMs * width / span, qint64(width)));
    };
    std::map<int, std::array<bool, 3>> held;
    std::vector<bool> covered(std::size_t(width) + 1, false);
    std::optional<qint64> txBegan;
    for (const MonitorEvent &event : events) {
        const qint64 ms = event.when.toMSecsSinceEpoch();
        if (event.kind == Kind::TxBegan)
            txBegan = ms;
        if (event.kind == Kind::TxEnded && txBegan) {
            if (ms >= fromMs && *txBegan <= toMs) {
                // At least a pixel, and inside: one begun in the last pixel is drawn there.
                const int left = qMin(pixel(*txBegan), width - 1);
                const int right = qMax(pixel(ms), left + 1);
                for (int p = left; p < right; ++p)
                    covered[std::size_t(p)] = true;
            }
            txBegan.reset();
        }
        if (ms < fromMs || ms > toMs)
            continue;
        const bool fault = (event.kind == Kind::FaultRaised) ||
                           (event.kind == Kind::FaultCleared && event.count > 0);
        if (fault)
            held[pixel(ms)][0] = true;
        if (event.kind == Kind::TimeoutAlarm)
            held[pixel(ms)][1] = true;
        if (event.kind == Kind::LinkFail)
            held[pixel(ms)][2] = true;
    }
    if (txBegan)
        for (int p = pixel(*txBegan); p < width; ++p)
            covered[std::size_t(p)] = true;

    QList<TimelineMark> expected;
    for (const auto &[x, kinds] : held) {
        const MarkKind kind = kinds[0]   ? MarkKind::Fault
                              : kinds[1] ? MarkKind::TimeoutAlarm
                                         : MarkKind::LinkFail;
        expected << TimelineMark{x, kind, kind == MarkKind::Fault ? 3 : 0};
    }
    QVERIFY2(geometry.marks.size() <= width + 1,
             qPrintable(QString::number(geometry.marks.size())));
    QCOMPARE(geometry.marks, expected);

    std::vector<bool> drawn(std::size_t(width) + 1, false);
    int lastRight = -1;
    for (const TimelineBar &bar : geometry.bars) {
        QVERIFY(bar.left > lastRight); // apart and in order: bars that meet are one
        QVERIFY(bar.left < bar.right && bar.right <= width);
        for (int p = bar.left; p < bar.right; ++p)
            drawn[std::size_t(p)] = true;
        lastRight = bar.right;
    }
    QCOMPARE(drawn, covered);
}

void tst_Timeline::followingTheClockMatchesAFreshLayout()
{
    // The window's way: events come one by one while the span follows the clock a second at
    // a time; at each step the layout is the one a fresh look at the same events gives, and
    // it is laid out again only when something came or the span moved a pixel.
    const QList<MonitorEvent> events = troubledHour(kFrom).mid(0, 6000);
    Timeline timeline(3600 * 1000);
    timeline.setWidth(kWidth);
    qsizetype next = 0;
    int moves = 0;
    int adds = 0;
    std::optional<qint64> lastPixel;
    for (int second = 1; second <= 900; ++second) {
        const QDateTime to = kFrom.addSecs(second);
        bool added = false;
        while (next < events.size() && events[next].when <= to) {
            timeline.add(events[next++]);
            added = true;
        }
        adds += added;
        const qint64 pixel = (to.toMSecsSinceEpoch() - 3600 * 1000) * kWidth / (3600 * 1000);
        moves += lastPixel != pixel;
        lastPixel = pixel;
        const TimelineGeometry &geometry = timeline.layOut(to);
        if (second % 37 == 0 || second == 900) {
            const TimelineGeometry fresh =
                LayOutTimeline(events.mid(0, next), to.addSecs(-3600), to, kWidth);
            QCOMPARE(geometry.bars, fresh.bars);
            QCOMPARE(geometry.marks, fresh.marks);
            QCOMPARE(geometry.ticks, fresh.ticks);
        }
    }
    QVERIFY(adds > 0);
    QVERIFY2(timeline.layouts() <= moves + adds,
             qPrintable(QStringLiteral("%1 layouts").arg(timeline.layouts())));

    // Quiet now: ten minutes of seconds, sixty pixels, sixty layouts.
    const int before = timeline.layouts();
    for (int second = 901; second <= 1500; ++second)
        timeline.layOut(kFrom.addSecs(second));
    QCOMPARE(timeline.layouts() - before, 60);
}

QTEST_GUILESS_MAIN(tst_Timeline)
#include "tst_timeline.moc"
