// SPDX-License-Identifier: GPL-3.0-or-later
// The TX time and the timeout tone as counts: ticks in, text and decisions out.

#include "tx_period.h"

#include <QTest>

class tst_TxPeriod : public QObject
{
    Q_OBJECT
private slots:
    void txTimeText_data();
    void txTimeText();
    void secondsCarryIntoMinutes();
    void startNewOrUnderWay();
    void endKeepsTheTimeShown();
    void linkFailureKeepsTheTimeoutCount();
    void timeoutToneDue_data();
    void timeoutToneDue();
    void timeoutToneSoundsOncePerPeriod();
    void timeoutCountFollowsTheTone();
};

void tst_TxPeriod::txTimeText_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0 << 0 << "TX  00:00";
    QTest::newRow("65 seconds") << 1 << 5 << "TX  01:05";
    QTest::newRow("last two-digit second") << 9 << 59 << "TX  09:59";
    QTest::newRow("ten minutes") << 10 << 0 << "TX  10:00";
    QTest::newRow("99:59") << 99 << 59 << "TX  99:59";
    QTest::newRow("100 minutes take three digits") << 100 << 0 << "TX  100:00";
}

void tst_TxPeriod::txTimeText()
{
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(TxTimeText(minutes, seconds), text);
}

void tst_TxPeriod::secondsCarryIntoMinutes()
{
    TxPeriod period;
    for (int i = 0; i < 65; ++i)
        period.txSecondElapsed();
    QCOMPARE(period.txTimeText(), QStringLiteral("TX  01:05"));
    for (int i = 65; i < 100 * 60; ++i)
        period.txSecondElapsed();
    QCOMPARE(period.txMinutes, 100);
    QCOMPARE(period.txSeconds, 0);
}

void tst_TxPeriod::startNewOrUnderWay()
{
    TxPeriod period{12, 3, 40, true};
    // Under way: nothing changes, not even the TX time (start-up's case: the counts as
    // they stand).
    QCOMPARE(period.start(true), TimerChanges{});
    QCOMPARE(period, (TxPeriod{12, 3, 40, true}));
    // None under way: both timers start and the TX time counts from 00:00.
    QCOMPARE(period.start(false), (TimerChanges{TimerChange::Start, TimerChange::Start}));
    QCOMPARE(period, (TxPeriod{0, 0, 40, true}));
}

void tst_TxPeriod::endKeepsTheTimeShown()
{
    TxPeriod period{5, 1, 65, true};
    QCOMPARE(period.end(), (TimerChanges{TimerChange::Stop, TimerChange::Stop}));
    QCOMPARE(period, (TxPeriod{5, 1, 0, false}));
}

void tst_TxPeriod::linkFailureKeepsTheTimeoutCount()
{
    TxPeriod period{5, 1, 65, true};
    QCOMPARE(period.stopAndClear(), (TimerChanges{TimerChange::Stop, TimerChange::Stop}));
    QCOMPARE(period, (TxPeriod{0, 0, 65, true}));
    // Back in armed TX: the tone heard before the failure is not heard again.
    period.start(false);
    QVERIFY(!period.checkTimeoutTone(true, 0));
}

void tst_TxPeriod::timeoutToneDue_data()
{
    QTest::addColumn<bool>("toneOn");
    QTest::addColumn<int>("delayIndex");
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("due");
    QTest::newRow("index 0, 29 s: not yet") << true << 0 << 29 << false;
    QTest::newRow("index 0, 30 s: due") << true << 0 << 30 << true;
    QTest::newRow("index 0, long past: due") << true << 0 << 5000 << true;
    QTest::newRow("index 19 (10 minutes), 599 s") << true << 19 << 599 << false;
    QTest::newRow("index 19 (10 minutes), 600 s") << true << 19 << 600 << true;
    QTest::newRow("index -1: due at once") << true << -1 << 0 << true;
    QTest::newRow("tone off") << false << -1 << 1000 << false;
    QTest::newRow("index out of range from the file: never wraps")
        << true << std::numeric_limits<int>::max() << std::numeric_limits<int>::max() << false;
}

void tst_TxPeriod::timeoutToneDue()
{
    QFETCH(bool, toneOn);
    QFETCH(int, delayIndex);
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, due);
    TxPeriod period;
    period.timeoutSeconds = timeoutSeconds;
    QCOMPARE(period.checkTimeoutTone(toneOn, delayIndex), due);
    QCOMPARE(period.timeoutSounded, due);
}

void tst_TxPeriod::timeoutToneSoundsOncePerPeriod()
{
    TxPeriod period;
    period.start(false);
    int sounded = 0;
    for (int second = 0; second < 120; ++second) {
        period.timeoutSecondElapsed(true);
        sounded += period.checkTimeoutTone(true, 0) ? 1 : 0;
        if (second == 29)
            QCOMPARE(sounded, 1);
    }
    QCOMPARE(sounded, 1);
    // The next period may sound again.
    period.end();
    period.start(false);
    QVERIFY(!period.checkTimeoutTone(true, 0));
    for (int second = 0; second < 30; ++second)
        period.timeoutSecondElapsed(true);
    QVERIFY(period.checkTimeoutTone(true, 0));
}

void tst_TxPeriod::timeoutCountFollowsTheTone()
{
    TxPeriod period;
    period.timeoutSecondElapsed(false);
    QCOMPARE(period.timeoutSeconds, 0);
    period.timeoutSecondElapsed(true);
    period.timeoutSecondElapsed(true);
    period.timeoutSecondElapsed(false); // disabled: the count is frozen
    period.timeoutSecondElapsed(true);  // enabled again: it goes on from there
    QCOMPARE(period.timeoutSeconds, 3);
}

QTEST_APPLESS_MAIN(tst_TxPeriod)
#include "tst_txperiod.moc"
