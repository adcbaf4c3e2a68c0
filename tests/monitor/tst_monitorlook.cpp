// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's window on an X server of its own (Xvfb) under each of its dialogs: the pixels
// on the screen show the status bar, the labels and the menu titles in their own colours, not
// the greyed ones of a disabled window, while a real click or key on the window changes nothing
// until the dialog is left.

#include "About_Form.h"
#include "Banner_Edit.h"
#include "COM_Port_Select.h"
#include "Main_Form_LEDs.h"
#include "Timeout_Tone_Form.h"
#include "monitor_program.h"
#include "poll_cycle.h"
#include "screen_pixels.h"
#include "serial_line.h"
#include "test_station.h"
#include "virtual_screen.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <memory>

namespace {

// The text's own colour, against the background the widget is drawn on.
QColor textColour(QWidget *widget, const QRect &part)
{
    return farthestFrom(onScreen(widget, part),
                        widget->palette().color(QPalette::Active, widget->backgroundRole()));
}

QColor textColour(QLabel *label)
{
    return textColour(label, label->contentsRect());
}

QColor menuTitleColour()
{
    QMenuBar *bar = Main_Form->menuBar();
    return textColour(bar, bar->actionGeometry(bar->actions().first()).adjusted(2, 2, -2, -2));
}

QLabel *firstPanel()
{
    const QList<QLabel *> panels =
        Main_Form->StatusBar1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    return panels.isEmpty() ? nullptr : panels.first();
}

QList<QDialog *> allDialogs()
{
    return {Banner_Form, COM_Port_Sel, Timeout_Form, Form_About};
}

} // namespace

class tst_MonitorLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void looksAndDeafnessUnderDialog_data();
    void looksAndDeafnessUnderDialog();

private:
    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<MonitorProgram> m_program;
};

void tst_MonitorLook::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_MonitorLook::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    m_program = std::make_unique<MonitorProgram>();
    // At the top left the dialogs, centred on the screen, leave the status bar in sight.
    Main_Form->move(0, 0);
    Main_Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
    Main_Form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == Main_Form, 10000);
}

void tst_MonitorLook::cleanup()
{
    m_program.reset();
    m_station.reset();
}

void tst_MonitorLook::looksAndDeafnessUnderDialog_data()
{
    QTest::addColumn<int>("which"); // index into allDialogs()
    QTest::newRow("Banner Edit") << 0;
    QTest::newRow("COM Port") << 1;
    QTest::newRow("Timeout Tone") << 2;
    QTest::newRow("About") << 3;
}

void tst_MonitorLook::looksAndDeafnessUnderDialog()
{
    QFETCH(int, which);
    QLabel *panel = firstPanel();
    QVERIFY(panel);
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), QStringLiteral("PORT:COM1   LINK:OK"), 10000);
    QLabel *label = Main_Form->Label7;
    const QColor panelText = panel->palette().color(QPalette::Active, QPalette::WindowText);
    const QColor labelText = label->palette().color(QPalette::Active, QPalette::WindowText);
    QTRY_VERIFY_WITH_TIMEOUT(colourDistance(textColour(panel), panelText) < 60, 10000);
    QVERIFY(colourDistance(textColour(label), labelText) < 60);
    const QColor titleText = menuTitleColour();
    // A disabled window's menu titles are told from the real ones at a glance (its status
    // bar and labels have their colours set for every state).
    Main_Form->setEnabled(false);
    Main_Form->repaint();
    QVERIFY2(colourDistance(menuTitleColour(), titleText) > 100,
             qPrintable(menuTitleColour().name()));
    Main_Form->setEnabled(true);
    Main_Form->repaint();

    QDialog *shown = allDialogs().at(which);
    const QList<QAction *> items{Main_Form->Banner1, Main_Form->COM_Port1, Main_Form->TimeoutTone1,
                                 Main_Form->About1};
    items.at(which)->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == shown, 10000);
    QVERIFY(!Main_Form->takesInput());
    QVERIFY2(
        !shown->frameGeometry().intersects(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size())),
        "the dialog leaves the status bar in sight");

    // Drawn again while the dialog is up, the window looks as before.
    Main_Form->repaint();
    QVERIFY2(colourDistance(textColour(panel), panelText) < 60,
             qPrintable(textColour(panel).name()));
    QVERIFY2(colourDistance(textColour(label), labelText) < 60,
             qPrintable(textColour(label).name()));
    QVERIFY2(colourDistance(menuTitleColour(), titleText) < 60,
             qPrintable(menuTitleColour().name()));

    // A real click on the menu bar's first title and a menu key open nothing.
    const MonitorConfig before = m_program->core().config();
    QMenuBar *bar = Main_Form->menuBar();
    const QRect title = bar->actionGeometry(bar->actions().first());
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    QTest::keyClick(Main_Form, Qt::Key_E, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(!bar->activeAction());
    QCOMPARE(m_program->core().config(), before);
    QVERIFY(!Main_Form->Sound1->isChecked());
    QVERIFY(Main_Form->isVisible());
    for (QDialog *other : allDialogs())
        QCOMPARE(other->isVisible(), other == shown);

    // Once the dialog is left, the same click opens the menu.
    shown->close();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == Main_Form, 10000);
    QVERIFY(Main_Form->takesInput());
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), 10000);
    QApplication::activePopupWidget()->close();
}

ZENTROVA_TEST_ON_VIRTUAL_SCREEN(tst_MonitorLook)

#include "tst_monitorlook.moc"
