// SPDX-License-Identifier: GPL-3.0-or-later
// The line of a window on a remote station: the reports it answers the poll with read back
// as the status they stand for, and it answers only while the station is there.

#include "first_bad_digit.h"
#include "poll_cycle.h"
#include "remote_line.h"
#include "status_report.h"

#include <QTest>

using Output = StationStatus::Output;
Q_DECLARE_METATYPE(StationStatus)

namespace {

StationStatus linked(bool armed, bool transmitting)
{
    StationStatus status;
    status.link = StationStatus::Link::Ok;
    status.armed = armed;
    status.transmitting = transmitting;
    status.outputs = {Output::Open,  Output::Closed,  Output::Off,
                      Output::Fault, Output::Unknown, Output::Open};
    return status;
}

// What one poll brings back.
QByteArray poll(RemoteLine &line)
{
    line.Send(kPollCommand);
    return line.Receive();
}

} // namespace

class tst_RemoteLine : public QObject
{
    Q_OBJECT

private slots:
    void reportReadsBack_data();
    void reportReadsBack();
    void answersOnlyWhileThere();
    void longToneAtTheChange();
};

void tst_RemoteLine::reportReadsBack_data()
{
    QTest::addColumn<StationStatus>("status");
    QTest::newRow("disarmed RX") << linked(false, false);
    QTest::newRow("armed RX") << linked(true, false);
    QTest::newRow("disarmed TX") << linked(false, true);
    QTest::newRow("armed TX") << linked(true, true);
}

void tst_RemoteLine::reportReadsBack()
{
    QFETCH(StationStatus, status);
    const QByteArray report = RemoteStatusReport(status, false);
    QCOMPARE(report.size(), kStatusReportLength);
    const std::optional<SequencerStatus> decoded = DecodeStatusReport(report);
    QVERIFY(decoded);
    QCOMPARE(FirstBadDigitInUse(*decoded), std::nullopt);
    QCOMPARE(decoded->armed(), status.armed);
    QCOMPARE(decoded->transmitting(), status.transmitting);
    QVERIFY(!decoded->longTone());
    const std::array<OutputIndication, kOutputCount> expected{
        OutputIndication::OutputOpen,   OutputIndication::OutputClosed,
        OutputIndication::OutputOff,    OutputIndication::OutputFault,
        OutputIndication::NoIndication, OutputIndication::OutputOpen};
    for (int i = 0; i < kOutputCount; ++i)
        QCOMPARE(decoded->outputIndication(i), expected[std::size_t(i)]);
}

void tst_RemoteLine::answersOnlyWhileThere()
{
    RemoteLine line;
    QVERIFY(line.Open());
    QCOMPARE(poll(line), QByteArray()); // nothing known yet
    line.setPresent(true);
    QCOMPARE(poll(line), QByteArray());
    line.setStatus(linked(true, false));
    QCOMPARE(poll(line), RemoteStatusReport(linked(true, false), false));
    // A poll that is not the poll command, as the box ignores it.
    line.Send("S\r\n");
    QCOMPARE(line.InCount(), 0);

    StationStatus failed = linked(true, false);
    failed.link = StationStatus::Link::Fail;
    line.setStatus(failed);
    QCOMPARE(poll(line), QByteArray());
    StationStatus lent = failed;
    lent.link = StationStatus::Link::Lent;
    line.setStatus(lent);
    QCOMPARE(poll(line), QByteArray());

    line.setStatus(linked(false, false));
    QCOMPARE(poll(line), RemoteStatusReport(linked(false, false), false));
    // The answer is what the station shows when the poll looks, not when it asked.
    line.Send(kPollCommand);
    line.setStatus(linked(true, true));
    QCOMPARE(line.InCount(), kStatusReportLength);
    QCOMPARE(line.Receive(), RemoteStatusReport(linked(true, true), false));
    // Two polls in one tick, two answers, as from a box.
    line.Send(kPollCommand);
    line.Send(kPollCommand);
    QCOMPARE(line.InCount(), 2 * kStatusReportLength);
    line.Purge();
    QCOMPARE(line.InCount(), 0);
    line.Send(kPollCommand);
    line.setPresent(false); // offline: what was asked goes unanswered
    QCOMPARE(line.InCount(), 0);
    QCOMPARE(poll(line), QByteArray());
    line.setPresent(true);
    line.Close();
    QCOMPARE(line.Send(kPollCommand), -1);
}

void tst_RemoteLine::longToneAtTheChange()
{
    RemoteLine line;
    line.Open();
    line.setPresent(true);
    line.setStatus(linked(true, false));
    QVERIFY(!DecodeStatusReport(poll(line))->longTone());
    line.setStatus(linked(true, true));
    QVERIFY(DecodeStatusReport(poll(line))->longTone());
    QVERIFY(!DecodeStatusReport(poll(line))->longTone()); // once, not every report
    StationStatus later = linked(true, true);
    later.txSeconds = 3;
    line.setStatus(later); // a new TX time is no change of state
    QVERIFY(!DecodeStatusReport(poll(line))->longTone());
    line.setStatus(linked(true, false));
    QVERIFY(DecodeStatusReport(poll(line))->longTone());
    line.setStatus(linked(false, false));
    line.setStatus(linked(false, true)); // disarmed: the box sounds nothing
    QVERIFY(!DecodeStatusReport(poll(line))->longTone());
}

QTEST_GUILESS_MAIN(tst_RemoteLine)
#include "tst_remoteline.moc"
