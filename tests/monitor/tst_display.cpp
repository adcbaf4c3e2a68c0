// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's lamps, status texts, sounds and TX time, report by report. The test is
// the clock: it puts one report on a scripted line, runs one poll tick, and calls the
// one-second timer handlers itself; sounds go to a recording player.

#include "Main_Form_LEDs.h"
#include "monitor_program.h"
#include "scripted_port.h"
#include "shape.h"
#include "sound.h"
#include "status_reports.h"
#include "test_station.h"

#include <QTest>

namespace {

// The status digit carries two bits that matter here: bit 0 is armed and bit 1 is TX, so 0, 1, 2
// and 3 cover the four states. The other digits keep the defaults of report().
const QByteArray kDisarmedRx = report("0");
const QByteArray kArmedRx = report("1");
const QByteArray kArmedTx = report("3");
const QByteArray kDisarmedTx = report("2");

// Keeps the file names in the order of the play() calls, repeats included, so a test can check
// both the sequence and how often a sound was started.
class RecordingSound final : public SoundPlayer
{
public:
    QStringList played;
    void play(const QString &fileName) override { played << fileName; }
};

// Turns a lamp colour into a word so that a failed comparison reads "amber" against "red" instead
// of two RGB triples. The match is exact: a shade that is off by one in any channel gets no name.
QString colourName(const QColor &c)
{
    static const QList<std::pair<QColor, QString>> names{
        {QColor(0, 255, 0), "green"},    {QColor(157, 191, 142), "pale green"},
        {QColor(254, 196, 86), "amber"}, {QColor(190, 173, 137), "pale amber"},
        {QColor(128, 128, 128), "gray"}, {QColor(255, 0, 0), "red"}};
    for (const auto &[colour, name] : names)
        if (colour == c)
            return name;
    // An unlisted colour comes back as its #rrggbb text, which equals none of the expected words
    // and shows in the failure message what the lamp really had.
    return c.name();
}

} // namespace

// Qt Test runs the private slots as tests, feeds each one from the slot with the same name plus
// _data where there is one, and calls init() and cleanup() around every test and every data row.
// No lamp, count or sound therefore carries over from one row to the next.
class tst_Display : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stateCases_data();
    void stateCases();
    void lampsTellTheirState();
    void soundsOfOneCycle_data();
    void soundsOfOneCycle();
    void optionsCountFromTheNextReport();
    void txTimeOfATransmission();
    void startedInArmedTx();
    void timeoutSoundsOnceAtItsDelay();
    void timeoutAtFirstReportWithNoDelay();
    void timeoutEnabledMidTransmission();
    void linkFailureMidTransmission();
    void disarmedTxCountsNothing();

private:
    void tick(const QByteArray &waiting = QByteArray());
    // A clean TX period: start-up's own period ended, then the first armed TX report.
    void beginTransmission();
    // One second of transmission as the window lives it: both timers tick, then the ten
    // reports of that second arrive (one is enough to show it).
    void secondOfTx(int seconds = 1);
    QStringList outputColours() const;

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<ScriptedPort> m_port;
    // Lives as long as the test object while the programs come and go, so init() has to empty it.
    RecordingSound m_sound;
    // Is handed raw pointers to m_port and m_sound, so it must be destroyed before either of them.
    // Its place after them in the class gives that order even without cleanup().
    std::unique_ptr<MonitorProgram> m_program;
    // This pointer and m_core borrow from m_program and are valid only between init() and
    // cleanup().
    TMain_Form *m_form = nullptr;
    StationCore *m_core = nullptr;
};

// Builds a fresh program for each test and fixes the options the tests start from: sequence tones
// on, timeout tone off, delay index 0. That index means 30 seconds, as the timeout tests show by
// staying silent at 29 and sounding at 30; index -1 means no delay.
void tst_Display::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_port = std::make_unique<ScriptedPort>();
    m_sound.played.clear();
    m_program = std::make_unique<MonitorProgram>(m_port.get(), &m_sound);
    m_form = &m_program->window();
    m_core = &m_program->core();
    // With the poll timer stopped, reports are read only when tick() calls the handler, so the
    // number of polls is exactly what the test asks for.
    m_core->Timer1.stop();
    m_core->SetSequenceTones(true);
    m_core->SetTimeoutTone(false);
    m_core->SetTimeoutDelay(0);
}

// Takes things down in the reverse order of init(): the borrowed pointers first, then the program,
// and only then the port it was reading from.
void tst_Display::cleanup()
{
    m_form = nullptr;
    m_core = nullptr;
    m_program.reset();
    m_port.reset();
    m_boxes.reset();
    m_station.reset();
}

// Runs one poll with the given bytes on the line. The default empty array is a poll without an
// answer; kMissesToFail of those in a row make the link count as failed.
void tst_Display::tick(const QByteArray &waiting)
{
    m_port->waiting = waiting;
    m_core->Timer1_Process();
}

void tst_Display::beginTransmission()
{
    // The timeout count already runs from start-up, but without the TX time. An armed RX report
    // closes that period, so the armed TX report that follows starts both timers from zero.
    tick(kArmedRx);
    tick(kArmedTx);
}

void tst_Display::secondOfTx(int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        // The handlers are called directly, so the test itself must respect a stopped timer.
        // Without this check the TX time would advance in startedInArmedTx(), where it has to stay
        // at 00:00.
        if (m_core->TX_Timer.isActive())
            m_core->TX_Timer_OnTimer();
        if (m_core->Timeout_Timer.isActive())
            m_core->Timeout_Timer_Expire();
        // The report comes after both handlers, so checks made after the call see a report that
        // arrived with the new second already counted.
        tick(kArmedTx);
    }
}

QStringList tst_Display::outputColours() const
{
    QStringList colours;
    for (TShape *lamp : m_form->outputLamps())
        colours << colourName(lamp->brushColor());
    return colours;
}

// Each row is one report and the window it must leave behind. The arguments of report() are the
// status digit, six output digits for OUT-1 to OUT-6, and the tone digit, where 8 asks for the
// long tone. An output digit of 2 shows green, 4 amber and 8 a red fault. An empty panel1 or
// panel2 means that the panel must keep its earlier text.
void tst_Display::stateCases_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("sequenceTones");
    QTest::addColumn<QString>("ptt");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("sounds");
    QTest::addColumn<bool>("badDigitBox");

    const QStringList allGray(6, "gray");
    QTest::newRow("0: disarmed RX, pale pair")
        << report("0", "124124") << true << "pale green"
        << "DISARMED"
        << "RX"
        << QStringList{"gray", "pale green", "pale amber", "gray", "pale green", "pale amber"}
        << QStringList{} << false;
    // C is binary 1100: bits 0 and 1 are clear, so it reads the same as 0. The tone digit 8 stays
    // silent because the box is disarmed.
    QTest::newRow("C: disarmed RX, bits 2 and 3 ignored")
        << report("C", "222222", "8") << true << "pale green"
        << "DISARMED"
        << "RX" << QStringList(6, "pale green") << QStringList{} << false;
    QTest::newRow("1: armed RX with long tone")
        << report("1", "124124", "8") << true << "green"
        << "ARMED"
        << "RX" << QStringList{"gray", "green", "amber", "gray", "green", "amber"}
        << QStringList{"T1_Long.wav"} << false;
    QTest::newRow("2: disarmed TX, long tone silent")
        << report("2", "444444", "8") << true << "pale amber"
        << "DISARMED"
        << "TX" << QStringList(6, "pale amber") << QStringList{} << false;
    QTest::newRow("3: armed TX with long tone, TX time from start-up")
        << report("3", "444444", "F") << true << "amber"
        << "ARMED"
        << "TX  00:00" << QStringList(6, "amber") << QStringList{"T6_Long.wav"} << false;
    QTest::newRow("7: armed TX, bit 2 ignored")
        << report("7", "244444") << true << "amber"
        << "ARMED"
        << "TX  00:00" << QStringList{"green", "amber", "amber", "amber", "amber", "amber"}
        << QStringList{} << false;
    // The sequence tone option silences the fault alarm as well as the long tone, but it does not
    // touch the lamp.
    QTest::newRow("tones off: long tone and fault silent, lamp still red")
        << report("1", "820000", "8") << false << "green"
        << "ARMED"
        << "RX" << QStringList{"red", "green", "gray", "gray", "gray", "gray"} << QStringList{}
        << false;
    // The alarm does not depend on arming: status 0 is disarmed, yet the 8s at OUT-2 and OUT-5
    // each start it once.
    QTest::newRow("two faults: two alarms in one cycle")
        << report("0", "083080") << true << "pale green"
        << "DISARMED"
        << "RX" << QStringList{"gray", "red", "gray", "gray", "red", "gray"}
        << QStringList{"Alm.wav", "Alm.wav"} << false;
    // Output digits are compared as whole values, not bit by bit: 3 contains the bit of 2, and F
    // those of 2, 4 and 8, yet neither lights a lamp.
    QTest::newRow("no indication digits keep the lamps gray")
        << report("1", "03579F") << true << "green"
        << "ARMED"
        << "RX" << allGray << QStringList{} << false;
    // In armed RX the tone digit is read before the panels are written, so a bad one leaves both
    // texts as they were and the output lamps unpainted.
    QTest::newRow("armed RX, bad tone digit: only the status lamp")
        << report("1", "444444", "G") << true << "green"
        << ""
        << "" << allGray << QStringList{} << true;
    // In armed TX the tone digit is read later, after the status lamp and both panels are set.
    // Only the output lamps are skipped.
    QTest::newRow("armed TX, bad tone digit: its first three steps")
        << report("3", "444444", "x") << true << "amber"
        << "ARMED"
        << "TX  00:00" << allGray << QStringList{} << true;
    QTest::newRow("disarmed, bad tone digit never looked at")
        << report("0", "444444", "#") << true << "pale green"
        << "DISARMED"
        << "RX" << QStringList(6, "pale amber") << QStringList{} << false;
    // Output digits are handled from left to right and the first bad one ends the cycle. The three
    // 8s behind the X therefore give neither red lamps nor alarms.
    QTest::newRow("bad digit at OUT-3: OUT-1 and OUT-2 only")
        << report("1", "42X888") << true << "green"
        << "ARMED"
        << "RX" << QStringList{"amber", "green", "gray", "gray", "gray", "gray"} << QStringList{}
        << true;
}

void tst_Display::stateCases()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, sequenceTones);
    m_core->SetSequenceTones(sequenceTones);
    // The texts are taken before the tick because rows with an empty expectation are compared with
    // them.
    const QString panel1Before = m_form->panelText(1);
    const QString panel2Before = m_form->panelText(2);
    tick(status);

    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QTEST(colourName(m_form->PTT_LED->brushColor()), "ptt");
    QCOMPARE(m_form->panelText(1), panel1.isEmpty() ? panel1Before : panel1);
    QCOMPARE(m_form->panelText(2), panel2.isEmpty() ? panel2Before : panel2);
    QTEST(outputColours(), "outputs");
    QTEST(m_sound.played, "sounds");
    QTEST(!m_boxes->boxes.isEmpty(), "badDigitBox");
}

// The accessible descriptions must say in words what the colours say. In 124800 the digits 1, 2, 4
// and 8 give off, open, closed and fault for OUT-1 to OUT-4.
void tst_Display::lampsTellTheirState()
{
    tick(report("1", "124800"));
    QCOMPARE(m_form->PTT_LED->accessibleDescription(), QStringLiteral("PTT: RX, armed"));
    const QStringList expected{"OUT-1: off", "OUT-2: open, armed", "OUT-3: closed, armed",
                               "OUT-4: feedback fault"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(m_form->outputLamps()[std::size_t(i)]->accessibleDescription(), expected[i]);
    // OUT-5 gets the digit 0 in both reports. That is no indication at all, so its description
    // must survive the second report unchanged.
    const QString untouched = m_form->O5_LED->accessibleDescription();

    tick(report("2", "004000"));
    QCOMPARE(m_form->PTT_LED->accessibleDescription(), QStringLiteral("PTT: TX, disarmed"));
    QCOMPARE(m_form->O3_LED->accessibleDescription(), QStringLiteral("OUT-3: closed, disarmed"));
    QCOMPARE(m_form->O5_LED->accessibleDescription(), untouched);

    for (int miss = 0; miss < kMissesToFail; ++miss)
        tick();
    QCOMPARE(m_form->PTT_LED->accessibleDescription(), QStringLiteral("PTT: link failed"));
    for (TShape *lamp : m_form->outputLamps()) {
        QCOMPARE(colourName(lamp->brushColor()), QStringLiteral("gray"));
        QVERIFY2(lamp->accessibleDescription().endsWith(": link failed"),
                 qPrintable(lamp->accessibleDescription()));
    }

    // Back after the failure with no output indications: the lamps stay gray.
    tick(report("1", "000000"));
    QCOMPARE(colourName(m_form->PTT_LED->brushColor()), QStringLiteral("green"));
    QCOMPARE(outputColours(), QStringList(6, "gray"));
    QCOMPARE(m_form->panelText(1), QStringLiteral("ARMED"));
}

// Timeout tone and fault alarm play the same file, so the number of Alm.wav entries tells them
// apart: with two faults there are three when the timeout is due and two when it is not.
void tst_Display::soundsOfOneCycle_data()
{
    QTest::addColumn<bool>("sequenceTones");
    QTest::addColumn<bool>("timeoutTone");
    QTest::addColumn<int>("delayIndex");
    QTest::addColumn<QStringList>("sounds");
    // Armed TX with the long-tone flag and faults at OUT-1 and OUT-6.
    QTest::newRow("long tone, timeout tone, then the faults")
        << true << true << -1 << QStringList{"T6_Long.wav", "Alm.wav", "Alm.wav", "Alm.wav"};
    // The faults at OUT-1 and OUT-6 are muted together with the long tone, so the one alarm left
    // belongs to the timeout, which has its own option.
    QTest::newRow("sequence tones off: the timeout tone alone")
        << false << true << -1 << QStringList{"Alm.wav"};
    QTest::newRow("timeout not yet due")
        << true << true << 0 << QStringList{"T6_Long.wav", "Alm.wav", "Alm.wav"};
    QTest::newRow("everything off") << false << false << -1 << QStringList{};
}

void tst_Display::soundsOfOneCycle()
{
    QFETCH(bool, sequenceTones);
    QFETCH(bool, timeoutTone);
    QFETCH(int, delayIndex);
    m_core->SetSequenceTones(sequenceTones);
    m_core->SetTimeoutTone(timeoutTone);
    m_core->SetTimeoutDelay(delayIndex);
    tick(report("3", "844448", "8"));
    QTEST(m_sound.played, "sounds");
}

void tst_Display::optionsCountFromTheNextReport()
{
    // A fault the box keeps reporting restarts the alarm at every report.
    tick(report("1", "800000"));
    tick(report("1", "800000"));
    QCOMPARE(m_sound.played, (QStringList{"Alm.wav", "Alm.wav"}));
    // trigger() flips a checkable action. Checking it first makes the result "off" whatever state
    // the menu item had before.
    m_form->Sound1->setChecked(true);
    m_form->Sound1->trigger(); // Enable Sequence Tones: now off
    QVERIFY(!m_core->config().Sequence_Tones);
    tick(report("1", "800000"));
    // Still the two sounds from before, while the lamp stays red: the option mutes the fault but
    // does not hide it.
    QCOMPARE(m_sound.played.size(), 2);
    QCOMPARE(colourName(m_form->O1_LED->brushColor()), QStringLiteral("red"));
}

void tst_Display::txTimeOfATransmission()
{
    beginTransmission();
    QVERIFY(m_core->TX_Timer.isActive());
    QVERIFY(m_core->Timeout_Timer.isActive());
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  00:00"));
    secondOfTx(65);
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  01:05"));

    // Any other report ends the period; the next one starts from 00:00.
    tick(kArmedRx);
    QVERIFY(!m_core->TX_Timer.isActive());
    QVERIFY(!m_core->Timeout_Timer.isActive());
    QCOMPARE(m_form->panelText(2), QStringLiteral("RX"));
    // The seconds are kept apart from the minutes and wrap at 60, so 65 seconds leave 5 here. The
    // end of the period stops the timer without clearing them; the next start does that.
    QCOMPARE(m_core->tx().txSeconds, 5);
    tick(kArmedTx);
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  00:00"));
    // 6000 seconds must read 100:00: the minutes neither turn into hours nor wrap after two
    // digits.
    secondOfTx(100 * 60);
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  100:00"));
}

// When the first report is already armed TX, no armed RX has closed the start-up period, so
// TX_Timer is never started. The panel stays at 00:00 while the timeout count still reaches its 30
// seconds and sounds.
void tst_Display::startedInArmedTx()
{
    // Start-up opened the port and started the timeout count without the TX time.
    QVERIFY(m_core->Timeout_Timer.isActive());
    QVERIFY(!m_core->TX_Timer.isActive());
    m_core->SetTimeoutTone(true);
    tick(kArmedTx);
    QVERIFY(!m_core->TX_Timer.isActive());
    secondOfTx(29);
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  00:00"));
    QVERIFY(m_sound.played.isEmpty());
    secondOfTx(1);
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  00:00"));
}

void tst_Display::timeoutSoundsOnceAtItsDelay()
{
    m_core->SetTimeoutTone(true);
    beginTransmission();
    secondOfTx(29);
    QVERIFY(m_sound.played.isEmpty());
    secondOfTx(1);
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});
    // The count is now far past the limit, but the tone is given once per transmission, so 120
    // further reports add nothing.
    secondOfTx(120);
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});
    // A new transmission may sound again, counted from its own start.
    tick(kArmedRx);
    tick(kArmedTx);
    secondOfTx(29);
    QCOMPARE(m_sound.played.size(), 1);
    secondOfTx(1);
    QCOMPARE(m_sound.played.size(), 2);
}

// Index -1 makes the tone due with zero seconds counted, so it sounds at the armed TX report
// inside beginTransmission() and not again during the next 60 seconds. Sequence tones are off to
// show that they do not govern it.
void tst_Display::timeoutAtFirstReportWithNoDelay()
{
    m_core->SetTimeoutTone(true);
    m_core->SetTimeoutDelay(-1);
    m_core->SetSequenceTones(false);
    beginTransmission();
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});
    secondOfTx(60);
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});
}

// Timeout seconds are counted only while the tone is enabled, and switching it off keeps the
// count. Here 20 seconds count nothing, 20 count, 50 count nothing, then 9 reach 29 in silence and
// one more makes 30.
void tst_Display::timeoutEnabledMidTransmission()
{
    beginTransmission();
    secondOfTx(20);
    QCOMPARE(m_core->tx().timeoutSeconds, 0);
    m_core->SetTimeoutTone(true);
    secondOfTx(20);
    m_core->SetTimeoutTone(false); // frozen at 20
    secondOfTx(50);
    QCOMPARE(m_core->tx().timeoutSeconds, 20);
    m_core->SetTimeoutTone(true);
    secondOfTx(9);
    QVERIFY(m_sound.played.isEmpty());
    secondOfTx(1);
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});
}

// A lost link blanks the panels and stops both timers, but unlike an armed RX report it does not
// end the transmission for the timeout.
void tst_Display::linkFailureMidTransmission()
{
    m_core->SetTimeoutTone(true);
    beginTransmission();
    secondOfTx(40);
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});

    for (int miss = 0; miss < kMissesToFail; ++miss)
        tick();
    QCOMPARE(m_form->panelText(2), QString());
    QCOMPARE(m_form->panelText(1), QString());
    QVERIFY(!m_core->TX_Timer.isActive());
    QVERIFY(!m_core->Timeout_Timer.isActive());

    // The link is back in armed TX: the TX time starts again, the timeout count goes on
    // from where it stood, and the tone already heard stays silent.
    tick(kArmedTx);
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  00:00"));
    QCOMPARE(m_core->tx().timeoutSeconds, 40);
    QVERIFY(m_core->TX_Timer.isActive());
    // The timeout count passes from 40 to 140 here without a second tone, while the TX time,
    // restarted at zero, reads 01:40.
    secondOfTx(100);
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX  01:40"));
    QCOMPARE(m_sound.played, QStringList{"Alm.wav"});

    // An armed RX report does end the period: count and "already sounded" are both reset, so 30
    // seconds later the second tone is heard.
    tick(kArmedRx);
    tick(kArmedTx);
    secondOfTx(30);
    QCOMPARE(m_sound.played.size(), 2);
}

void tst_Display::disarmedTxCountsNothing()
{
    m_core->SetTimeoutTone(true);
    // With no delay an armed TX report would sound at once, so the silence below can only come
    // from being disarmed.
    m_core->SetTimeoutDelay(-1);
    tick(kDisarmedTx);
    QCOMPARE(m_form->panelText(2), QStringLiteral("TX"));
    QCOMPARE(m_form->panelText(1), QStringLiteral("DISARMED"));
    QVERIFY(!m_core->TX_Timer.isActive());
    // The count that start-up set going is stopped by this report as well.
    QVERIFY(!m_core->Timeout_Timer.isActive());
    QVERIFY(m_sound.played.isEmpty());
}

// The Q_OBJECT class is defined in this .cpp, so its generated moc code has to be included here,
// after the definition.
QTEST_MAIN(tst_Display)
#include "tst_display.moc"
