// SPDX-License-Identifier: GPL-3.0-or-later
// The setup window on an X server of its own (Xvfb) while a transfer runs and under its
// result dialog: the pixels on the screen show the result field in the colours it is given,
// not the greyed ones of a disabled window, and no click or key on a control changes
// anything until the dialog is dismissed.

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Success_Popup_Form.h"
#include "colours.h"
#include "main_window.h"
#include "screen_pixels.h"
#include "setup_transfers.h"
#include "virtual_screen.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// What the result field shows on the screen, as the X server has it.
QImage fieldOnScreen()
{
    QLabel *field = Main_Form->Label13;
    return onScreen(field, field->rect());
}

bool fieldBackgroundIs(const QColor &colour)
{
    const QImage image = fieldOnScreen();
    return !image.isNull() && image.pixelColor(1, 1) == colour &&
           image.pixelColor(image.width() - 2, image.height() - 2) == colour;
}

// The text's own colour: of every pixel in the field, the one farthest from the background.
QColor textColour(const QColor &background)
{
    return farthestFrom(fieldOnScreen(), background);
}

// Everything on the transfer page a click or a key could change.
struct PageState
{
    SequencerSettings settings;
    int page;
    QString portText;
    int port;
    bool readShown;
    bool writeShown;
    bool operator==(const PageState &) const = default;
};

PageState pageState()
{
    return {Main_Form->ReadSettingsFromWindow(),
            Main_Form->PageControl1->currentIndex(),
            Main_Form->ComboBox11->currentText(),
            Main_Form->line().Port(),
            Confirm_Read->isVisible(),
            Confirm_Write->isVisible()};
}

// A user trying every control of the page and its tabs.
void tryEveryControl()
{
    QTest::mouseClick(Main_Form->BitBtn4, Qt::LeftButton);
    QTest::mouseClick(Main_Form->BitBtn3, Qt::LeftButton);
    QTabBar *tabs = Main_Form->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::mouseClick(Main_Form->ComboBox11, Qt::LeftButton);
    Main_Form->ComboBox11->setFocus();
    QTest::keyClicks(Main_Form->ComboBox11, QStringLiteral("3"));
    QTest::keyClick(Main_Form->ComboBox11, Qt::Key_Down);
    QTest::keyClick(Main_Form->PageControl1, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(!Main_Form->close());
}

} // namespace

class tst_TransferLook : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void resultFieldKeepsItsColours();
    void controlsTakeNothing();

private:
    std::unique_ptr<SetupTransferBench> m_bench;
};

void tst_TransferLook::init()
{
    // Half the real waits: time enough to look at the window while the write runs.
    m_bench = std::make_unique<SetupTransferBench>(0.5);
    QVERIFY2(m_bench->start(), qPrintable(m_bench->error()));
    // At the top left the centred result dialog leaves the result field in sight.
    Main_Form->move(0, 0);
    Main_Form->PageControl1->setCurrentWidget(Main_Form->TabSheet6);
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
}

void tst_TransferLook::cleanup()
{
    m_bench.reset();
}

void tst_TransferLook::resultFieldKeepsItsColours()
{
    const QPalette palette = Main_Form->Label13->palette();
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor greyed = palette.color(QPalette::Disabled, QPalette::WindowText);
    QVERIFY(colourDistance(text, greyed) > 100);

    QSignalSpy finished(Main_Form, &TMain_Form::transferFinished);
    Main_Form->BitBtn3Click();
    Confirm_Write->Save_YES_butClick();
    QTRY_VERIFY_WITH_TIMEOUT(fieldBackgroundIs(toQColor(clYellow)), 10000);
    QVERIFY(Main_Form->transferRunning());
    QColor shown = textColour(toQColor(clYellow));
    QVERIFY2(colourDistance(shown, text) < 60, qPrintable(shown.name()));

    QVERIFY(finished.wait(30000));
    QVERIFY(Success_Popup->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(fieldBackgroundIs(toQColor(clLime)), 10000);
    shown = textColour(toQColor(clLime));
    QVERIFY2(colourDistance(shown, text) < 60, qPrintable(shown.name()));
    QTest::mouseClick(Success_Popup->Button1, Qt::LeftButton);
}

void tst_TransferLook::controlsTakeNothing()
{
    QSignalSpy finished(Main_Form, &TMain_Form::transferFinished);
    Main_Form->BitBtn3Click();
    Confirm_Write->Save_YES_butClick();
    QVERIFY(Main_Form->transferRunning());
    const PageState before = pageState();
    tryEveryControl();
    QVERIFY(Main_Form->transferRunning());
    QVERIFY(pageState() == before);

    QVERIFY(finished.wait(30000));
    QVERIFY(Success_Popup->isVisible());
    tryEveryControl();
    QVERIFY(pageState() == before);
    QVERIFY(Success_Popup->isVisible());

    // Once the dialog is dismissed the same click is taken.
    QTest::mouseClick(Success_Popup->Button1, Qt::LeftButton);
    QTest::mouseClick(Main_Form->BitBtn3, Qt::LeftButton);
    QVERIFY(Confirm_Write->isVisible());
}

ZENTROVA_TEST_ON_VIRTUAL_SCREEN(tst_TransferLook)

#include "tst_transferlook.moc"
