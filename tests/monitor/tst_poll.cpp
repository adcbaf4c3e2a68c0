// SPDX-License-Identifier: GPL-3.0-or-later
// The poll cycle tick by tick, against a scripted line: each test sets what is waiting
// before a tick, runs exactly that tick, and reads back what the tick did to the line,
// the status bar, the lamps and the poll state.

#include "Main_Form_LEDs.h"
#include "message_boxes.h"
#include "monitor_program.h"
#include "scripted_port.h"
#include "shape.h"
#include "status_reports.h"
#include "test_station.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

namespace {

// Drives the poll step by calling Timer1_Process directly and checks the port log it leaves, such
// as "purge poll" for a miss or "receive poll" for a report taken. init and cleanup give each test
// and each data row a fresh station and message recorder. The test then calls makeForm before its
// first tick, because the port, form and core pointers are null until then. Near the end, two
// tests drop the recorder to get real dialogs, and one of them also lets the real timer run.
const QColor kGray(128, 128, 128);
// Shown from start-up on, before any report has come, so this text does not imply that linkUp() is
// true.
const QString kLinkOk = QStringLiteral("PORT:COM1   LINK:OK");
const QString kLinkFail = QStringLiteral("PORT:COM1   LINK:FAIL");

} // namespace

class tst_Poll : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupSendsNothingFirstTickPolls();
    void miss_data();
    void miss();
    void elevenBytesNotAReport_data();
    void elevenBytesNotAReport();
    void tenthMissDeclaresFailure();
    void recoveryAfterDeclaration();
    void badDigit_data();
    void badDigit();
    void oneBadDigitBoxAtATime();
    void ticksGoOnUnderBadDigitBox();
    void closedPort();

private:
    void makeForm(bool openSucceeds = true);
    // Runs one tick with `waiting` on the line; returns the calls it made.
    QString tick(const QByteArray &waiting = QByteArray());
    int grayOutputLamps() const;

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    // Borrowed from m_ownedPort; null until makeForm has run.
    ScriptedPort *m_port = nullptr;
    // Declared before m_program, which holds a plain pointer to the port, so that the port is
    // destroyed after it.
    std::unique_ptr<ScriptedPort> m_ownedPort;
    std::unique_ptr<MonitorProgram> m_program;
    // This and m_core point into m_program and are valid only as long as it lives.
    TMain_Form *m_form = nullptr;
    StationCore *m_core = nullptr;
};

void tst_Poll::init()
{
    m_station = std::make_unique<TestStation>();
    // A failure here makes Qt Test skip the test function, so no test runs on an invalid station.
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    m_boxes = std::make_unique<RecordingMessageBoxes>();
}

void tst_Poll::cleanup()
{
    // Taken down in reverse order of creation: borrowed pointers first, then the program, then the
    // port it was given. Resetting m_boxes is harmless where a test has already dropped it.
    m_form = nullptr;
    m_core = nullptr;
    m_program.reset();
    m_ownedPort.reset();
    m_port = nullptr;
    m_boxes.reset();
    m_station.reset();
}

void tst_Poll::makeForm(bool openSucceeds)
{
    m_ownedPort = std::make_unique<ScriptedPort>();
    m_port = m_ownedPort.get();
    // Must be set before the program is built, since its constructor already opens the port.
    m_port->openSucceeds = openSucceeds;
    m_program = std::make_unique<MonitorProgram>(m_port);
    m_form = &m_program->window();
    m_core = &m_program->core();
    // The test is the clock from here on.
    m_core->Timer1.stop();
}

QString tst_Poll::tick(const QByteArray &waiting)
{
    // Replaces whatever an earlier tick left waiting. Clearing the log as well keeps the start-up
    // calls out of the first result.
    m_port->waiting = waiting;
    m_port->log.clear();
    m_core->Timer1_Process();
    // A tick that does nothing on the line gives an empty string.
    return m_port->log.join(QLatin1Char(' '));
}

int tst_Poll::grayOutputLamps() const
{
    int gray = 0;
    for (TShape *lamp : m_form->outputLamps())
        gray += lamp->brushColor() == kGray;
    return gray;
}

void tst_Poll::startupSendsNothingFirstTickPolls()
{
    makeForm();
    // Building the program opens and purges the port but sends no poll; the first one comes from a
    // tick.
    QCOMPARE(m_port->log.join(QLatin1Char(' ')), QStringLiteral("open purge"));
    QCOMPARE(m_form->panelText(0), kLinkOk);
    QVERIFY(m_core->Timeout_Timer.isActive());

    QCOMPARE(tick(), QStringLiteral("purge poll"));
    // An empty line counts as a miss even on the very first tick, though the panel still says OK.
    QCOMPARE(m_core->missCount(), 1);
    QVERIFY(!m_core->linkUp());

    QCOMPARE(tick(report("1", "222222", "0")), QStringLiteral("receive poll"));
    // A good report sets the count from 1 back to 0 rather than lowering it by one.
    QCOMPARE(m_core->missCount(), 0);
    QVERIFY(m_core->linkUp());
    QCOMPARE(m_form->panelText(0), kLinkOk);
    QCOMPARE(m_form->PTT_LED->brushColor(), QColor(0, 255, 0));
    QCOMPARE(grayOutputLamps(), 0);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_Poll::miss_data()
{
    QTest::addColumn<QByteArray>("waiting");

    const QByteArray valid = report("1", "222222", "0");
    QTest::newRow("nothing waiting") << QByteArray();
    // A report is exactly 11 bytes. The rows give 0, 6, 10, 12 and 22, and each must be a miss,
    // even where a whole report stands at the front.
    QTest::newRow("split report: first half only") << valid.left(6);
    QTest::newRow("ten bytes") << valid.left(10);
    QTest::newRow("12 bytes though the first 11 are a report") << valid + "M";
    QTest::newRow("two reports") << valid + valid;
}

void tst_Poll::miss()
{
    QFETCH(QByteArray, waiting);
    makeForm();
    // One good report first, so that the checks below can show a single miss leaves the link, the
    // panel and the lamp as they were.
    tick(report("0", "111111", "0"));
    QVERIFY(m_core->linkUp());
    const QColor ptt = m_form->PTT_LED->brushColor();

    QCOMPARE(tick(waiting), QStringLiteral("purge poll"));
    QCOMPARE(m_core->missCount(), 1);
    QVERIFY(m_core->linkUp());
    QCOMPARE(m_form->panelText(0), kLinkOk);
    QCOMPARE(m_form->PTT_LED->brushColor(), ptt);
    // The purge throws the odd bytes away, so a late second half cannot be joined to them.
    QVERIFY(m_port->waiting.isEmpty());
}

void tst_Poll::elevenBytesNotAReport_data()
{
    QTest::addColumn<QByteArray>("waiting");

    // Each row has the right length, so it gets past the byte count and fails on its content.
    QTest::newRow("begins with lower-case m") << QByteArray("m122222200\n");
    QTest::newRow("no line feed at 11") << QByteArray("M1222222000");
    // Built by size, because a string literal would end at its first NUL and give an empty array.
    QTest::newRow("eleven NUL bytes") << QByteArray(11, '\0');
}

void tst_Poll::elevenBytesNotAReport()
{
    QFETCH(QByteArray, waiting);
    makeForm();
    // Three misses beforehand tell the outcomes apart: a dropped report leaves 3, a miss would
    // give 4 and a good report 0.
    for (int i = 0; i < 3; ++i)
        tick();
    QCOMPARE(m_core->missCount(), 3);

    // Dropped: nothing shown, nothing sent, and neither a miss nor a report.
    QCOMPARE(tick(waiting), QStringLiteral("receive"));
    QCOMPARE(m_core->missCount(), 3);
    QVERIFY(!m_core->linkUp());
    QCOMPARE(m_form->PTT_LED->brushColor(), kGray);

    // The dropped tick sent no poll, so polling resumes only here, and the count goes on from 3.
    QCOMPARE(tick(), QStringLiteral("purge poll"));
    QCOMPARE(m_core->missCount(), 4);
}

void tst_Poll::tenthMissDeclaresFailure()
{
    makeForm();
    tick(report("3", "248248", "0"));
    QVERIFY(m_core->linkUp());
    QVERIFY(m_core->Timeout_Timer.isActive());

    for (int i = 1; i <= 9; ++i) {
        QCOMPARE(tick(), QStringLiteral("purge poll"));
        QCOMPARE(m_form->panelText(0), kLinkOk);
    }
    QCOMPARE(m_core->missCount(), 9);

    // The tenth miss in a row polls twice, and the count starts again from 0.
    QCOMPARE(tick(), QStringLiteral("purge poll poll"));
    QCOMPARE(m_form->panelText(0), kLinkFail);
    QCOMPARE(m_form->panelText(1), QString());
    QCOMPARE(m_form->panelText(2), QString());
    QCOMPARE(m_core->missCount(), 0);
    QVERIFY(!m_core->linkUp());
    QVERIFY(!m_core->Timeout_Timer.isActive());
    QVERIFY(!m_core->TX_Timer.isActive());
    QCOMPARE(m_form->PTT_LED->brushColor(), kGray);
    QCOMPARE(grayOutputLamps(), kOutputCount);

    // A lamp painted after the first declaration shows whether a later one grays again.
    const QColor marker(1, 2, 3);
    m_form->PTT_LED->setBrushColor(marker);
    // Text put back by hand, so that the second declaration can be seen clearing the panel again.
    m_form->setPanelText(1, QStringLiteral("stale"));
    for (int i = 1; i <= 9; ++i) {
        QCOMPARE(tick(), QStringLiteral("purge poll"));
        QCOMPARE(m_core->missCount(), i);
    }
    QCOMPARE(tick(), QStringLiteral("purge poll poll"));
    QCOMPARE(m_form->panelText(0), kLinkFail);
    QCOMPARE(m_form->panelText(1), QString());
    // Later declarations rewrite the status bar but leave the lamps alone; graying happened only
    // on the first.
    QCOMPARE(m_form->PTT_LED->brushColor(), marker);
}

void tst_Poll::recoveryAfterDeclaration()
{
    makeForm();
    tick(report("1", "222222", "0"));
    for (int i = 0; i < 10; ++i)
        tick();
    QCOMPARE(m_form->panelText(0), kLinkFail);

    // The box answered both polls of the declaring tick.
    const QByteArray allZero = report("1", "000000", "0");
    // Two answers make 22 bytes, which is no report, so the tick purges both and counts a miss.
    // Its single poll then brings one answer that fits.
    QCOMPARE(tick(allZero + allZero), QStringLiteral("purge poll"));
    QCOMPARE(m_core->missCount(), 1);
    QCOMPARE(m_form->panelText(0), kLinkFail);

    QCOMPARE(tick(allZero), QStringLiteral("receive poll"));
    QCOMPARE(m_form->panelText(0), kLinkOk);
    QVERIFY(m_core->linkUp());
    QCOMPARE(m_core->missCount(), 0);
    QCOMPARE(m_form->PTT_LED->brushColor(), QColor(0, 255, 0));
    QCOMPARE(grayOutputLamps(), kOutputCount); // digit 0 gives no indication
}

void tst_Poll::badDigit_data()
{
    QTest::addColumn<QByteArray>("waiting");
    // The digits are used in the order state, tone, OUT-1 to OUT-6, and the first bad one stops
    // the rest. That is why a bad tone digit leaves the PTT lamp applied but no output lamp.
    QTest::addColumn<QString>("box"); // empty: the report is applied whole
    QTest::addColumn<bool>("pttApplied");
    QTest::addColumn<int>("lampsApplied");

    const QString none;
    QTest::newRow("bad state digit")
        << report("X", "222222", "0") << "'$X' is not a valid integer value." << false << 0;
    QTest::newRow("bad tone digit in armed RX")
        << report("1", "222222", "Z") << "'$Z' is not a valid integer value." << true << 0;
    QTest::newRow("bad tone digit in armed TX")
        << report("3", "222222", "z") << "'$z' is not a valid integer value." << true << 0;
    QTest::newRow("bad tone digit in disarmed RX is never used")
        << report("0", "222222", "Z") << none << true << 6;
    QTest::newRow("bad OUT-1") << report("1", " 22222", "0") << "'$ ' is not a valid integer value."
                               << true << 0;
    // OUT-1 and OUT-2 are painted before the x is reached, hence 2 lamps.
    QTest::newRow("bad OUT-3 keeps OUT-1 and OUT-2")
        << report("1", "22x222", "0") << "'$x' is not a valid integer value." << true << 2;
    QTest::newRow("bad OUT-6") << report("0", "22222Q", "0") << "'$Q' is not a valid integer value."
                               << true << 5;
    QTest::newRow("position 10 is not examined")
        << report("1", "222222", "0", '#') << none << true << 6;
}

void tst_Poll::badDigit()
{
    QFETCH(QByteArray, waiting);
    QFETCH(QString, box);
    QFETCH(bool, pttApplied);
    QFETCH(int, lampsApplied);

    makeForm();
    for (int i = 0; i < 3; ++i)
        tick();
    QCOMPARE(m_core->missCount(), 3);

    // A bad digit ends the tick before its poll, so the log holds "receive" alone.
    QCOMPARE(tick(waiting),
             box.isEmpty() ? QStringLiteral("receive poll") : QStringLiteral("receive"));
    QCOMPARE(m_form->panelText(0), kLinkOk);
    // Even a report with a bad digit resets the count, here from 3 to 0.
    QCOMPARE(m_core->missCount(), 0);
    QCOMPARE(m_form->PTT_LED->brushColor() != kGray, pttApplied);
    QCOMPARE(kOutputCount - grayOutputLamps(), lampsApplied);
    // The count alone does not say which lamps were painted; they must be the first ones, in
    // output order.
    for (int i = 0; i < lampsApplied; ++i)
        QVERIFY(m_form->outputLamps()[std::size_t(i)]->brushColor() != kGray);

    if (box.isEmpty()) {
        QVERIFY(m_boxes->boxes.isEmpty());
    } else {
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].kind, RecordingMessageBoxes::Kind::StopNoWait);
        QCOMPARE(m_boxes->boxes[0].title, kMonitorTitle);
        QCOMPARE(m_boxes->boxes[0].text, box);
    }
    // The report was taken off the line, so the next tick is a miss that polls again.
    QCOMPARE(tick(), QStringLiteral("purge poll"));
    QCOMPARE(m_core->missCount(), 1);
}

void tst_Poll::oneBadDigitBoxAtATime()
{
    // The real dialogs: the rule that a stream of bad reports never piles box on box is
    // theirs, so it is their boxes that are counted.
    m_boxes.reset();
    makeForm();
    const auto shownBoxes = [] {
        QList<QMessageBox *> shown;
        // Hidden top-level widgets are listed as well, so only visible boxes count.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                shown << box;
        return shown;
    };

    QCOMPARE(tick(report("1", "2G2222", "0")), QStringLiteral("receive"));
    QCOMPARE(shownBoxes().size(), 1);
    // Turns null once the box is deleted, which is how its end is noticed below.
    const QPointer<QMessageBox> first = shownBoxes().first();
    QCOMPARE(first->text(), QStringLiteral("'$G' is not a valid integer value."));
    tick();
    QCOMPARE(tick(report("1", "2H2222", "0")), QStringLiteral("receive"));
    // Same box, same text: the message for H is dropped, neither queued nor written over the
    // first.
    QCOMPARE(shownBoxes(), QList<QMessageBox *>{first.data()});
    QCOMPARE(first->text(), QStringLiteral("'$G' is not a valid integer value."));
    // The guard itself refuses while the box is up.
    QVERIFY(!messageBoxes().stopNoWait(kMonitorTitle, QStringLiteral("a second box")));
    QCOMPARE(shownBoxes().size(), 1);

    // Once the user has dismissed it, the next bad digit has a box of its own.
    first->close();
    // The box is deleted some time after closing, so the event loop has to run before the next
    // report is tried.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(tick(report("1", "2J2222", "0")), QStringLiteral("receive"));
    const QList<QMessageBox *> second = shownBoxes();
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first()->text(), QStringLiteral("'$J' is not a valid integer value."));
    second.first()->close();
}

void tst_Poll::ticksGoOnUnderBadDigitBox()
{
    // The real dialogs this time: the box must not hold up the timer.
    m_boxes.reset();
    makeForm();
    // The port gives this answer to each poll, so bad reports keep coming without tick().
    m_port->answer = report("1", "2G2222", "0");
    m_core->Timer1.start();

    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("'$G' is not a valid integer value."));
    QCOMPARE(box->windowTitle(), kMonitorTitle);
    QCOMPARE(box->icon(), QMessageBox::Critical);

    // Every second tick polls again and gets another bad report, box or no box.
    const int polls = m_port->polls;
    // Five more polls while the box is open show that its modality does not block the timer.
    QTRY_VERIFY(m_port->polls >= polls + 5);
    int shown = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        shown += qobject_cast<QMessageBox *>(w) && w->isVisible();
    QCOMPARE(shown, 1);
    // Stopped before the box closes, since a further bad report could open a new one.
    m_core->Timer1.stop();
    box->close();
}

void tst_Poll::closedPort()
{
    makeForm(false);
    // A failed open is not followed by a purge.
    QCOMPARE(m_port->log.join(QLatin1Char(' ')), QStringLiteral("open"));
    QVERIFY(!m_core->Timeout_Timer.isActive());

    for (int i = 1; i <= 9; ++i) {
        // Ticks on a closed port touch nothing on the line but still count as misses, so failure
        // shows on the tenth.
        QCOMPARE(tick(), QString());
        QCOMPARE(m_form->panelText(0), kLinkOk);
    }
    QCOMPARE(tick(), QString());
    QCOMPARE(m_form->panelText(0), kLinkFail);
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(tick(), QString());
    // Blanked after tick 19, so the text seen after tick 20 must come from the second declaration.
    m_form->setPanelText(0, QString());
    QCOMPARE(tick(), QString());
    QCOMPARE(m_form->panelText(0), kLinkFail);
}

QTEST_MAIN(tst_Poll)
#include "tst_poll.moc"
