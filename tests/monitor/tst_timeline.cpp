// SPDX-License-Identifier: GPL-3.0-or-later
// The event log window's timeline: a known set of events over an hour, 360 pixels wide
// (ten seconds a pixel), gives these bars, marks and ticks.

#include "timeline.h"

#include <QTest>
#include <QTimeZone>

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
    QTest::addColumn<int>("fromSeconds");
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("on the hour: both ends")
        << 0 << QList{0, 60, 120, 180, 240, 300, 360}
        << QStringList{"12:00", "12:10", "12:20", "12:30", "12:40", "12:50", "13:00"};
    QTest::newRow("five and a half minutes past")
        << 330 << QList{27, 87, 147, 207, 267, 327}
        << QStringList{"12:10", "12:20", "12:30", "12:40", "12:50", "13:00"};
}

void tst_Timeline::ticks()
{
    QFETCH(int, fromSeconds);
    QFETCH(QList<int>, xs);
    QFETCH(QStringList, labels);
    const QDateTime from = kFrom.addSecs(fromSeconds);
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

QTEST_GUILESS_MAIN(tst_Timeline)
#include "tst_timeline.moc"
