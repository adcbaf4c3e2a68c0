// SPDX-License-Identifier: GPL-3.0-or-later
// A double-click on a transfer button on an X server of the test's own (Xvfb), clicked by
// the X server's own test input (xdotool): the confirmation opens centred with its YES
// right under the pointer, and the second click of the double-click must not answer it.
// A single click once the dialog has been in sight runs the transfer.

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "event_counter.h"
#include "main_window.h"
#include "setup_transfers.h"
#include "virtual_screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleHints>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// Clicks the left button `count` times at the pointer's place, `gapMs` apart, while the
// event loop runs: the program sees each click as it comes, as with a real mouse.
bool clickOnTheServer(const QPoint &at, int count, int gapMs)
{
    QProcess xdotool;
    QSignalSpy finished(&xdotool, &QProcess::finished);
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
                   QStringLiteral("--delay"), QString::number(gapMs), QStringLiteral("1")});
    if (!xdotool.waitForStarted(10000) || !finished.wait(20000))
        return false;
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

} // namespace

class tst_DoubleClick : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void doubleClickSendsNothing_data();
    void doubleClickSendsNothing();

private:
    std::unique_ptr<SetupTransferBench> m_bench;
};

void tst_DoubleClick::init()
{
    m_bench = std::make_unique<SetupTransferBench>(0.1);
    QVERIFY2(m_bench->start(), qPrintable(m_bench->error()));
    Main_Form->PageControl1->setCurrentWidget(Main_Form->TabSheet6);
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
}

void tst_DoubleClick::cleanup()
{
    m_bench.reset();
}

void tst_DoubleClick::doubleClickSendsNothing_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("Read From Sequencer") << false;
    QTest::newRow("Write to Sequencer") << true;
}

void tst_DoubleClick::doubleClickSendsNothing()
{
    QFETCH(bool, write);
    QPushButton *transferButton = write ? Main_Form->BitBtn3 : Main_Form->BitBtn4;
    QWidget *dialog = write ? static_cast<QWidget *>(Confirm_Write) : Confirm_Read;
    QPushButton *yes = write ? Confirm_Write->Save_YES_but : Confirm_Read->Read_YES_but;
    auto running = [] { return Main_Form->transferRunning(); };

    // Where the dialog will open, and the window moved so its button lies under that YES.
    const QRect placed = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog->size(),
                                             Main_Form->screen()->availableGeometry());
    const QPoint target = placed.topLeft() + yes->geometry().center();
    Main_Form->move(target - transferButton->mapTo(Main_Form, transferButton->rect().center()));
    QTRY_COMPARE(transferButton->mapToGlobal(transferButton->rect().center()), target);

    EventCounter onYes(QEvent::MouseButtonRelease);
    yes->installEventFilter(&onYes);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QVERIFY(clickOnTheServer(target, 2, interval / 3));
    QVERIFY(dialog->isVisible());
    // The second click did reach YES, and was refused there.
    QTRY_COMPARE(onYes.count, 1);
    QVERIFY(dialog->isVisible());
    QVERIFY(!running());
    QTest::qWait(2 * interval);
    QCOMPARE(m_bench->box().received(), QByteArray());

    QVERIFY(clickOnTheServer(target, 1, 0));
    QTRY_VERIFY(!dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 30000);
    checkResultShown(true, QStringLiteral("12"));
}

ZENTROVA_TEST_ON_VIRTUAL_SCREEN(tst_DoubleClick)

#include "tst_doubleclick.moc"
