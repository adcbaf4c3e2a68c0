// SPDX-License-Identifier: GPL-3.0-or-later
// The station core lending its port through StationLender, on a session bus of the test's
// own, with the emulator on COM1 and COM2 of a station folder: the offer follows the device
// the core holds, the lend shows as lent and ends with the port polled again, and a core
// that has ended lends nothing.

#include "port_lend.h"
#include "private_bus.h"
#include "qccom32.h"
#include "sound.h"
#include "station_core.h"
#include "station_lender.h"
#include "test_files.h"
#include "test_station.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QList<MonitorEvent::Kind> kinds(const QSignalSpy &events)
{
    QList<MonitorEvent::Kind> found;
    for (const QList<QVariant> &event : events)
        found << event.at(0).value<MonitorEvent>().kind;
    return found;
}

} // namespace

class tst_StationLender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void offerFollowsThePort();
    void lendShowsLentAndEndsPolled();
    void portChosenWhileLentEndsTheLend();
    void endedCoreLendsNothing();

private:
    bool offered(const QString &device);

    PrivateBus m_bus;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TestStation> m_station;
    SequencerEmulator m_second;
    SilentSoundPlayer m_sound;
    std::unique_ptr<TQCCom32> m_line;
    std::unique_ptr<StationCore> m_core;
    std::unique_ptr<StationLender> m_lender;
};

void tst_StationLender::initTestCase()
{
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
}

void tst_StationLender::init()
{
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY2(m_second.start(m_station->portPath(2)), qPrintable(m_second.errorString()));
    QVERIFY(writeFile(m_station->path() + QStringLiteral("/Dulcavel.cfg"),
                      "0\r\n0\r\n1\r\nBanner\r\nFalse\r\nFalse\r\n5\r\n"));
    const Station station(m_station->path());
    m_line = std::make_unique<TQCCom32>(station.folder());
    m_core = std::make_unique<StationCore>(station, *m_line, m_sound);
    m_lender = std::make_unique<StationLender>(*m_core);
    QVERIFY(m_core->readOptions());
    m_core->openAtStart();
    QVERIFY(m_line->Opened());
}

void tst_StationLender::cleanup()
{
    m_lender.reset();
    m_core.reset();
    m_line.reset();
    m_second.stop();
    m_station.reset();
    m_boxes.reset();
}

bool tst_StationLender::offered(const QString &device)
{
    PortLendService &service = m_lender->service();
    return QTest::qWaitFor(
        [&] { return service.onBus() && service.offeredName() == PortLendServiceName(device); },
        10000);
}

void tst_StationLender::offerFollowsThePort()
{
    QVERIFY(offered(m_station->portPath(1)));
    m_core->ChangePort(2);
    QVERIFY(m_line->Opened());
    QVERIFY(offered(m_station->portPath(2)));

    // The old device has no lender any more; the new one has.
    PortBorrower old;
    QVERIFY(!old.borrowAndWait(m_station->portPath(1)));
    QCOMPARE(old.failure(), QStringLiteral("no monitor holds this device"));
    PortBorrower borrower;
    QVERIFY2(borrower.borrowAndWait(m_second.slavePath()), qPrintable(borrower.failure()));
    QVERIFY(m_core->portLent());
}

void tst_StationLender::lendShowsLentAndEndsPolled()
{
    QVERIFY(offered(m_station->portPath(1)));
    QTRY_VERIFY(m_core->linkUp());
    QSignalSpy events(m_core.get(), &StationCore::eventMade);

    PortBorrower borrower;
    QVERIFY2(borrower.borrowAndWait(m_station->portPath(1)), qPrintable(borrower.failure()));
    QVERIFY(m_core->portLent());
    QVERIFY(!m_line->Opened());
    QCOMPARE(m_core->status().link, StationStatus::Link::Lent);
    QCOMPARE(kinds(events), QList<MonitorEvent::Kind>{MonitorEvent::Kind::PortLent});
    // Lent, the core sends nothing: the box hears only the borrower.
    TQCCom32 own(m_station->path());
    QVERIFY2(own.Open(), qPrintable(own.OpenFailureText()));
    m_station->box().clearTrace();
    own.Send("S\r\n");
    QVERIFY(m_station->waitForReceived("S\r\n"));
    own.Close();

    borrower.giveBack();
    QTRY_VERIFY(!m_core->portLent());
    QVERIFY(m_line->Opened());
    QVERIFY(m_station->waitForReceived("S\r\nM\r\n"));
    QTRY_VERIFY(m_core->linkUp());
    QCOMPARE(m_core->status().link, StationStatus::Link::Ok);
    const QList<MonitorEvent::Kind> seen = kinds(events);
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen[0], MonitorEvent::Kind::PortLent);
    QCOMPARE(seen[1], MonitorEvent::Kind::PortReturned);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_StationLender::portChosenWhileLentEndsTheLend()
{
    QVERIFY(offered(m_station->portPath(1)));
    QSignalSpy events(m_core.get(), &StationCore::eventMade);
    PortBorrower first;
    QVERIFY2(first.borrowAndWait(m_station->portPath(1)), qPrintable(first.failure()));

    // The user picks COM2 while the setup tool holds COM1: the choice takes over at once,
    // and whoever borrows next is lent the new port, not told it is lent already.
    m_core->ChangePort(2);
    QVERIFY(!m_core->portLent());
    QVERIFY(m_line->Opened());
    QVERIFY(offered(m_station->portPath(2)));
    PortBorrower next;
    QVERIFY2(next.borrowAndWait(m_second.slavePath()), qPrintable(next.failure()));
    QVERIFY(m_core->portLent());
    next.giveBack();
    QTRY_VERIFY(!m_core->portLent());
    QVERIFY(m_line->Opened());
    QCOMPARE(m_line->Port(), 2);
    using Kind = MonitorEvent::Kind;
    const QList<Kind> seen = kinds(events);
    QCOMPARE(seen.mid(0, 4),
             (QList<Kind>{Kind::PortLent, Kind::PortReturned, Kind::PortLent, Kind::PortReturned}));
    QCOMPARE(seen.count(Kind::PortReturned), 2);
}

void tst_StationLender::endedCoreLendsNothing()
{
    QVERIFY(offered(m_station->portPath(1)));
    m_core->finish();
    PortBorrower borrower;
    QVERIFY(!borrower.borrowAndWait(m_station->portPath(1)));
    QCOMPARE(borrower.failure(), QStringLiteral("the monitor is ending"));
    QVERIFY(!m_core->portLent());
}

QTEST_GUILESS_MAIN(tst_StationLender)
#include "tst_stationlender.moc"
