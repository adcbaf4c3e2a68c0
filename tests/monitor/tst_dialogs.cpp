// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's menu dialogs on a real main window, offscreen, with the emulator on a real
// pseudo-terminal behind the port.

#include "About_Form.h"
#include "Banner_Edit.h"
#include "COM_Port_Select.h"
#include "Main_Form_LEDs.h"
#include "Timeout_Tone_Form.h"
#include "combo_box.h"
#include "hints.h"
#include "link_adapter_dialog.h"
#include "menu_icon.h"
#include "monitor_program.h"
#include "options_file.h"
#include "poll_cycle.h"
#include "serial_line.h"
#include "test_files.h"
#include "test_station.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <memory>

namespace {

// Names a dialog as plain data, so a table row can carry it before the window exists. dialog() and
// menuItem() turn the value into the live form and its menu action, and leave() into its buttons,
// so a new value needs a case in all three switches.
enum class Dialog
{
    Banner,
    Port,
    Timeout,
    About
};

// How the user leaves a dialog.
enum class Leave
{
    // Not every way out fits every dialog. In leave(), Timeout Tone uses its one button for both
    // OK and Cancel, and About has no button at all, so its rows must keep to the close box and
    // Escape.
    OkButton,
    EnterKey,
    CancelButton,
    CloseBox,
    EscapeKey
};

// Finding these bytes in the emulator's received() is how the tests below tell that the program's
// open line really reaches the box.
const QByteArray kPoll = QByteArrayLiteral("M\r\n");

// Builds the text of an options file, each line ended by CR LF. The port is the third line and the
// banner the fourth, so optionsText(3, "X") gives 40, 60, 3, X, False, False, 5. The banner goes
// in as it is; a line break inside it would shift the lines after it.
QByteArray optionsText(int port, const QByteArray &banner = "Default Banner Text")
{
    return "40\r\n60\r\n" + QByteArray::number(port) + "\r\n" + banner +
           "\r\nFalse\r\nFalse\r\n5\r\n";
}

} // namespace

// Lets addColumn and QFETCH carry the two enums inside a QVariant. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Dialog)
Q_DECLARE_METATYPE(Leave)

class tst_Dialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once for the whole run, but init() and cleanup() around every
    // row of every test, so each row gets a station, a program and a message recorder of its own.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without that ending.
    // The pairing is by name alone, so both must be renamed together.
    void looks_data();
    void looks();
    void placement_data();
    void placement();

    void banner_data();
    void banner();
    void bannerOfAnyLengthIsCutAtBothEdges();

    void timeoutTone_data();
    void timeoutTone();
    void delayList();

    void comPort_data();
    void comPort();
    void comPortRetryAfterWarning();
    void comPortSaysWhatThePortIs();

    void about_data();
    void about();
    void iconIsTheDesktopIcon_data();
    void iconIsTheDesktopIcon();

    void mainWindowDeafWhileDialogUp_data();
    void mainWindowDeafWhileDialogUp();

    void hintsToggleForThisRunOnly();
    void optionsCarryToNextRun();
    void choicesHandedBackWithoutAWindow();

private:
    // Starts the monitor as the program does: main window first, then the four dialogs.
    void startMonitor();
    void stopMonitor();
    QDialog *dialog(Dialog which) const;
    QAction *menuItem(Dialog which) const;
    // Picks the dialog's menu item and waits until the dialog is on the screen.
    bool openDialog(Dialog which);
    void leave(Dialog which, Leave how);
    bool givenBack(QDialog *dialog) const;
    void chooseItem(TComboBox *list, int index);

    // The program works on ports that belong to the station, so it must be gone before the station
    // is. cleanup() resets the three by hand in that order instead of leaving it to the order of
    // the members.
    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<MonitorProgram> m_program;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
};

// Holds what belongs to the process and not to one run of the monitor, since startMonitor() is
// called many times in the same process.
void tst_Dialogs::initTestCase()
{
    // Dialogs and main windows come and go all through the run. With Qt's default, closing the
    // last visible one would ask the application to quit between two tests.
    QApplication::setQuitOnLastWindowClosed(false);
    Hints::installHints();
}

void tst_Dialogs::init()
{
    // Made before any program starts, so a warning raised during startup, as when the port in the
    // options file cannot be opened, is recorded too and answered without a user.
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_station = std::make_unique<TestStation>();
    // When init() fails, Qt Test does not run the test function, so no test has to check the
    // station again.
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
}

void tst_Dialogs::cleanup()
{
    // The program goes first, while its port and the emulator behind it still exist. This also
    // runs after a failed check and after tests that never started the monitor, where resetting
    // the empty pointer does nothing.
    stopMonitor();
    m_station.reset();
    m_boxes.reset();
}

// A test that needs certain options must write Dulcavel.cfg before calling this, because the
// program takes its options from the file as it starts. The emulator should be started first as
// well, so that the port can be opened.
void tst_Dialogs::startMonitor()
{
    m_program = std::make_unique<MonitorProgram>();
    // Waiting for the main window to become active gives every test the same starting point, the
    // one givenBack() later expects to see again.
    QVERIFY(QTest::qWaitForWindowActive(Main_Form));
}

void tst_Dialogs::stopMonitor()
{
    m_program.reset();
}

// Looks the form up at the moment of the call. The forms are made anew with each MonitorProgram,
// so a pointer obtained here must not be kept across stopMonitor().
QDialog *tst_Dialogs::dialog(Dialog which) const
{
    switch (which) {
    case Dialog::Banner:
        return Banner_Form;
    case Dialog::Port:
        return COM_Port_Sel;
    case Dialog::Timeout:
        return Timeout_Form;
    case Dialog::About:
        return Form_About;
    }
    // Every enumerator returns from inside the switch, so this is only reached by a value outside
    // the enum. Leaving out a default case lets the compiler warn when a new enumerator is not
    // handled.
    return nullptr;
}

QAction *tst_Dialogs::menuItem(Dialog which) const
{
    switch (which) {
    case Dialog::Banner:
        return Main_Form->Banner1;
    case Dialog::Port:
        return Main_Form->COM_Port1;
    case Dialog::Timeout:
        return Main_Form->TimeoutTone1;
    case Dialog::About:
        return Main_Form->About1;
    }
    return nullptr;
}

bool tst_Dialogs::openDialog(Dialog which)
{
    // trigger() runs the menu item's slot before it returns, and the wait below is only reached if
    // that slot returns with the dialog still up. A dialog run in a nested exec() loop would
    // therefore block every test that uses this helper.
    menuItem(which)->trigger();
    return QTest::qWaitForWindowExposed(dialog(which));
}

// Works in two steps: the first switch finds the buttons and the widget that gets the keys for
// this dialog, the second performs the chosen way out on them. Nothing here waits, so a caller can
// still look at the state right after the dialog was left, before any event comes in.
void tst_Dialogs::leave(Dialog which, Leave how)
{
    QDialog *shown = dialog(which);
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    // Keys go to the dialog itself unless a case below names a control.
    QWidget *typingIn = shown;
    switch (which) {
    case Dialog::Banner:
        ok = Banner_Form->Banner_OK_Butt;
        cancel = Banner_Form->Banner_Cancel_Butt;
        // The user's cursor is in the text box, so Enter and Escape are sent there and have to
        // find their way from it to the dialog's buttons.
        typingIn = Banner_Form->Edit1;
        break;
    case Dialog::Port:
        ok = COM_Port_Sel->COM_Port_Sel_OK_Butt;
        cancel = COM_Port_Sel->Button2;
        // This button has the focus when the dialog opens, which comPort() checks, so it is where
        // a key pressed at once would arrive.
        typingIn = COM_Port_Sel->COM_Port_Sel_OK_Butt;
        break;
    case Dialog::Timeout:
        ok = Timeout_Form->Button1;
        // Timeout Tone has nothing to cancel, as each change is in force when made. The single
        // button serves both ways, so rows using either one press the same control.
        cancel = Timeout_Form->Button1;
        break;
    case Dialog::About:
        break;
    }
    switch (how) {
    case Leave::OkButton:
        QTest::mouseClick(ok, Qt::LeftButton);
        break;
    case Leave::EnterKey:
        QTest::keyClick(typingIn, Qt::Key_Return);
        break;
    case Leave::CancelButton:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    case Leave::CloseBox:
        // What the window system's close button sends.
        shown->close();
        break;
    case Leave::EscapeKey:
        QTest::keyClick(typingIn, Qt::Key_Escape);
        break;
    }
}

bool tst_Dialogs::givenBack(QDialog *dialog) const
{
    // The first two conditions must hold already when this is called. Only the activation is
    // waited for, because the window system hands the focus back some time after the dialog has
    // closed. Should either of the first two fail, the result is false at once, without a wait.
    return !dialog->isVisible() && Main_Form->takesInput() &&
           QTest::qWaitFor([] { return QApplication::activeWindow() == Main_Form; });
}

void tst_Dialogs::chooseItem(TComboBox *list, int index)
{
    // As the user does it with the keyboard, so the list reports a change of its own.
    QTest::keyClick(list, Qt::Key_Home);
    // Home goes to item 0 and each Down moves one further, so index 3 takes Home and three Downs.
    // The list passes through the items in between and may report each of them, so callers should
    // look at the last report and not count them.
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    // Fails when the keys had no effect, for example because the list is disabled or shorter than
    // the index.
    QCOMPARE(list->ItemIndex(), index);
}

void tst_Dialogs::looks_data()
{
    QTest::addColumn<Dialog>("which");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<QString>("hint");

    QTest::newRow("Banner Edit, sizeable")
        << Dialog::Banner << "Banner Edit" << QSize(322, 67) << false
        << "BANNER: Enter any identification or informational text to be displayed on the "
           "tool's banner.";
    QTest::newRow("COM Port Selection, fixed")
        << Dialog::Port << "COM Port Selection" << QSize(300, 67) << true
        << "COM PORT SELECTION: Enter the COM port to which the TR Sequencer is connected "
           "to. Range is COM1 to COM4.";
    QTest::newRow("Timeout Tone, fixed")
        << Dialog::Timeout << "Timeout Tone..." << QSize(319, 121) << true
        << "TIMEOUT TONE: When in Tx mode, produces a tone after the specified Delay is "
           "elapsed. To enable the tone, put a checkmark and select the delay.";
    // The empty string means that the dialog must carry no hint of its own.
    QTest::newRow("About, fixed, no hint")
        << Dialog::About << "About..." << QSize(321, 203) << true << QString();
}

void tst_Dialogs::looks()
{
    QFETCH(Dialog, which);
    QFETCH(QString, caption);
    QFETCH(QSize, client);
    QFETCH(bool, fixedSize);
    QFETCH(QString, hint);

    QVERIFY(m_station->startBox(1));
    startMonitor();
    QDialog *shown = dialog(which);
    QVERIFY2(!shown->isVisible(), "every dialog is made hidden");
    QVERIFY(openDialog(which));

    QCOMPARE(shown->windowTitle(), caption);
    // The transient parent is what makes a window manager keep the dialog above the main window.
    // Window handles exist only once the native windows have been made, so this has to come after
    // openDialog().
    QCOMPARE(shown->windowHandle()->transientParent(), Main_Form->windowHandle());
    // size() leaves out the window frame, so it can be compared with the client size in the table
    // on any platform.
    QCOMPARE(shown->size(), client);
    // A fixed dialog has equal minimum and maximum sizes. For the sizeable one the row holds
    // false, so the two sizes must then differ.
    QCOMPARE(shown->minimumSize() == shown->maximumSize(), fixedSize);
    QCOMPARE(Hints::hint(shown), hint);
    QCOMPARE(shown->font().family(), QStringLiteral("Liberation Sans"));
    // pixelSize() gives -1 for a font set in points, so this also checks that the size was given
    // in pixels and does not grow with the screen's resolution.
    QCOMPARE(shown->font().pixelSize(), 11);
}

void tst_Dialogs::placement_data()
{
    QTest::addColumn<Dialog>("which");
    QTest::newRow("Banner Edit") << Dialog::Banner;
    QTest::newRow("COM Port Selection") << Dialog::Port;
    QTest::newRow("Timeout Tone") << Dialog::Timeout;
    QTest::newRow("About") << Dialog::About;
}

// Checks two rules in one go: a dialog is centred the first time it is shown, and from then on
// comes back where the user left it.
void tst_Dialogs::placement()
{
    QFETCH(Dialog, which);
    QVERIFY(m_station->startBox(1));
    startMonitor();
    QDialog *shown = dialog(which);

    QVERIFY(openDialog(which));
    const QPoint screenCentre = shown->screen()->availableGeometry().center();
    const QPoint offCentre = shown->frameGeometry().center() - screenCentre;
    // QRect::center() works in whole pixels, so the centre can be one pixel out on each axis, and
    // two axes add up to a distance of 2.
    QVERIFY2(offCentre.manhattanLength() <= 2, "first showing is centred on the screen");

    // A quarter of the way to the centre, so (400, 300) gives (100, 75). That is far enough away
    // that a dialog centred again on its second showing would be noticed.
    const QPoint leftAt = screenCentre / 4;
    shown->move(leftAt);
    leave(which, Leave::CloseBox);
    QVERIFY(givenBack(shown));

    QVERIFY(openDialog(which));
    QCOMPARE(shown->pos(), leftAt);
}

void tst_Dialogs::banner_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Leave>("how");
    QTest::addColumn<QString>("banner");

    // Must be the same text that banner() writes into the options file, since the rows that leave
    // without OK expect to find it unchanged.
    const QString before = QStringLiteral("Net control <i>W1AW</i>");
    QTest::newRow("OK takes markup characters as text")
        << "<b>CQ</b> &amp; 73" << Leave::OkButton << "<b>CQ</b> &amp; 73";
    QTest::newRow("Enter presses OK, blanks at both ends kept")
        << "  Field Day  " << Leave::EnterKey << "  Field Day  ";
    // A null QString and an empty one compare equal, so QString() serves both as nothing typed and
    // as the empty banner expected afterwards.
    QTest::newRow("OK with the text cleared gives an empty banner")
        << QString() << Leave::OkButton << QString();
    QTest::newRow("Cancel keeps the banner") << "discarded" << Leave::CancelButton << before;
    QTest::newRow("close box keeps the banner") << "discarded" << Leave::CloseBox << before;
    QTest::newRow("Escape keeps the banner") << "discarded" << Leave::EscapeKey << before;
}

void tst_Dialogs::banner()
{
    QFETCH(QString, typed);
    QFETCH(Leave, how);
    QFETCH(QString, banner);

    QVERIFY(m_station->startBox(1));
    QVERIFY(writeFile(QStringLiteral("Dulcavel.cfg"), optionsText(1, "Net control <i>W1AW</i>")));
    startMonitor();

    QVERIFY(openDialog(Dialog::Banner));
    QVERIFY(!Main_Form->takesInput());
    QCOMPARE(Banner_Form->Edit1->text(), QStringLiteral("Net control <i>W1AW</i>"));

    // Replaces the text by keys, as a user would. The Backspace is needed for the row with nothing
    // to type, where keyClicks() sends no key and the selected text would stay.
    QTest::keyClick(Banner_Form->Edit1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Banner_Form->Edit1, Qt::Key_Backspace);
    QTest::keyClicks(Banner_Form->Edit1, typed);
    QCOMPARE(Banner_Form->Edit1->text(), typed);
    leave(Dialog::Banner, how);

    QVERIFY(givenBack(Banner_Form));
    QCOMPARE(m_program->core().config().Banner_Text, banner);
    QCOMPARE(Main_Form->Label8->text(), banner);
    // With QLabel's automatic format a banner such as "<b>CQ</b>" would be drawn as bold CQ.
    // text() returns the same string either way, so the format has to be checked by itself.
    QCOMPARE(Main_Form->Label8->textFormat(), Qt::PlainText);

    // A reopened dialog shows the banner in force, never what was discarded.
    QVERIFY(openDialog(Dialog::Banner));
    QCOMPARE(Banner_Form->Edit1->text(), banner);
}

void tst_Dialogs::bannerOfAnyLengthIsCutAtBothEdges()
{
    QVERIFY(m_station->startBox(1));
    startMonitor();
    // Taken before the long banner is set, to show later that the label did not grow to fit it.
    const QSize labelSize = Main_Form->Label8->size();

    QVERIFY(openDialog(Dialog::Banner));
    // Longer than any line edit takes by default, too.
    const QString wide(40000, QLatin1Char('W'));
    Banner_Form->Edit1->setText(wide);
    leave(Dialog::Banner, Leave::OkButton);
    QVERIFY(givenBack(Banner_Form));
    // QLineEdit holds 32767 characters unless told otherwise, so with that limit left in place the
    // 40000 typed here would come back shortened and fail.
    QCOMPARE(m_program->core().config().Banner_Text, wide);

    QCOMPARE(Main_Form->Label8->size(), labelSize);
    const QImage drawn = Main_Form->Label8->grab().toImage();
    // Looks down one column for a pixel of the blue text: strong blue with weak red and green.
    // Pure blue passes, while white and grey fail because their three parts are alike. The bounds
    // come from the image itself, so a scaled display does no harm.
    auto inkInColumn = [&drawn](int x) {
        for (int y = 0; y < drawn.height(); ++y) {
            const QColor c = drawn.pixelColor(x, y);
            if (c.blue() > 128 && c.red() < 128 && c.green() < 128)
                return true;
        }
        return false;
    };
    QVERIFY2(inkInColumn(0), "the text runs off the left edge");
    // Ink in both the first and the last column means the text overflows on both sides. Text that
    // was shrunk, or shortened to fit with a margin, would leave at least one of them empty.
    QVERIFY2(inkInColumn(drawn.width() - 1), "the text runs off the right edge");
}

void tst_Dialogs::timeoutTone_data()
{
    QTest::addColumn<bool>("toneBefore");
    QTest::addColumn<int>("delayBefore");
    // Steps, in order: "box" clicks the check box, a number picks that delay from the list.
    QTest::addColumn<QStringList>("steps");
    // The list index expected on the screen, with -1 for no item. It differs from the delay column
    // when the stored index is not in the list.
    QTest::addColumn<int>("shownDelay");
    QTest::addColumn<bool>("tone");
    QTest::addColumn<int>("delay");

    QTest::newRow("opening and closing changes nothing")
        << true << 3 << QStringList() << 3 << true << 3;
    QTest::newRow("no delay chosen shows no item")
        << false << -1 << QStringList() << -1 << false << -1;
    // The list has indexes 0 to 19, so 25 cannot be shown. The stored value must nevertheless
    // survive opening and closing the dialog.
    QTest::newRow("delay outside the list shows no item and is kept")
        << true << 25 << QStringList() << -1 << true << 25;
    QTest::newRow("checking enables the list at once")
        << false << 5 << QStringList{"box"} << 5 << true << 5;
    QTest::newRow("unchecking keeps the delay for the next check")
        << true << 7 << QStringList{"box", "box"} << 7 << true << 7;
    QTest::newRow("unchecked stays unchecked with the delay kept")
        << true << 7 << QStringList{"box"} << 7 << false << 7;
    // Index 19 is the last item, (19 + 1) * 30 seconds or 10.0 minutes, so this row also covers
    // the end of the list.
    QTest::newRow("a pick is in force at once")
        << true << 0 << QStringList{"19"} << 19 << true << 19;
    QTest::newRow("box checked with no delay ever chosen")
        << false << -1 << QStringList{"box"} << -1 << true << -1;
}

void tst_Dialogs::timeoutTone()
{
    QFETCH(bool, toneBefore);
    QFETCH(int, delayBefore);
    QFETCH(QStringList, steps);
    QFETCH(int, shownDelay);
    QFETCH(bool, tone);
    QFETCH(int, delay);

    QVERIFY(m_station->startBox(1));
    startMonitor();
    // The options are set before the dialog opens, because it loads its controls from them when
    // shown. Going through the core also reaches values that the dialog cannot produce, such as
    // 25.
    m_program->core().SetTimeoutTone(toneBefore);
    m_program->core().SetTimeoutDelay(delayBefore);
    TTimeout_Form *form = Timeout_Form;

    QVERIFY(openDialog(Dialog::Timeout));
    QCOMPARE(form->Timeout_CheckBox->isChecked(), toneBefore);
    QCOMPARE(form->Timeout_ComboBox->isEnabled(), toneBefore);
    // Showing the options is not a change: the index in force stays, even one off the list.
    QCOMPARE(m_program->core().config().Timeout_Delay_Index, delayBefore);

    for (const QString &step : steps) {
        if (step == QLatin1String("box")) {
            QTest::mouseClick(form->Timeout_CheckBox, Qt::LeftButton);
            // Each change is in force the moment it is made; there is no cancel.
            QCOMPARE(m_program->core().config().Timeout_Tone, form->Timeout_CheckBox->isChecked());
        } else {
            // The list takes keys only while the box is checked, so a row may have a number only
            // at a point where its earlier steps leave the box checked.
            chooseItem(form->Timeout_ComboBox, step.toInt());
            QCOMPARE(m_program->core().config().Timeout_Delay_Index, step.toInt());
        }
        // The rule kept after every step: the list can be used exactly while the box is checked.
        QCOMPARE(form->Timeout_ComboBox->isEnabled(), form->Timeout_CheckBox->isChecked());
    }
    QCOMPARE(form->Timeout_ComboBox->ItemIndex(), shownDelay);

    leave(Dialog::Timeout, Leave::OkButton);
    QVERIFY(givenBack(form));
    QCOMPARE(m_program->core().config().Timeout_Tone, tone);
    QCOMPARE(m_program->core().config().Timeout_Delay_Index, delay);

    // The next showing starts from the options, whatever the controls were left at.
    QVERIFY(openDialog(Dialog::Timeout));
    QCOMPARE(form->Timeout_CheckBox->isChecked(), tone);
    QCOMPARE(form->Timeout_ComboBox->isEnabled(), tone);
    QCOMPARE(form->Timeout_ComboBox->ItemIndex(), shownDelay);
    leave(Dialog::Timeout, Leave::CloseBox);
    QVERIFY(givenBack(form));
    QCOMPARE(m_program->core().config().Timeout_Tone, tone);
    QCOMPARE(m_program->core().config().Timeout_Delay_Index, delay);
}

void tst_Dialogs::delayList()
{
    TTimeout_Form form;
    QCOMPARE(form.Timeout_ComboBox->count(), 20);
    // Item 0 reads "0.5 Minute", item 1 "1.0 Minute", item 2 "1.5 Minutes" and item 19 "10.0
    // Minutes". Dividing by 60.0 and not 60 keeps the halves.
    for (int i = 0; i < 20; ++i) {
        // Half minutes, one decimal, and "Minute" up to one whole minute.
        const QString expected =
            QString::number((i + 1) * 30 / 60.0, 'f', 1) +
            ((i + 1) * 30 <= 60 ? QStringLiteral(" Minute") : QStringLiteral(" Minutes"));
        QCOMPARE(form.Timeout_ComboBox->itemText(i), expected);
    }
    QCOMPARE(form.Timeout_ComboBox->placeholderText(), QStringLiteral("Select Delay"));
    QVERIFY2(!form.Timeout_ComboBox->isEnabled(), "usable only once the box is checked");
}

void tst_Dialogs::comPort_data()
{
    QTest::addColumn<int>("boxPort");     // where the emulator is linked
    QTest::addColumn<int>("missingPort"); // a COMn entry that cannot be opened, 0 for none
    QTest::addColumn<int>("startPort");   // line 3 of the options file
    // List items count from 0 and ports from 1, so COM1 is item 0. A port the list does not have
    // is shown as -1.
    QTest::addColumn<int>("shownItem");
    QTest::addColumn<int>("pick"); // -1: leave the list as shown
    QTest::addColumn<Leave>("how");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("linked"); // the poll reaches the box afterwards
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("panel"); // right after leaving

    // The panel is read right after OK, before the reopened port can have brought a report, so it
    // says FAIL even in the rows where the link comes up a moment later.
    QTest::newRow("COM1 again is closed and reopened")
        << 1 << 0 << 1 << 0 << 0 << Leave::OkButton << 1 << true << QString()
        << "PORT:COM1   LINK:FAIL";
    QTest::newRow("COM1 to COM2") << 2 << 1 << 1 << 0 << 1 << Leave::OkButton << 2 << true
                                  << QString() << "PORT:COM2   LINK:FAIL";
    QTest::newRow("COM1 to COM3 with Enter") << 3 << 1 << 1 << 0 << 2 << Leave::EnterKey << 3
                                             << true << QString() << "PORT:COM3   LINK:FAIL";
    QTest::newRow("COM1 to COM4") << 4 << 1 << 1 << 0 << 3 << Leave::OkButton << 4 << true
                                  << QString() << "PORT:COM4   LINK:FAIL";
    // The choice is kept although the port does not open: the options and the line both say 2, the
    // line stays closed, and one warning is shown.
    QTest::newRow("COM2 that cannot be opened")
        << 1 << 2 << 1 << 0 << 1 << Leave::OkButton << 2 << false << "Error opening COM2"
        << "PORT:COM2   LINK:FAIL";
    // The port chosen is the list index plus one, so with no item selected OK hands back -1 + 1 =
    // 0, and the warning and the panel both name COM0.
    QTest::newRow("COM7 from the file shows no item, OK gives port 0")
        << 1 << 7 << 7 << -1 << -1 << Leave::OkButton << 0 << false << "Error opening COM0"
        << "PORT:COM0   LINK:FAIL";
    // COM2 is picked and cannot be opened, so if Cancel tried the port after all, the warning
    // would give it away.
    QTest::newRow("Cancel keeps the port") << 1 << 2 << 1 << 0 << 1 << Leave::CancelButton << 1
                                           << true << QString() << "PORT:COM1   LINK:OK";
    QTest::newRow("close box keeps the port") << 1 << 2 << 1 << 0 << 1 << Leave::CloseBox << 1
                                              << true << QString() << "PORT:COM1   LINK:OK";
    QTest::newRow("Escape keeps the port") << 1 << 0 << 1 << 0 << 3 << Leave::EscapeKey << 1 << true
                                           << QString() << "PORT:COM1   LINK:OK";
}

void tst_Dialogs::comPort()
{
    QFETCH(int, boxPort);
    QFETCH(int, missingPort);
    QFETCH(int, startPort);
    QFETCH(int, shownItem);
    QFETCH(int, pick);
    QFETCH(Leave, how);
    QFETCH(int, port);
    QFETCH(bool, linked);
    QFETCH(QString, warning);
    QFETCH(QString, panel);

    QVERIFY2(m_station->startBox(boxPort), qPrintable(m_station->error()));
    if (missingPort)
        QVERIFY(m_station->makeMissingPort(missingPort));
    QVERIFY(writeFile(QStringLiteral("Dulcavel.cfg"), optionsText(startPort)));
    startMonitor();
    const bool openedAtStart = m_program->core().line().Opened();
    // Waiting for the link to be up makes the later panel text meaningful: FAIL after OK is then a
    // real change, and the rows that keep the port have an OK to keep. A port that did not open at
    // the start would never get there.
    if (openedAtStart)
        QTRY_COMPARE(Main_Form->panelText(0), LinkPanelText(startPort, true));
    // Drops the warning that startup gives when the first port is missing, so the count below is
    // about the dialog alone.
    m_boxes->boxes.clear();

    QVERIFY(openDialog(Dialog::Port));
    QVERIFY(!Main_Form->takesInput());
    QCOMPARE(COM_Port_Sel->COMPort_ComboBox->ItemIndex(), shownItem);
    QCOMPARE(QApplication::focusWidget(), COM_Port_Sel->COM_Port_Sel_OK_Butt);
    if (pick >= 0)
        chooseItem(COM_Port_Sel->COMPort_ComboBox, pick);

    // Forgets the polls received so far, so that whatever is found later was sent after the dialog
    // was left.
    m_station->box().clearTrace();
    leave(Dialog::Port, how);
    // Checked before the first report can come back and end the fresh TX period.
    const bool timeoutRunning = m_program->core().Timeout_Timer.isActive();
    QCOMPARE(Main_Form->panelText(0), panel);

    QVERIFY(givenBack(COM_Port_Sel));
    QCOMPARE(m_program->core().config().Port_Number, port);
    QCOMPARE(m_program->core().line().Port(), port);
    const QList<RecordingMessageBoxes::Box> shown = m_boxes->boxes;
    if (warning.isEmpty()) {
        QCOMPARE(shown.size(), 0);
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, RecordingMessageBoxes::Kind::WarningAbortRetry);
        QCOMPARE(shown.first().title, QStringLiteral("Warning"));
        QVERIFY2(shown.first().text.startsWith(warning), qPrintable(shown.first().text));
    }
    // Opening a port from the dialog starts a fresh TX period, so the timer must run if the port
    // opened and must not run if it failed. The other ways out start nothing and are not checked
    // here.
    if (how == Leave::OkButton || how == Leave::EnterKey)
        QCOMPARE(timeoutRunning, linked);

    if (linked) {
        QVERIFY(m_program->core().line().Opened());
        QVERIFY(QTest::qWaitFor([this] { return m_station->box().received().contains(kPoll); }));
        QTRY_COMPARE(Main_Form->panelText(0), LinkPanelText(port, true));
    } else {
        QVERIFY(!m_program->core().line().Opened());
        // A few ticks of the poll, each of which would have sent on an open port.
        QSignalSpy ticks(&m_program->core().Timer1, &QTimer::timeout);
        // The empty trace below proves something only if the poll timer has fired in the meantime,
        // hence the wait for three ticks, with ten seconds as the limit.
        QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 10000));
        QCOMPARE(m_station->box().received(), QByteArray());
    }
}

void tst_Dialogs::comPortRetryAfterWarning()
{
    // The adapter is plugged in while the warning is up, and the user answers Retry.
    QVERIFY(m_station->startBox(1));
    QVERIFY(m_station->makeMissingPort(2));
    startMonitor();
    m_boxes->warningHandler = [this](const RecordingMessageBoxes::Box &) {
        // QFile::link() does not replace an existing file, so the entry that cannot be opened has
        // to go first.
        QFile::remove(m_station->portPath(2));
        QFile::link(m_station->box().slavePath(), m_station->portPath(2));
        return MessageBoxes::WarningAnswer::Retry;
    };

    QVERIFY(openDialog(Dialog::Port));
    chooseItem(COM_Port_Sel->COMPort_ComboBox, 1);
    m_station->box().clearTrace();
    leave(Dialog::Port, Leave::OkButton);

    // One box and no second one: the retry found the new link and opened it.
    QCOMPARE(m_boxes->boxes.size(), 1);
    QVERIFY(m_boxes->boxes.first().text.startsWith(QStringLiteral("Error opening COM2")));
    // Checked before givenBack() lets events in, since the first report from the box may end the
    // TX period and stop the timer.
    QVERIFY(m_program->core().Timeout_Timer.isActive());
    QVERIFY(givenBack(COM_Port_Sel));
    QVERIFY(m_program->core().line().Opened());
    QVERIFY(QTest::qWaitFor([this] { return m_station->box().received().contains(kPoll); }));
    QTRY_COMPARE(Main_Form->panelText(0), QStringLiteral("PORT:COM2   LINK:OK"));
}

void tst_Dialogs::comPortSaysWhatThePortIs()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(QStringLiteral("Dulcavel.cfg"), optionsText(1)));
    startMonitor();
    // The station was resolved at start; whatever the working folder is now, the dialog
    // speaks of the station's ports and links there.
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    // Goes back to the station's folder even when a check fails and returns early. It is declared
    // after the temporary folder and so runs before that folder is removed, and the process never
    // sits in a deleted directory.
    const auto back = qScopeGuard([this] { QDir::setCurrent(m_station->path()); });
    QVERIFY(openDialog(Dialog::Port));
    // Follows all links to the real device, which is the name the dialog shows after the arrow.
    const QString box = QFileInfo(m_station->box().slavePath()).canonicalFilePath();
    QCOMPARE(COM_Port_Sel->PortDescription->text(), QStringLiteral("COM1 \u2192 ") + box);
    chooseItem(COM_Port_Sel->COMPort_ComboBox, 1);
    QCOMPARE(COM_Port_Sel->PortDescription->text(), QStringLiteral("COM2 \u2192 nothing there"));

    // Link Adapter opens over the dialog, on the port chosen there.
    COM_Port_Sel->LinkAdapterClick();
    auto *link = COM_Port_Sel->findChild<LinkAdapterDialog *>();
    QVERIFY(link);
    QVERIFY(link->isVisible());
    QCOMPARE(link->port(), 2);
    link->reject();
    // A port it links is chosen in the list, for OK to open; the line is not touched yet.
    QVERIFY(MakePortLink(m_station->path(), 2, m_station->box().slavePath()).isEmpty());
    // Called directly after the link was made by hand, which stands for the link dialog's report
    // without having to pick an adapter in it.
    COM_Port_Sel->PortLinked(2);
    QCOMPARE(COM_Port_Sel->COMPort_ComboBox->ItemIndex(), 1);
    QCOMPARE(COM_Port_Sel->PortDescription->text(), QStringLiteral("COM2 \u2192 ") + box);
    QCOMPARE(m_program->core().line().Port(), 1);
    leave(Dialog::Port, Leave::CancelButton);
    QCOMPARE(m_program->core().config().Port_Number, 1);
}

void tst_Dialogs::about_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("a click on its face") << "face";
    QTest::newRow("a click on the picture") << "picture";
    QTest::newRow("a click on the text") << "text";
    QTest::newRow("the close box") << "close box";
    QTest::newRow("Escape") << "escape";
}

void tst_Dialogs::about()
{
    QFETCH(QString, where);
    QVERIFY(m_station->startBox(1));
    startMonitor();

    QVERIFY(openDialog(Dialog::About));
    QVERIFY(!Main_Form->takesInput());
    const QStringList lines = Form_About->Memo2->text().split(QLatin1Char('\n'));
    // The text ends with a line break, so splitting it gives an empty last element.
    QCOMPARE(lines, (QStringList{"\"Zentrova\" TR Sequencer", "Remote Monitoring Software", ""}));
    QCOMPARE(Form_About->Memo2->font().pixelSize(), 13);
    QVERIFY(Form_About->Memo2->font().bold());
    QCOMPARE(Form_About->Memo2->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QVERIFY(Form_About->Memo2->alignment() & Qt::AlignHCenter);
    QCOMPARE(Form_About->Image1->pixmap().size(), QSize(32, 32));

    // The point (300, 190) lies near the lower right corner of the 321 by 203 client area. Each of
    // these clicks must close the dialog wherever it lands.
    if (where == QLatin1String("face"))
        QTest::mouseClick(Form_About, Qt::LeftButton, {}, QPoint(300, 190));
    else if (where == QLatin1String("picture"))
        QTest::mouseClick(Form_About->Image1, Qt::LeftButton);
    else if (where == QLatin1String("text"))
        QTest::mouseClick(Form_About->Memo2, Qt::LeftButton);
    else if (where == QLatin1String("close box"))
        leave(Dialog::About, Leave::CloseBox);
    else
        leave(Dialog::About, Leave::EscapeKey);
    QVERIFY(givenBack(Form_About));
}

void tst_Dialogs::iconIsTheDesktopIcon_data()
{
    addMenuIconSizeRows();
}

void tst_Dialogs::iconIsTheDesktopIcon()
{
    // The window icon the program sets, at each size the menu has a bitmap of, and the
    // About picture at its own size, look exactly like the menu entry.
    QFETCH(int, size);
    const QPixmap window = DulcavelIcon().pixmap(QSize(size, size));
    // QIcon gives a smaller pixmap when it has none large enough, so a missing size shows here
    // before the pictures are compared.
    QCOMPARE(window.size(), QSize(size, size));
    const QString difference =
        differenceFromMenuIcon(window, QStringLiteral("org.zentrova.Dulcavel"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The About picture is 32 by 32 only, so it is compared in that one row. The form is made on
    // its own, without a running monitor.
    if (size == 32) {
        const TForm_About about;
        const QString aboutDifference =
            differenceFromMenuIcon(about.Image1->pixmap(), QStringLiteral("org.zentrova.Dulcavel"));
        QVERIFY2(aboutDifference.isEmpty(), qPrintable(aboutDifference));
    }
}

void tst_Dialogs::mainWindowDeafWhileDialogUp_data()
{
    // Shares the table with one row per dialog, so a change to the columns of placement_data()
    // affects this test too.
    placement_data();
}

void tst_Dialogs::mainWindowDeafWhileDialogUp()
{
    QFETCH(Dialog, which);
    QVERIFY(m_station->startBox(1));
    startMonitor();
    QDialog *shown = dialog(which);

    QVERIFY(openDialog(which));
    // Kept as a copy to compare with after the keys, so a change to any option is noticed and not
    // just those with a menu mark.
    const MonitorConfig before = m_program->core().config();
    const QList<QKeySequence> keys{
        QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::CTRL | Qt::Key_E),
        QKeySequence(Qt::CTRL | Qt::Key_T), QKeySequence(Qt::CTRL | Qt::Key_P),
        QKeySequence(Qt::CTRL | Qt::Key_H), QKeySequence(Qt::ALT | Qt::Key_F4)};
    // Every shortcut goes to both windows, as it must not work through the main window nor through
    // the dialog in front of it.
    for (const QKeySequence &key : keys) {
        QTest::keySequence(Main_Form, key);
        QTest::keySequence(shown, key);
    }
    // close() returns false when the window turns the request down, so this checks the refusal
    // itself.
    QVERIFY2(!Main_Form->close(), "the close box does nothing while a dialog is up");

    QVERIFY(shown->isVisible());
    for (QDialog *other :
         {static_cast<QDialog *>(Banner_Form), static_cast<QDialog *>(COM_Port_Sel),
          static_cast<QDialog *>(Timeout_Form), static_cast<QDialog *>(Form_About)})
        QCOMPARE(other->isVisible(), other == shown);
    QVERIFY(Main_Form->isVisible());
    QVERIFY(!Main_Form->Sound1->isChecked());
    QVERIFY(!Main_Form->Hints1->isChecked());
    QCOMPARE(m_program->core().config(), before);
    // The options file is written when the program ends, and this test has written none, so
    // finding one would mean that Alt+F4 or close() had got through.
    QVERIFY2(!QFile::exists(QStringLiteral("Dulcavel.cfg")), "no shutdown ran");

    // The poll goes on behind the dialog.
    m_station->box().clearTrace();
    QVERIFY(QTest::qWaitFor([this] { return m_station->box().received().contains(kPoll); }));
    QTRY_COMPARE(Main_Form->panelText(0), QStringLiteral("PORT:COM1   LINK:OK"));

    // Once the dialog is left the same keys reach the menu again.
    leave(which, Leave::CloseBox);
    QVERIFY(givenBack(shown));
    // Shows that the silence above came from the dialog: Ctrl+E does switch the sequence tones
    // once the main window takes input again.
    QTest::keySequence(Main_Form, QKeySequence(Qt::CTRL | Qt::Key_E));
    QVERIFY(Main_Form->Sound1->isChecked());
    QVERIFY(m_program->core().config().Sequence_Tones);
}

void tst_Dialogs::hintsToggleForThisRunOnly()
{
    QVERIFY(m_station->startBox(1));
    startMonitor();
    QVERIFY(!Hints::enabled());
    QVERIFY(!Main_Form->Hints1->isChecked());

    // The pointer resting on the dialog's text box: the dialog's hint covers its controls.
    QVERIFY(openDialog(Dialog::Banner));
    QLineEdit *edit = Banner_Form->Edit1;
    // Sends the tooltip event itself instead of moving a pointer and waiting out the hover delay.
    // It goes straight to the text box, as it would with the pointer resting there.
    auto restOnEdit = [edit] {
        QHelpEvent rest(QEvent::ToolTip, edit->rect().center(),
                        edit->mapToGlobal(edit->rect().center()));
        QApplication::sendEvent(edit, &rest);
    };
    restOnEdit();
    QVERIFY2(!QToolTip::isVisible(), "hints are off at start");
    leave(Dialog::Banner, Leave::CancelButton);
    QVERIFY(givenBack(Banner_Form));

    Main_Form->Hints1->trigger();
    QVERIFY(Main_Form->Hints1->isChecked());
    QVERIFY(Hints::enabled());
    QCOMPARE(Hints::hidePause(), 12000);
    QVERIFY(openDialog(Dialog::Banner));
    restOnEdit();
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(Hints::hint(Banner_Form)), qPrintable(QToolTip::text()));
    leave(Dialog::Banner, Leave::CancelButton);
    QVERIFY(givenBack(Banner_Form));

    Main_Form->Hints1->trigger();
    QVERIFY(!Main_Form->Hints1->isChecked());
    QVERIFY(!Hints::enabled());
    // Switching hints off must also take away a tip that is still on the screen.
    QVERIFY(!QToolTip::isVisible());
}

void tst_Dialogs::optionsCarryToNextRun()
{
    // COM1 cannot be opened, so the run starts with the link down and the user moves to
    // COM2, where the box is.
    QVERIFY(m_station->startBox(2));
    QVERIFY(m_station->makeMissingPort(1));
    startMonitor();
    QVERIFY(!m_program->core().line().Opened());

    Main_Form->Banner1->trigger();
    Banner_Form->Edit1->setText(QStringLiteral(" K1ABC <portable> "));
    leave(Dialog::Banner, Leave::OkButton);
    QVERIFY(givenBack(Banner_Form));

    Main_Form->Sound1->trigger();

    Main_Form->TimeoutTone1->trigger();
    QTest::mouseClick(Timeout_Form->Timeout_CheckBox, Qt::LeftButton);
    // Index 3 is (3 + 1) * 30 seconds, the "2.0 Minutes" looked for in the second run. The box has
    // to be clicked first, as the list is disabled until then.
    chooseItem(Timeout_Form->Timeout_ComboBox, 3);
    leave(Dialog::Timeout, Leave::OkButton);
    QVERIFY(givenBack(Timeout_Form));

    Main_Form->COM_Port1->trigger();
    chooseItem(COM_Port_Sel->COMPort_ComboBox, 1);
    leave(Dialog::Port, Leave::OkButton);
    QVERIFY(givenBack(COM_Port_Sel));
    QTRY_COMPARE(Main_Form->panelText(0), QStringLiteral("PORT:COM2   LINK:OK"));

    Main_Form->Hints1->trigger();
    // Read before Quit, because that is the position the shutdown stores.
    const QPoint place = Main_Form->pos();
    Main_Form->Quit->trigger();

    MonitorConfig saved;
    // The function returns the error text, so an empty string means the file was read.
    QCOMPARE(Read_Options_File(QStringLiteral("Dulcavel.cfg"), saved), QString());
    QCOMPARE(saved.Port_Number, 2);
    QCOMPARE(saved.Banner_Text, QStringLiteral(" K1ABC <portable> "));
    QVERIFY(saved.Sequence_Tones);
    QVERIFY(saved.Timeout_Tone);
    QCOMPARE(saved.Timeout_Delay_Index, 3);
    QCOMPARE(saved.Window_Left, place.x());
    QCOMPARE(saved.Window_Top, place.y());

    // Only the program is replaced. The station stays, and with it the options file and the COM2
    // link, so the second run starts from what the first one left.
    stopMonitor();
    // The first run has recorded a warning about COM1. Clearing it lets the next check say that
    // the second run starts without one.
    m_boxes->boxes.clear();
    startMonitor();
    QCOMPARE(m_boxes->boxes.size(), 0);
    QVERIFY(m_program->core().line().Opened());
    QCOMPARE(m_program->core().line().Port(), 2);
    QCOMPARE(Main_Form->Label8->text(), QStringLiteral(" K1ABC <portable> "));
    QVERIFY(Main_Form->Sound1->isChecked());
    QVERIFY2(!Main_Form->Hints1->isChecked() && !Hints::enabled(), "hints are never stored");
    QTRY_COMPARE(Main_Form->panelText(0), QStringLiteral("PORT:COM2   LINK:OK"));

    Main_Form->TimeoutTone1->trigger();
    QVERIFY(Timeout_Form->Timeout_CheckBox->isChecked());
    QCOMPARE(Timeout_Form->Timeout_ComboBox->ItemIndex(), 3);
    QCOMPARE(Timeout_Form->Timeout_ComboBox->currentText(), QStringLiteral("2.0 Minutes"));
}

// A dialog knows no main window: it shows the value it is given and hands back the user's
// choice, so it works on its own, and only through its signals.
void tst_Dialogs::choicesHandedBackWithoutAWindow()
{
    TBanner_Form banner;
    banner.ShowBanner(QStringLiteral("K1ABC"));
    banner.show();
    QCOMPARE(banner.Edit1->text(), QStringLiteral("K1ABC"));
    QSignalSpy bannerChosen(&banner, &TBanner_Form::bannerChosen);
    banner.Edit1->setText(QStringLiteral(" W1AW "));
    banner.Banner_Cancel_ButtClick();
    // Cancel must stay silent; the signal is the only way a choice leaves the dialog.
    QCOMPARE(bannerChosen.size(), 0);
    banner.show();
    banner.Edit1->setText(QStringLiteral(" W1AW "));
    banner.Banner_OK_ButtClick();
    QCOMPARE(bannerChosen.size(), 1);
    // The blanks at both ends are part of the banner and must not be trimmed on the way out.
    QCOMPARE(bannerChosen.first().first().toString(), QStringLiteral(" W1AW "));
    QVERIFY(!banner.isVisible());

    TCOM_Port_Sel port(m_station->path());
    port.ShowPort(3);
    port.show();
    // Port 3 is shown as item 2, and in the other direction item 1 is handed back below as port 2.
    QCOMPARE(port.COMPort_ComboBox->ItemIndex(), 2);
    QSignalSpy portChosen(&port, &TCOM_Port_Sel::portChosen);
    port.COMPort_ComboBox->setItemIndex(1);
    port.COM_Port_Sel_OK_ButtClick();
    QCOMPARE(portChosen.size(), 1);
    QCOMPARE(portChosen.first().first().toInt(), 2);
    QVERIFY(!port.isVisible());

    TTimeout_Form timeout;
    timeout.ShowOptions(false, 4);
    QSignalSpy toneChanged(&timeout, &TTimeout_Form::timeoutToneChanged);
    QSignalSpy delayChanged(&timeout, &TTimeout_Form::timeoutDelayChanged);
    timeout.show();
    QVERIFY(QTest::qWaitForWindowActive(&timeout));
    // Being shown with its options must not count as a choice by the user.
    QCOMPARE(delayChanged.size(), 0);
    QTest::mouseClick(timeout.Timeout_CheckBox, Qt::LeftButton);
    QCOMPARE(toneChanged.size(), 1);
    QCOMPARE(toneChanged.last().first().toBool(), true);
    chooseItem(timeout.Timeout_ComboBox, 6);
    // The keys lead through several items on the way to index 6, so the number of reports is left
    // open and only the last one is compared.
    QVERIFY(!delayChanged.isEmpty());
    QCOMPARE(delayChanged.last().first().toInt(), 6);
    timeout.Button1Click();
    QVERIFY(!timeout.isVisible());
}

// Makes a QApplication before running the slots, which the widgets here need. The .moc include
// that follows brings in the generated code for the Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
