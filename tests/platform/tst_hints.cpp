// SPDX-License-Identifier: GPL-3.0-or-later
#include "hints.h"

#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

// The switch, the pauses and the tooltip belong to the whole application, so the tests share them.
// Each test gets new controls from init(), and cleanup() switches the hints off again.
class tst_Hints : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onAndOff_data();
    void onAndOff();
    void switchingOffClosesTheBox();
    void frameCarriesItsFreeSpace();
    void textShownAsWritten();
    void timings();
    void hidesByItself();
    void shortPauseBetweenControls();

private:
    // Asks `widget` for its hint the way the application does when the pointer rests on it.
    void rest(QWidget *widget);

    std::unique_ptr<QWidget> m_window;
    QFrame *m_frame = nullptr;
    QLabel *m_inFrame = nullptr;
    QLabel *m_hinted = nullptr;
    QLabel *m_other = nullptr;
    QLabel *m_plain = nullptr;
};

void tst_Hints::initTestCase()
{
    Hints::installHints();
}

void tst_Hints::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 200);
    m_frame = new QFrame(m_window.get());
    m_frame->setGeometry(0, 0, 200, 200);
    m_inFrame = new QLabel(QStringLiteral("picture"), m_frame);
    m_inFrame->setGeometry(10, 10, 100, 20);
    m_hinted = new QLabel(QStringLiteral("hinted"), m_window.get());
    m_hinted->setGeometry(210, 10, 80, 20);
    m_other = new QLabel(QStringLiteral("other"), m_window.get());
    m_other->setGeometry(210, 60, 80, 20);
    // Has no hint, and neither has the window around it, so nothing can be shown for it. The label
    // in the frame also has none of its own, but its parent has one.
    m_plain = new QLabel(QStringLiteral("plain"), m_window.get());
    m_plain->setGeometry(210, 110, 80, 20);
    Hints::setHint(m_frame, QStringLiteral("frame help"));
    Hints::setHint(m_hinted, QStringLiteral("label help"));
    Hints::setHint(m_other, QStringLiteral("other help"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_Hints::cleanup()
{
    // Switched off first, then waited for, because the box doesn't vanish at once; a box left over
    // would be seen by the next test.
    Hints::setEnabled(false);
    QTRY_VERIFY(!QToolTip::isVisible());
    m_window.reset();
}

void tst_Hints::rest(QWidget *widget)
{
    const QPoint local = widget->rect().center();
    QTest::mouseMove(widget, local);
    // The event is sent directly, so the test doesn't wait for the wake-up pause, and it has been
    // handled when sendEvent() returns: callers can look at the tooltip right away.
    QHelpEvent event(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &event);
}

void tst_Hints::onAndOff_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("shown"); // empty: no hint box
    QTest::newRow("off") << false << QString();
    QTest::newRow("on") << true << QStringLiteral("label help");
}

void tst_Hints::onAndOff()
{
    QFETCH(bool, on);
    QFETCH(QString, shown);
    Hints::setEnabled(on);
    QCOMPARE(Hints::enabled(), on);
    rest(m_hinted);
    QCOMPARE(QToolTip::isVisible(), !shown.isEmpty());
    if (!shown.isEmpty())
        QVERIFY(QToolTip::text().contains(shown));

    // A control with no text shows nothing either way.
    QToolTip::hideText();
    // Hiding is delayed. Without the wait, the old box could be taken for one that the next
    // control brought up.
    QTRY_VERIFY(!QToolTip::isVisible());
    rest(m_plain);
    QVERIFY(!QToolTip::isVisible());
}

void tst_Hints::switchingOffClosesTheBox()
{
    Hints::setEnabled(true);
    rest(m_hinted);
    QVERIFY(QToolTip::isVisible());
    Hints::setEnabled(false);
    // The box has to go without any move of the pointer; the second rest then shows that no new
    // one comes.
    QTRY_VERIFY(!QToolTip::isVisible());
    rest(m_hinted);
    QVERIFY(!QToolTip::isVisible());
}

void tst_Hints::frameCarriesItsFreeSpace()
{
    // A control without a text of its own inside a frame shows the frame's text.
    Hints::setEnabled(true);
    rest(m_inFrame);
    QVERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QStringLiteral("frame help")));
}

void tst_Hints::textShownAsWritten()
{
    // Help texts are not markup, and their runs of blanks stay.
    Hints::setHint(m_hinted, QStringLiteral("sound and  a <b>red</b> LED"));
    Hints::setEnabled(true);
    rest(m_hinted);
    QVERIFY(QToolTip::isVisible());
    // The tooltip's text is read as HTML and turned back into plain text. It matches only if the
    // tags were escaped and both blanks between "and" and "a" were kept.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), QStringLiteral("sound and  a <b>red</b> LED"));
}

void tst_Hints::timings()
{
    QCOMPARE(Hints::wakeUpPause(), 500);
    QCOMPARE(Hints::shortPause(), 50);
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);

    // A new pause must reach controls that already have a hint, here from the default to 12000 and
    // then 20000 ms, as well as the one below that gets its hint afterwards.
    Hints::setHidePause(12000);
    QCOMPARE(Hints::hidePause(), 12000);
    QCOMPARE(m_hinted->toolTipDuration(), 12000);
    Hints::setHidePause(20000);
    QCOMPARE(m_frame->toolTipDuration(), 20000);
    auto *late = new QLabel(m_window.get());
    Hints::setHint(late, QStringLiteral("late"));
    QCOMPARE(late->toolTipDuration(), 20000);
    QCOMPARE(Hints::hint(late), QStringLiteral("late"));
}

void tst_Hints::hidesByItself()
{
    // Short enough to see the box go by itself; the ten seconds below are only the limit for a
    // slow machine.
    Hints::setHidePause(300);
    Hints::setEnabled(true);
    rest(m_hinted);
    QVERIFY(QToolTip::isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 10000);
    // The pause outlives the test, so the long one is put back for those that follow.
    Hints::setHidePause(20000);
}

void tst_Hints::shortPauseBetweenControls()
{
    // Moving on from one hinted control to the next shows the next one's text after the
    // short pause, not at once.
    Hints::setEnabled(true);
    rest(m_hinted);
    QVERIFY(QToolTip::text().contains(QStringLiteral("label help")));
    // The check after this must come at once: the old text is still there only because the 50 ms
    // of the short pause have not run out and no events are processed in between.
    rest(m_other);
    QVERIFY(QToolTip::text().contains(QStringLiteral("label help")));
    QTRY_VERIFY(QToolTip::text().contains(QStringLiteral("other help")));
}

QTEST_MAIN(tst_Hints)
#include "tst_hints.moc"
