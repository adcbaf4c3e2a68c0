// SPDX-License-Identifier: GPL-3.0-or-later
// The four transfer dialogs: their looks, their placement and every step of the transfer
// flow that does not touch the port.

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "main_window.h"
#include "setup_program.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

// Maps a data row's dialog name to the live object behind the matching global. The globals are
// read at each call, so initTestCase() must have built the program first. A name that matches none
// of the first three gives Success_Popup, so a misspelt row name would silently test that dialog.
DialogFrame *dialogNamed(const QString &name)
{
    if (name == QLatin1String("Confirm_Read"))
        return Confirm_Read;
    if (name == QLatin1String("Confirm_Write"))
        return Confirm_Write;
    if (name == QLatin1String("Error_Popup"))
        return Error_Popup;
    return Success_Popup;
}

// Fills the single "dialog" column with one row per dialog, the row name doubling as the value.
// Rows carry names and not pointers; the case turns the name into an object with dialogNamed().
void addDialogRows()
{
    QTest::addColumn<QString>("dialog");
    for (const char *name : {"Confirm_Read", "Confirm_Write", "Error_Popup", "Success_Popup"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

// One SetupProgram serves all the cases, so the four dialogs and the main window live from
// initTestCase() to cleanupTestCase() and carry state from case to case. init() puts back what the
// cases compare: hidden dialogs, input on, and marks in the result fields. Window positions are
// not put back, so the order of the slots matters, since Qt Test runs them as declared:
// placement() moves each dialog away from the centre, and the cases after it meet the dialogs
// there.
class tst_Dialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void frame_data();
    void frame();
    void labels_data();
    void labels();
    void buttons_data();
    void buttons();
    void confirmationKeys_data();
    void confirmationKeys();
    void placement_data();
    void placement();
    void dismiss_data();
    void dismiss();
    void mainWindowTakesNoInput();

private:
    // The colour handed over together with the "mark" text. The cases compare the text, not this
    // colour.
    QColor m_markerColour{12, 34, 56};
    // Owns the whole program under test. It is held by pointer so that cleanupTestCase() can end
    // it at a chosen moment, after the last case.
    std::unique_ptr<SetupProgram> m_program;
};

// Builds the program once and waits until its main window is on screen, because the later cases
// send it real clicks and keys.
void tst_Dialogs::initTestCase()
{
    m_program = std::make_unique<SetupProgram>();
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
}

// Every case starts from the main window as a transfer would leave it: disabled, with
// marks in the fields the dialogs must not touch.
void tst_Dialogs::init()
{
    // The casts give the list one element type, which a braced list in a range-for needs; the four
    // globals point to different classes. Hiding matters after a failed case: QVERIFY and QCOMPARE
    // return at once, so a dialog may still be open.
    for (DialogFrame *dialog :
         {static_cast<DialogFrame *>(Confirm_Read), static_cast<DialogFrame *>(Confirm_Write),
          static_cast<DialogFrame *>(Error_Popup), static_cast<DialogFrame *>(Success_Popup)})
        dialog->hide();
    // Input is on at the start of a case. Those that need the state behind an open dialog switch
    // it off themselves, or click a transfer button to get there.
    Main_Form->setTakesInput(true);
    Main_Form->setResultField(QStringLiteral("mark"), m_markerColour);
    Main_Form->Label10->setText(QStringLiteral("Z9"));
    // 60 is neither empty nor full, so a dialog that resets the bar to 0 can be told from one that
    // leaves it alone.
    Main_Form->ProgressBar1->setValue(60);
}

void tst_Dialogs::cleanupTestCase()
{
    m_program.reset();
}

void tst_Dialogs::frame_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("clientSize");
    QTest::newRow("Confirm_Read") << "Confirm_Read"
                                  << "Confirm_Read" << QSize(337, 124);
    QTest::newRow("Confirm_Write") << "Confirm_Write"
                                   << "Confirm_Write" << QSize(334, 125);
    QTest::newRow("Error_Popup") << "Error_Popup"
                                 << "Error!" << QSize(273, 187);
    QTest::newRow("Success_Popup") << "Success_Popup"
                                   << "Success!" << QSize(274, 118);
}

// Checks the caption, the fixed size and the title bar buttons of each dialog. Minimum, maximum
// and current size must all be equal, which is what keeps the user from resizing the window.
void tst_Dialogs::frame()
{
    QFETCH(QString, dialog);
    QFETCH(QString, caption);
    QFETCH(QSize, clientSize);

    DialogFrame *form = dialogNamed(dialog);
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->size(), clientSize);
    QCOMPARE(form->minimumSize(), clientSize);
    QCOMPARE(form->maximumSize(), clientSize);
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    // Family and pixel size are compared on the dialog's own font. The size is in pixels, so it
    // does not follow the screen's resolution.
    QCOMPARE(form->font().family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(form->font().pixelSize(), 11);
}

void tst_Dialogs::labels_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("centred");

    const QColor black(0, 0, 0);
    QTest::newRow("read, first line")
        << "Confirm_Read"
        << "Label1"
        << "You are about to Overwrite this Program's current" << 11 << black << true;
    QTest::newRow("read, second line")
        << "Confirm_Read"
        << "Label3"
        << "settings with the TR Sequencer settings." << 11 << black << true;
    QTest::newRow("read, question") << "Confirm_Read"
                                    << "Label2"
                                    << "Continue?" << 11 << black << true;
    QTest::newRow("write, warning")
        << "Confirm_Write"
        << "Label1"
        << "You are about to Overwrite the TR Sequencer settings." << 11 << black << true;
    QTest::newRow("write, question") << "Confirm_Write"
                                     << "Label2"
                                     << "Continue?" << 11 << black << true;
    // The row speaks of 10 pt while the column holds pixels: at 96 dots per inch 10 pt is 10 * 96
    // / 72 = 13.3, taken as 13. The 11 of the other lines is 8 pt in the same way, 10.7 rounded.
    QTest::newRow("error, heading in red at 10 pt")
        << "Error_Popup"
        << "Label1"
        << "Communication Error Reported!" << 13 << QColor(255, 0, 0) << true;
    QTest::newRow("error, statement")
        << "Error_Popup"
        << "Label2"
        << "The operation did not complete successfully." << 11 << black << true;
    QTest::newRow("error, list head at the left") << "Error_Popup"
                                                  << "Label3"
                                                  << "Check the following:" << 11 << black << false;
    QTest::newRow("error, power") << "Error_Popup"
                                  << "Label4"
                                  << "TR Sequencer Power" << 11 << black << false;
    QTest::newRow("error, connections") << "Error_Popup"
                                        << "Label5"
                                        << "RS-232 Connections" << 11 << black << false;
    QTest::newRow("error, port") << "Error_Popup"
                                 << "Label6"
                                 << "COM Port Selection" << 11 << black << false;
    QTest::newRow("success, heading in teal with its blank")
        << "Success_Popup"
        << "Label1"
        << "Success !" << 13 << QColor(0, 128, 128) << true;
    QTest::newRow("success, statement")
        << "Success_Popup"
        << "Label2"
        << "The operation completed successfully." << 11 << black << true;
}

// Finds each label by its object name and checks its text, font, colour and alignment, then
// measures whether the text fits. A label renamed in the form makes the lookup return null and
// fails the row before anything is read from it.
void tst_Dialogs::labels()
{
    QFETCH(QString, dialog);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(QColor, colour);
    QFETCH(bool, centred);

    DialogFrame *form = dialogNamed(dialog);
    auto *shown = form->findChild<QLabel *>(label);
    QVERIFY(shown);
    QCOMPARE(shown->text(), text);
    // Plain text is required so that the label never guesses whether its text is rich text.
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    QVERIFY(shown->font().bold());
    QCOMPARE(shown->font().pixelSize(), pixelSize);
    QCOMPARE(shown->palette().color(QPalette::WindowText), colour);
    // The alignment is a set of flags, so the horizontal centre bit is masked out and reduced to
    // true or false; any vertical alignment bits do not disturb the comparison.
    QCOMPARE(bool(shown->alignment() & Qt::AlignHCenter), centred);
    // The whole line fits inside the dialog, in the face it is drawn with.
    const QFontMetrics metrics(shown->font());
    QVERIFY2(metrics.horizontalAdvance(text) <= shown->width(), qPrintable(text));
    QVERIFY(metrics.height() <= shown->height());
    // The label's geometry is in the dialog's coordinates, the same as rect(), so this catches a
    // label that is wide enough for its text but sticks out of the window.
    QVERIFY(form->rect().contains(shown->geometry()));
}

void tst_Dialogs::buttons_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<QSize>("size");
    QTest::newRow("Confirm_Read") << "Confirm_Read"
                                  << "Read_YES_but"
                                  << "YES"
                                  << "Read_NO_but"
                                  << "NO" << QSize(72, 24);
    QTest::newRow("Confirm_Write") << "Confirm_Write"
                                   << "Save_YES_but"
                                   << "YES"
                                   << "Save_NO_But"
                                   << "NO" << QSize(72, 24);
    // An empty second name marks a dialog with a single button; buttons() then takes its short
    // path and never looks at the second text.
    QTest::newRow("Error_Popup") << "Error_Popup"
                                 << "Button1"
                                 << "Close Window" << QString() << QString() << QSize(83, 22);
    QTest::newRow("Success_Popup") << "Success_Popup"
                                   << "Button1"
                                   << "Close Window" << QString() << QString() << QSize(83, 22);
}

// A confirmation has YES on the left, first in the tab order, and NO as its default; a
// result dialog has one button, centred at the bottom.
void tst_Dialogs::buttons()
{
    QFETCH(QString, dialog);
    QFETCH(QString, first);
    QFETCH(QString, firstText);
    QFETCH(QString, second);
    QFETCH(QString, secondText);
    QFETCH(QSize, size);

    DialogFrame *form = dialogNamed(dialog);
    auto *left = form->findChild<QPushButton *>(first);
    QVERIFY(left);
    QCOMPARE(left->text(), firstText);
    QCOMPARE(left->size(), size);
    QVERIFY(form->rect().contains(left->geometry()));
    // Strictly less, unlike the labels: some width must be left over beside the text.
    QVERIFY(left->fontMetrics().horizontalAdvance(firstText) < left->width());
    if (second.isEmpty()) {
        // One pixel is allowed because QRect::center() rounds to whole pixels. A 274 wide dialog
        // spans 0 to 273 and has its centre at 136, so a button cannot always match it exactly.
        QVERIFY(qAbs(left->geometry().center().x() - form->rect().center().x()) <= 1);
        QVERIFY(left->geometry().top() > form->height() / 2);
        return;
    }
    auto *right = form->findChild<QPushButton *>(second);
    QVERIFY(right);
    QCOMPARE(right->text(), secondText);
    QCOMPARE(right->size(), size);
    QVERIFY(form->rect().contains(right->geometry()));
    QCOMPARE(right->y(), left->y());
    // QRect::right() is the last column inside the button, so this demands that the two buttons do
    // not share even one column.
    QVERIFY(left->geometry().right() < right->x());
    QVERIFY(right->isDefault());
    QVERIFY(!left->isDefault());
    // The focus chain holds every child widget, labels too, so NO must follow YES directly with
    // nothing in between.
    QCOMPARE(left->nextInFocusChain(), right);
}

void tst_Dialogs::confirmationKeys_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Confirm_Read") << "Confirm_Read";
    QTest::newRow("Confirm_Write") << "Confirm_Write";
}

// Escape is bound to nothing; Enter on a fresh dialog answers NO.
void tst_Dialogs::confirmationKeys()
{
    QFETCH(QString, dialog);
    DialogFrame *form = dialogNamed(dialog);
    // The dialog is shown by hand here, so the main window is first put into the state that a
    // click on a transfer button would have given it. Without this, the check that input comes
    // back would prove nothing.
    Main_Form->setTakesInput(false);
    form->show();
    // Active and not merely exposed: QApplication::focusWidget() below is null until the window
    // has the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(form));

    // QDialog by itself rejects on Escape, so the dialog has to override that to stay open. The
    // main window must still be refusing input afterwards.
    QTest::keyClick(form, Qt::Key_Escape);
    QVERIFY(form->isVisible());
    QVERIFY(!Main_Form->takesInput());

    // The key goes to the widget that holds the focus, as a real key press would, and not to a
    // button picked by the test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!form->isVisible());
    QVERIFY(Main_Form->takesInput());
    // The untouched mark and the idle transfer tell NO from YES: the dialog closes in silence and
    // nothing is started.
    QCOMPARE(Main_Form->Label13->text(), QStringLiteral("mark"));
    QVERIFY(!Main_Form->transferRunning());
}

void tst_Dialogs::placement_data()
{
    addDialogRows();
}

// Centred on the first showing; afterwards back where the user left it.
void tst_Dialogs::placement()
{
    // The centre check needs a dialog that has not been moved yet. The earlier cases show the
    // confirmations but leave them in place, so a case that moves a dialog must come after this
    // one.
    QFETCH(QString, dialog);
    DialogFrame *form = dialogNamed(dialog);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QRect screen = form->screen()->availableGeometry();
    // geometry() leaves out the window frame, so it is the client area that must be centred on the
    // free part of the screen. The one pixel of slack takes up rounding of odd sizes.
    QVERIFY(qAbs(form->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form->geometry().center().y() - screen.center().y()) <= 1);

    // An offset from the corner of the free area, well away from the centre, so that a dialog
    // centred again on its second showing would be noticed.
    const QPoint movedTo = screen.topLeft() + QPoint(41, 57);
    form->move(movedTo);
    form->hide();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(form->pos(), movedTo);
    form->hide();
}

// How each dialog is dismissed, and what it leaves. Only "Close Window" on the success
// dialog touches anything beyond the dialog and the main window's enabled state.
void tst_Dialogs::dismiss_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("button"); // empty: the close box
    QTest::addColumn<int>("barAfter");
    // 60 is the value init() gave the bar, so barAfter 60 means "left alone".
    QTest::newRow("read NO") << "Confirm_Read"
                             << "Read_NO_but" << 60;
    QTest::newRow("read close box") << "Confirm_Read" << QString() << 60;
    QTest::newRow("write NO") << "Confirm_Write"
                              << "Save_NO_But" << 60;
    QTest::newRow("write close box") << "Confirm_Write" << QString() << 60;
    QTest::newRow("error Close Window") << "Error_Popup"
                                        << "Button1" << 60;
    QTest::newRow("error close box") << "Error_Popup" << QString() << 60;
    QTest::newRow("success Close Window empties the bar") << "Success_Popup"
                                                          << "Button1" << 0;
    QTest::newRow("success close box keeps the bar") << "Success_Popup" << QString() << 60;
}

// Opens the dialog over a main window that refuses input, dismisses it by button or close box, and
// then checks that input is back and what else changed. The marks from init() must survive in
// every row; the bar is the one value that depends on the row.
void tst_Dialogs::dismiss()
{
    QFETCH(QString, dialog);
    QFETCH(QString, button);
    QFETCH(int, barAfter);

    DialogFrame *form = dialogNamed(dialog);
    Main_Form->setTakesInput(false);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));

    if (button.isEmpty()) {
        // close() sends the same close event as the title bar's box and returns false if the
        // dialog refuses it.
        QVERIFY(form->close());
    } else {
        auto *pressed = form->findChild<QPushButton *>(button);
        QVERIFY(pressed);
        QTest::mouseClick(pressed, Qt::LeftButton);
    }

    QVERIFY(!form->isVisible());
    QVERIFY(Main_Form->takesInput());
    QCOMPARE(Main_Form->ProgressBar1->value(), barAfter);
    QCOMPARE(Main_Form->Label13->text(), QStringLiteral("mark"));
    QCOMPARE(Main_Form->Label10->text(), QStringLiteral("Z9"));
    QVERIFY(!Main_Form->transferRunning());
    // Dismissing one dialog must not open another. The main window is exempt; every other
    // top-level widget has to be hidden, and the message names the one that is not.
    for (QWidget *other : QApplication::topLevelWidgets())
        QVERIFY2(other == Main_Form || !other->isVisible(), qPrintable(other->objectName()));
}

// From the click on a transfer button until the dialog is dismissed, the main window
// neither starts a second dialog nor closes, and a screen reader hears its controls as not
// sensitive (they keep their look); the dialog's own are.
void tst_Dialogs::mainWindowTakesNoInput()
{
    // Asks the accessibility layer and not isEnabled(), because the two are meant to differ here:
    // the control stays enabled for drawing but is reported as disabled.
    const auto sensitive = [](QWidget *control) {
        return !QAccessible::queryAccessibleInterface(control)->state().disabled;
    };
    QVERIFY(sensitive(Main_Form->BitBtn3));
    QTest::mouseClick(Main_Form->BitBtn4, Qt::LeftButton);
    QVERIFY(Confirm_Read->isVisible());
    QVERIFY(!Main_Form->takesInput());
    // The list mixes kinds of control, and takes a radio group together with one of its buttons,
    // so that the state is checked on the children of a container as well.
    const QList<QWidget *> controls{Main_Form->BitBtn3,     Main_Form->BitBtn4,
                                    Main_Form->RadioGroup3, Main_Form->RadioGroup3->button(1),
                                    Main_Form->ComboBox1,   Main_Form->CheckBox1,
                                    Main_Form->ComboBox11};
    for (QWidget *control : controls)
        QVERIFY2(!sensitive(control) && control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(sensitive(Confirm_Read->Read_YES_but));

    QTest::mouseClick(Main_Form->BitBtn3, Qt::LeftButton);
    // Return would normally press the window's default button; with input off, neither this key
    // nor the click before it may open the write confirmation.
    QTest::keyClick(Main_Form, Qt::Key_Return);
    QVERIFY(!Confirm_Write->isVisible());
    QVERIFY(!Main_Form->close());
    QVERIFY(Main_Form->isVisible());

    // NO gives input back, and the same click on BitBtn3 that had no effect a moment ago now opens
    // its dialog. This shows that the earlier refusal came from the input state and not from the
    // button.
    QTest::mouseClick(Confirm_Read->Read_NO_but, Qt::LeftButton);
    QVERIFY(Main_Form->takesInput());
    QVERIFY(sensitive(Main_Form->BitBtn3));
    QTest::mouseClick(Main_Form->BitBtn3, Qt::LeftButton);
    QVERIFY(Confirm_Write->isVisible());
    QTest::mouseClick(Confirm_Write->Save_NO_But, Qt::LeftButton);
    QVERIFY(Main_Form->takesInput());
}

QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
