// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor when its line goes away under it: the emulator's side of the pseudo-terminal
// closes while the monitor polls, as when a USB adapter is pulled. The monitor must keep
// running and show the link failed, let the dead line go and open the same port again by
// itself, quietly, once a box is back behind the link (or at once when the user picks the
// port again in COM Port Selection), without a descriptor more however long the adapter
// stays away. The real window, the real serial component and the emulator, on the
// offscreen platform.

#include "COM_Port_Select.h"
#include "Main_Form_LEDs.h"
#include "combo_box.h"
#include "monitor_program.h"
#include "qccom32.h"
#include "serial_line.h"
#include "shape.h"
#include "test_files.h"
#include "test_station.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QColor kGray(128, 128, 128);
const QColor kGreen(0, 255, 0);
const QString kLinkOk = QStringLiteral("PORT:COM1   LINK:OK");
const QString kLinkFail = QStringLiteral("PORT:COM1   LINK:FAIL");
// Ten misses at 100 ms make a failure; this leaves room for a slow machine.
constexpr int kDeclareMs = 5000;

} // namespace

class tst_MonitorCable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pulledCableShowsLinkFailedAndPollGoesOn();
    void linkReturnsAfterPortIsPickedAgain_data();
    void linkReturnsAfterPortIsPickedAgain();
    void replugBringsTheLinkBackWithNoBox();
    void pickedPortEndsTheQuietTries();
    void hoursOfMissingAdapterLeaveNoDescriptor_data();
    void hoursOfMissingAdapterLeaveNoDescriptor();

private:
    // Waits for the first good report, then closes the box's side of the line.
    void pollThenPullCable();
    void pickPortAgain();
    bool allLampsAre(const QColor &color) const;

    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<MonitorProgram> m_program;
    TMain_Form *m_form = nullptr;
    StationCore *m_core = nullptr;
};

void tst_MonitorCable::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_MonitorCable::init()
{
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    m_program = std::make_unique<MonitorProgram>();
    m_form = &m_program->window();
    m_core = &m_program->core();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
}

void tst_MonitorCable::cleanup()
{
    m_form = nullptr;
    m_core = nullptr;
    m_program.reset();
    m_station.reset();
    m_boxes.reset();
}

bool tst_MonitorCable::allLampsAre(const QColor &color) const
{
    if (m_form->PTT_LED->brushColor() != color)
        return false;
    for (const TShape *lamp : m_form->outputLamps())
        if (lamp->brushColor() != color)
            return false;
    return true;
}

void tst_MonitorCable::pollThenPullCable()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_core->linkUp(), kDeclareMs);
    QCOMPARE(m_form->panelText(0), kLinkOk);
    QVERIFY(allLampsAre(kGreen)); // the box reports armed, receiving, every output open
    m_station->box().stop();
}

void tst_MonitorCable::pickPortAgain()
{
    m_form->COM_Port1Click();
    QVERIFY(COM_Port_Sel->isVisible());
    QCOMPARE(COM_Port_Sel->COMPort_ComboBox->ItemIndex(), 0);
    COM_Port_Sel->COM_Port_Sel_OK_ButtClick();
    QVERIFY(!COM_Port_Sel->isVisible());
    QVERIFY(m_form->isEnabled());
}

void tst_MonitorCable::pulledCableShowsLinkFailedAndPollGoesOn()
{
    pollThenPullCable();

    QTRY_COMPARE_WITH_TIMEOUT(m_form->panelText(0), kLinkFail, kDeclareMs);
    QVERIFY(!m_core->linkUp());
    QVERIFY(allLampsAre(kGray));
    QCOMPARE(m_form->panelText(1), QString());
    QCOMPARE(m_form->panelText(2), QString());
    // A lost link is shown in the status bar alone: no box for it.
    QCOMPARE(m_boxes->boxes.size(), 0);

    // Still running: the poll goes on counting misses on the dead line.
    QVERIFY(m_core->Timer1.isActive());
    QVERIFY(m_form->isVisible() && m_form->isEnabled());
    const int missesBefore = m_core->missCount();
    QTRY_VERIFY_WITH_TIMEOUT(m_core->missCount() != missesBefore, kDeclareMs);
}

void tst_MonitorCable::linkReturnsAfterPortIsPickedAgain_data()
{
    QTest::addColumn<bool>("pickWhileGone");
    QTest::newRow("box back, then the port picked") << false;
    QTest::newRow("port picked while the box is gone, then again") << true;
}

void tst_MonitorCable::linkReturnsAfterPortIsPickedAgain()
{
    QFETCH(bool, pickWhileGone);
    pollThenPullCable();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->panelText(0), kLinkFail, kDeclareMs);

    if (pickWhileGone) {
        // The device is gone, so opening fails with the component's warning; Abort gives up.
        m_boxes->answers = {MessageBoxes::WarningAnswer::Abort};
        pickPortAgain();
        const auto warnings = m_boxes->boxesOf(RecordingMessageBoxes::Kind::WarningAbortRetry);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().text.startsWith(QLatin1String("Error opening COM1")),
                 qPrintable(warnings.first().text));
        QVERIFY(!m_core->line().Opened());
        QCOMPARE(m_form->panelText(0), kLinkFail);
    }

    QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    const qsizetype boxesBefore = m_boxes->boxes.size();
    pickPortAgain();
    QVERIFY(m_core->line().Opened());
    QCOMPARE(m_boxes->boxes.size(), boxesBefore);

    QTRY_VERIFY_WITH_TIMEOUT(m_core->linkUp(), kDeclareMs);
    QCOMPARE(m_form->panelText(0), kLinkOk);
    QTRY_VERIFY_WITH_TIMEOUT(allLampsAre(kGreen), kDeclareMs);
}

namespace {

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::System)
        .size();
}

} // namespace

void tst_MonitorCable::replugBringsTheLinkBackWithNoBox()
{
    pollThenPullCable();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->panelText(0), kLinkFail, kDeclareMs);
    // The dead descriptor is let go; the port stays closed while nothing is there.
    QTRY_VERIFY_WITH_TIMEOUT(!m_core->line().Opened(), kDeclareMs);
    // A few quiet tries at an empty link.
    QSignalSpy tries(&m_core->Reopen_Timer, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(tries.size() >= 2, 10000);
    QVERIFY(!m_core->line().Opened());

    // A new box behind the same COM1 link, as a replugged adapter under its by-id name.
    QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    QTRY_VERIFY_WITH_TIMEOUT(m_core->linkUp(), 10000);
    QCOMPARE(m_form->panelText(0), kLinkOk);
    QTRY_VERIFY_WITH_TIMEOUT(allLampsAre(kGreen), kDeclareMs);
    QVERIFY(m_station->box().received().startsWith("M\r\n"));
    QVERIFY(!m_core->Reopen_Timer.isActive());
    QCOMPARE(m_boxes->boxes.size(), 0);

    // The log tells the story once: the line gone, the link failed, the link back.
    QVERIFY(m_core->eventLog().waitForIdle(10000));
    QStringList story;
    for (const QByteArray &line : readFile(m_core->eventLog().path()).split('\n')) {
        const std::optional<MonitorEvent> event = ParseEventLine(line);
        if (event && (event->kind == MonitorEvent::Kind::LinkOk ||
                      event->kind == MonitorEvent::Kind::LinkFail ||
                      event->kind == MonitorEvent::Kind::PortError))
            story << EventKeyword(event->kind);
    }
    QCOMPARE(story, (QStringList{"link_ok", "port_error", "link_fail", "link_ok"}));
}

// The user's pick takes over from the quiet tries: after its warning is given up on, the new
// port stays closed even when its box appears, until the user picks a port again.
void tst_MonitorCable::pickedPortEndsTheQuietTries()
{
    pollThenPullCable();
    QTRY_VERIFY_WITH_TIMEOUT(!m_core->line().Opened(), kDeclareMs);
    QVERIFY(m_core->Reopen_Timer.isActive());

    m_boxes->answers = {MessageBoxes::WarningAnswer::Abort};
    m_form->COM_Port1Click();
    QVERIFY(COM_Port_Sel->isVisible());
    COM_Port_Sel->COMPort_ComboBox->setItemIndex(1);
    COM_Port_Sel->COM_Port_Sel_OK_ButtClick();
    QCOMPARE(m_boxes->boxesOf(RecordingMessageBoxes::Kind::WarningAbortRetry).size(), 1);
    QCOMPARE(m_core->line().Port(), 2);
    QVERIFY(!m_core->line().Opened());

    QVERIFY2(m_station->startBox(2, true), qPrintable(m_station->error()));
    // Twenty-five ticks of the poll on the same thread: more than two rounds of the quiet
    // tries, had they gone on.
    QSignalSpy ticks(&m_core->Timer1, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 25, 20000);
    QVERIFY(!m_core->line().Opened());
    QCOMPARE(m_station->box().received(), QByteArray());
    QCOMPARE(m_form->panelText(0), QStringLiteral("PORT:COM2   LINK:FAIL"));
    QCOMPARE(m_boxes->boxes.size(), 1);
}

void tst_MonitorCable::hoursOfMissingAdapterLeaveNoDescriptor_data()
{
    QTest::addColumn<QString>("absence"); // what COM1 is while the adapter is away
    QTest::newRow("link to a device that is not there") << "dangling";
    QTest::newRow("device held by another program") << "held";
    QTest::newRow("entry that is no terminal") << "file";
}

// Three hours of tries, once a second, on a sped-up clock: every failed try gives back the
// descriptor it may have opened, and none shows a box.
void tst_MonitorCable::hoursOfMissingAdapterLeaveNoDescriptor()
{
    QFETCH(QString, absence);
    pollThenPullCable();
    QTRY_VERIFY_WITH_TIMEOUT(!m_core->line().Opened(), kDeclareMs);
    QVERIFY(m_core->Reopen_Timer.isActive());

    TQCCom32 holder;
    if (absence == QLatin1String("held")) {
        QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
        QVERIFY(holder.Open());
    } else if (absence == QLatin1String("file")) {
        QFile::remove(m_station->portPath(1));
        QFile file(m_station->portPath(1));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const qsizetype before = openDescriptors();
    for (int second = 0; second < 3 * 3600; ++second)
        m_core->Reopen_Timer_OnTimer();
    QCOMPARE(openDescriptors(), before);
    QVERIFY(!m_core->line().Opened());
    QVERIFY(m_core->Reopen_Timer.isActive());
    QCOMPARE(m_boxes->boxes.size(), 0);

    // The adapter back: the next try takes it.
    if (absence == QLatin1String("held")) {
        holder.Close();
    } else {
        QFile::remove(m_station->portPath(1));
        QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_core->linkUp(), 10000);
    QCOMPARE(m_boxes->boxes.size(), 0);
}

QTEST_MAIN(tst_MonitorCable)
#include "tst_monitorcable.moc"
