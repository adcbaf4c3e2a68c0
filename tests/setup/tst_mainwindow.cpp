// SPDX-License-Identifier: GPL-3.0-or-later
#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "hints.h"
#include "link_adapter_dialog.h"
#include "main_window.h"
#include "menu_icon.h"
#include "qccom32.h"
#include "setup_program.h"
#include "test_station.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

using Step = QPair<int, int>; // output 1..6, item index to set from code
using Steps = QList<Step>;

// Green, orange and grey are the selector colours for item 0, item 1 and off; colourOf() does the
// mapping.
const QColor kOutputGreen(0, 223, 0);
const QColor kOutputOrange(255, 128, 0);
const QColor kGrey(128, 128, 128);

// Each control as '1' enabled or '0' disabled, in control-number order.
template <typename List> QString enabledMask(const List &controls)
{
    // A template because the lists hold different widget types. The result can be compared as one
    // string, so a failure shows the whole row of controls at once: with OUT-3 off, the feedback
    // boxes read "110000".
    QString mask;
    for (const QWidget *w : controls)
        mask += w->isEnabled() ? u'1' : u'0';
    return mask;
}

// Writes the six item indexes side by side, OUT-1 first: OUT-3 switched off from the defaults
// gives "002222". A selector with no item would add "-1" and lengthen the string, so it cannot
// pass for a valid state.
QString stateDigits(const TMain_Form &form)
{
    QString digits;
    for (const TRadioGroup *g : form.outputGroups())
        digits += QString::number(g->ItemIndex());
    return digits;
}

// Gives the colour a selector must have for its item index: 0 green, 1 orange, anything else grey.
QColor colourOf(int state)
{
    return state == 0 ? kOutputGreen : state == 1 ? kOutputOrange : kGrey;
}

// Wraps a settings image the way the box answers: "#", the two version characters "B3", the image
// and a line end. A 32 character image becomes 37 bytes. "B3" is what the version label must show
// after a load.
QByteArray answerFor(const QByteArray &image)
{
    return "#B3" + image + "\r\n";
}

// Clicks an option button on its indicator, the part that always takes the click.
void pick(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(7, button->height() / 2));
}

} // namespace

// Unlike a run of the whole program, each case gets its own port line, main window and two
// confirmations from init(), and cleanup() takes them away again, so no window state passes from
// one case to the next. The cases drive the window in three ways that need not behave alike: by
// code through setItemIndex(), by the user's clicks and keys, and by loading a decoded answer. The
// results are read back as strings of digits, as colours or as an encoded image.
class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void program();
    void startUp();
    void outputRules_data();
    void outputRules();
    void sameItemRunsNothing();
    void disabledControlsKeepValues();
    void userPicks();
    void timeoutRule();
    void loadLeavesListsWhenNotCarried();
    void readSettings_data();
    void readSettings();
    void portRule();
    void portBoxSaysWhatThePortIs();
    void hints();
    void transferButtonsAndClose_data();
    void transferButtonsAndClose();
    void accessibleNames();
    void textsFit();
    void iconIsTheMenuIcon_data();
    void iconIsTheMenuIcon();

private:
    // Shows the window on `page`, as a user who went to that tab sees it.
    bool showOnPage(QWidget *page)
    {
        m_form->show();
        // The page must be the current one before anything on it is clicked: widgets on the other
        // pages are hidden.
        m_form->PageControl1->setCurrentWidget(page);
        return QTest::qWaitForWindowExposed(m_form.get());
    }

    // The form is constructed on this line, so the line is declared first; members are destroyed
    // in reverse order, and the line outlives the form.
    std::unique_ptr<TQCCom32> m_line;
    std::unique_ptr<TMain_Form> m_form;
    std::unique_ptr<TConfirm_Read> m_confirmRead;
    std::unique_ptr<TConfirm_Write> m_confirmWrite;
};

// Builds the fixture in order: the line, the form that takes it by reference, then the
// confirmations. Each global is set as soon as its object exists, so Main_Form is already valid
// while the confirmations are constructed. The error and success dialogs are not created here, so
// their globals stay null in these cases.
void tst_MainWindow::init()
{
    m_line = std::make_unique<TQCCom32>();
    m_form = std::make_unique<TMain_Form>(*m_line);
    Main_Form = m_form.get();
    m_confirmWrite = std::make_unique<TConfirm_Write>();
    Confirm_Write = m_confirmWrite.get();
    m_confirmRead = std::make_unique<TConfirm_Read>();
    Confirm_Read = m_confirmRead.get();
}

// Clears the globals before destroying anything, so that none of them points to a dead object
// during the teardown. The objects then go in the reverse order of init(), the line last. It may
// run on an empty fixture, where every step is harmless; program() depends on that when one of its
// checks fails.
void tst_MainWindow::cleanup()
{
    Confirm_Read = nullptr;
    Confirm_Write = nullptr;
    Main_Form = nullptr;
    m_confirmRead.reset();
    m_confirmWrite.reset();
    m_form.reset();
    m_line.reset();
}

void tst_MainWindow::program()
{
    // SetupProgram sets the same globals as the fixture, so the fixture must be gone before it is
    // built.
    cleanup();
    {
        // The inner block ends the program's life at its closing brace, so that the check after it
        // can see all five globals null again.
        const SetupProgram program;
        QVERIFY(Main_Form && Confirm_Write && Confirm_Read && Error_Popup && Success_Popup);
        QVERIFY(Main_Form->isVisible());
        for (QWidget *dialog :
             {static_cast<QWidget *>(Confirm_Write), static_cast<QWidget *>(Confirm_Read),
              static_cast<QWidget *>(Error_Popup), static_cast<QWidget *>(Success_Popup)})
            QVERIFY(!dialog->isVisible());
        QCOMPARE(Main_Form->PageControl1->currentWidget(), Main_Form->TabSheet8);
        QVERIFY(!Hints::enabled());
    }
    QVERIFY(!Main_Form && !Confirm_Write && !Confirm_Read && !Error_Popup && !Success_Popup);
    // Restores the usual fixture, so that the case ends as it began.
    init();
}

// Pins down everything the user finds on the first start: captions, tabs, items, defaults and the
// port. Other cases count from these defaults, so a changed default will show up here first.
void tst_MainWindow::startUp()
{
    TMain_Form &f = *m_form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Morlendt's \"Zentrova\" T/R Sequencer Setup Tool"));
    QCOMPARE(f.size(), QSize(627, 211));
    QCOMPARE(f.minimumSize(), f.maximumSize());

    // The blanks around the captions are part of the comparison. The list is in tab order, so
    // position 7 checked below is " Help ".
    const QStringList captions = {"   Output Config.   ",
                                  " Sequence Delays ",
                                  " Output Feedback ",
                                  " PTT Logic ",
                                  " Tones ",
                                  " Settings Transfer",
                                  " About...",
                                  " Help "};
    QCOMPARE(f.PageControl1->count(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(f.PageControl1->tabText(i), captions.at(i));
    QCOMPARE(f.PageControl1->currentWidget(), f.TabSheet8);
    QCOMPARE(f.PageControl1->indexOf(f.TabSheet7), 7);

    QCOMPARE(stateDigits(f), QStringLiteral("000000"));
    for (const TRadioGroup *g : f.outputGroups()) {
        QCOMPARE(g->Color(), kOutputGreen);
        QVERIFY(g->isEnabled());
    }
    // The first selector has two items and no OFF; the sixth has OFF as its third, index 2. That
    // is why the rule rows switch off OUT-3 and above only.
    QCOMPARE(f.RadioGroup1->Items(), QStringList({"N.O.", "N.C."}));
    QCOMPARE(f.RadioGroup6->Items(), QStringList({"N.O.", "N.C.", "OFF"}));
    for (const TComboBox *box : f.delayLists()) {
        // Index 8 of 20 is "100 ms", and the last index, 19, is "1000 ms". The same index travels
        // in the image as two hex digits, hence the run of 08 in the default image.
        QCOMPARE(box->ItemIndex(), 8);
        QCOMPARE(box->Text(), QStringLiteral("100 ms"));
        QCOMPARE(box->count(), 20);
        QCOMPARE(box->itemText(19), QStringLiteral("1000 ms"));
        QVERIFY(box->isEnabled());
    }
    QCOMPARE(enabledMask(f.feedbackBoxes()), QStringLiteral("111111"));
    for (const QCheckBox *box : f.feedbackBoxes())
        QVERIFY(!box->isChecked());
    for (const TRadioGroup *g : {f.RadioGroup7, f.RadioGroup8, f.RadioGroup9, f.RadioGroup10})
        QCOMPARE(g->ItemIndex(), 0);
    QCOMPARE(f.ComboBox12->Text(), QStringLiteral("3 mins"));
    QCOMPARE(f.ComboBox12->itemText(0), QStringLiteral("0.5 min"));
    QVERIFY(f.ComboBox12->isEnabled());

    // The field shows " 1" although no item is chosen, and the line already stands on port 1. So
    // the first Down key in the port box lands on item 0 and not on item 1.
    QCOMPARE(f.ComboBox11->Text(), QStringLiteral(" 1"));
    QCOMPARE(f.ComboBox11->ItemIndex(), -1);
    QCOMPARE(m_line->Port(), 1);
    QCOMPARE(m_line->Baud(), 2400);
    QVERIFY(!m_line->Opened());
    QCOMPARE(f.Label13->text(), QStringLiteral("None"));
    QVERIFY(!f.Label13->autoFillBackground());
    QCOMPARE(f.Label10->text(), QStringLiteral("Unknown"));
    QCOMPARE(f.ProgressBar1->value(), 0);
    QCOMPARE(f.ProgressBar1->maximum(), 100);
    QVERIFY(f.BitBtn4->isDefault());

    QVERIFY(!Hints::enabled());
    QVERIFY(!f.CheckBox7->isChecked());
    QCOMPARE(Hints::hidePause(), 20000);

    // The window starts with the image the tool would write for its defaults.
    QCOMPARE(EncodeSettingsImage(f.ReadSettingsFromWindow()),
             QByteArray("00080808080808080808082001000705"));
}

void tst_MainWindow::outputRules_data()
{
    // The steps are applied in order, each as output number and item index. The other columns hold
    // what must result, one digit per control.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("answer"); // loaded after the steps when not empty
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("groups");
    // The lists come in pairs, one pair for each step between neighbouring outputs: ComboBox1 and
    // 2 lie between OUT-1 and OUT-2, ComboBox9 and 10 between OUT-5 and OUT-6. An output that is
    // off locks the pair before it and all later ones.
    QTest::addColumn<QString>("lists"); // ComboBox1 .. ComboBox10
    QTest::addColumn<QString>("boxes");

    const QByteArray none;
    // OUT-3 off drags OUT-4 to OUT-6 off and locks their selectors. Its own selector stays usable,
    // or the user could never switch it on again. Only the first pair of lists and the first two
    // feedback boxes remain.
    QTest::newRow("OUT-3 off from the defaults") << Steps{{3, 2}} << none << "002222"
                                                 << "111000"
                                                 << "1100000000"
                                                 << "110000";
    // Switching an output back on frees just the next selector. OUT-4 can be chosen again but
    // stays off, so OUT-5 and OUT-6 remain locked.
    QTest::newRow("then OUT-3 back to N.O.") << Steps{{3, 2}, {3, 0}} << none << "000222"
                                             << "111100"
                                             << "1111000000"
                                             << "111000";
    QTest::newRow("then OUT-4 to N.C.") << Steps{{3, 2}, {3, 0}, {4, 1}} << none << "000122"
                                        << "111110"
                                        << "1111110000"
                                        << "111100";
    QTest::newRow("OUT-6 off keeps its own selector") << Steps{{6, 2}} << none << "000002"
                                                      << "111111"
                                                      << "1111111100"
                                                      << "111110";
    QTest::newRow("OUT-1 and OUT-2 N.C. change only their colour")
        << Steps{{1, 1}, {2, 1}} << none << "110000"
        << "111111"
        << "1111111111"
        << "111111";
    // OUT-6 is put on N.C. first, so its change to off must come from OUT-5 and not from its
    // earlier state. The expected colours check that the forced selector was repainted too.
    QTest::newRow("OUT-5 off forces N.C. OUT-6 off, nested")
        << Steps{{6, 1}, {5, 2}} << none << "000022"
        << "111110"
        << "1111110000"
        << "111100";
    QTest::newRow("OUT-4 off, OUT-3 off, OUT-3 N.C.")
        << Steps{{4, 2}, {3, 2}, {3, 1}} << none << "001222"
        << "111100"
        << "1111000000"
        << "111000";
    // RadioGroup3 has no item 3, so the index ends on its last item, OFF. For the two-item OUT-1
    // in the next row the last item is N.C., so 2 becomes 1.
    QTest::newRow("index past the last item: OUT-3 to 3 is OFF")
        << Steps{{3, 3}} << none << "002222"
        << "111000"
        << "1100000000"
        << "110000";
    QTest::newRow("index past the last item: OUT-1 to 2 is N.C.")
        << Steps{{1, 2}} << none << "100000"
        << "111111"
        << "1111111111"
        << "111111";

    const QByteArray img = "00080808080808080808082001000705";
    // Returns a copy of the default image with field n replaced. Each field is two characters, so
    // field 11 starts at character 22, where the default has "20".
    auto field = [img](int n, const QByteArray &v) { return QByteArray(img).replace(2 * n, 2, v); };
    QTest::newRow("load: code 0A, OUT-3 stays selectable")
        << Steps{} << answerFor(field(11, "0A")) << "002222"
        << "111000"
        << "1100000000"
        << "110000";
    // The step switches OUT-3 and all after it off and locks them; the load must undo both the
    // states and the locks, whatever the window held before.
    QTest::newRow("load: code 20 brings every output back")
        << Steps{{3, 2}} << answerFor(img) << "000000"
        << "111111"
        << "1111111111"
        << "111111";
    // 3F has the low six bits set, one for each output. OUT-1 to OUT-4 become N.C., but OUT-5 and
    // OUT-6 are off by field 11, and off wins over the bit.
    QTest::newRow("load: receive bit set on off outputs")
        << Steps{} << answerFor(field(11, "08").replace(0, 2, "3F")) << "111122"
        << "111110"
        << "1111110000"
        << "111100";
    // 21 hex has bits 0 and 5 set. Bit 0 makes OUT-1 N.C.; bit 5 belongs to OUT-6, which field 11
    // leaves off, so it shows as 2. OUT-4, switched off by the step, comes back on.
    QTest::newRow("load: OUT-6 off only")
        << Steps{{4, 2}} << answerFor(field(11, "10").replace(0, 2, "21")) << "100002"
        << "111111"
        << "1111111100"
        << "111110";
}

// Applies the steps, loads the answer if the row has one, and then compares the states, the three
// enabled masks and the colours. The load comes after the steps, so such a row also tests loading
// over a window that is not at its defaults.
void tst_MainWindow::outputRules()
{
    QFETCH(Steps, steps);
    QFETCH(QByteArray, answer);
    QFETCH(QString, states);
    QFETCH(QString, groups);
    QFETCH(QString, lists);
    QFETCH(QString, boxes);

    TMain_Form &f = *m_form;
    const auto selectors = f.outputGroups();
    // Output numbers in the rows count from 1, the list of selectors from 0.
    for (const Step &step : steps)
        selectors[step.first - 1]->setItemIndex(step.second);
    if (!answer.isEmpty()) {
        const auto decoded = DecodeSettingsAnswer(answer);
        QVERIFY(decoded);
        f.LoadSettingsIntoWindow(decoded->settings, decoded->FirmwareVersion);
        QCOMPARE(f.Label10->text(), QStringLiteral("B3"));
    }

    QCOMPARE(stateDigits(f), states);
    QCOMPARE(enabledMask(selectors), groups);
    QCOMPARE(enabledMask(f.delayLists()), lists);
    QCOMPARE(enabledMask(f.feedbackBoxes()), boxes);
    // The expected colours are derived from the states column, so a selector whose item changed
    // without a repaint fails here.
    for (int k = 0; k < kOutputCount; ++k)
        QCOMPARE(selectors[k]->Color(), colourOf(states.at(k).digitValue()));
}

void tst_MainWindow::sameItemRunsNothing()
{
    TMain_Form &f = *m_form;
    // Puts the window into a state the rules would not produce: OUT-3 is on, yet its list is
    // locked and its selector blue. Setting the item it already has must leave both as they are;
    // if the rules ran, they would free the list and paint the selector green.
    f.ComboBox3->setEnabled(false);
    f.RadioGroup3->setColor(Qt::blue);
    f.RadioGroup3->setItemIndex(0);
    QVERIFY(!f.ComboBox3->isEnabled());
    QCOMPARE(f.RadioGroup3->Color(), QColor(Qt::blue));
}

// Locking a control must not lose what the user set in it. The values are set first, then OUT-3
// off locks the box and the list, and RadioGroup9 locks the timeout.
void tst_MainWindow::disabledControlsKeepValues()
{
    TMain_Form &f = *m_form;
    f.CheckBox4->setChecked(true);
    f.ComboBox5->setItemIndex(3);
    f.ComboBox12->setItemIndex(11);
    f.RadioGroup3->setItemIndex(2);
    f.RadioGroup9->setItemIndex(1);
    QVERIFY(!f.CheckBox4->isEnabled());
    QVERIFY(f.CheckBox4->isChecked());
    QCOMPARE(f.ComboBox5->ItemIndex(), 3);

    // Both selectors are needed: OUT-3 back on frees only the selector of OUT-4, which is still
    // off. CheckBox4 and ComboBox5 are released when OUT-4 itself is on.
    f.RadioGroup3->setItemIndex(0);
    f.RadioGroup4->setItemIndex(0);
    f.RadioGroup9->setItemIndex(0);
    QVERIFY(f.CheckBox4->isEnabled());
    QVERIFY(f.CheckBox4->isChecked());
    QVERIFY(f.ComboBox5->isEnabled());
    QCOMPARE(f.ComboBox5->ItemIndex(), 3);
    QCOMPARE(f.ComboBox12->ItemIndex(), 11);
    QVERIFY(f.ComboBox12->isEnabled());
}

// Runs the output rules through real clicks, which need a visible page, where outputRules() sets
// the items from code. Here a locked selector must also refuse the click.
void tst_MainWindow::userPicks()
{
    TMain_Form &f = *m_form;
    QVERIFY(showOnPage(f.TabSheet1));

    pick(f.RadioGroup4->button(2));
    QCOMPARE(stateDigits(f), QStringLiteral("000222"));
    QCOMPARE(f.RadioGroup4->Color(), kGrey);

    // A locked selector takes no pick.
    pick(f.RadioGroup5->button(0));
    QCOMPARE(f.RadioGroup5->ItemIndex(), 2);

    pick(f.RadioGroup4->button(1));
    QCOMPARE(f.RadioGroup4->Color(), kOutputOrange);
    QVERIFY(f.RadioGroup5->isEnabled());
    // With OUT-4 on, OUT-5 accepts a pick. OUT-6 stays off from the first step, so the digits end
    // in 2 and the last pair of lists stays locked.
    pick(f.RadioGroup5->button(0));
    QCOMPARE(stateDigits(f), QStringLiteral("000102"));
    QCOMPARE(enabledMask(f.delayLists()), QStringLiteral("1111111100"));
}

// Item 1 of RadioGroup9 locks the timeout list but leaves its text standing; item 0 frees it
// again.
void tst_MainWindow::timeoutRule()
{
    TMain_Form &f = *m_form;
    QVERIFY(showOnPage(f.TabSheet5));
    pick(f.RadioGroup9->button(1));
    QVERIFY(!f.ComboBox12->isEnabled());
    QCOMPARE(f.ComboBox12->Text(), QStringLiteral("3 mins"));
    pick(f.RadioGroup9->button(0));
    QVERIFY(f.ComboBox12->isEnabled());
    // The other tone groups govern nothing.
    f.RadioGroup8->setItemIndex(1);
    f.RadioGroup10->setItemIndex(1);
    QVERIFY(f.ComboBox12->isEnabled());
}

void tst_MainWindow::loadLeavesListsWhenNotCarried()
{
    TMain_Form &f = *m_form;
    f.ComboBox12->setItemIndex(9);
    // Field 14 is 05 where the default has 07, so the bit worth 2 is missing. The decoder then
    // gives no timeout at all, although the last field still reads 05, and the list must keep the
    // index 9 set above.
    const auto decoded = DecodeSettingsAnswer(answerFor("00080808080808080808082001000505"));
    QVERIFY(decoded);
    QVERIFY(!decoded->settings.TimeoutDelay);
    f.LoadSettingsIntoWindow(decoded->settings, decoded->FirmwareVersion);
    QCOMPARE(f.RadioGroup9->ItemIndex(), 1);
    QVERIFY(!f.ComboBox12->isEnabled());
    QCOMPARE(f.ComboBox12->ItemIndex(), 9);

    // Indexes run from 0 to 19, so 20 and -1 lie just outside either end. Such a value must leave
    // the list at its former item: the delays at 8 from the load before, the timeout at 9.
    SequencerSettings outOfRange;
    outOfRange.TxDelay[2] = 20;
    outOfRange.RxDelay[0] = -1;
    outOfRange.TimeoutDelay = 20;
    f.LoadSettingsIntoWindow(outOfRange, QStringLiteral("??"));
    // TxDelay[2] belongs to ComboBox6 and RxDelay[0] to ComboBox1: transmit delays go to the even
    // lists and receive delays to the odd ones.
    QCOMPARE(f.ComboBox6->ItemIndex(), 8);
    QCOMPARE(f.ComboBox1->ItemIndex(), 8);
    QCOMPARE(f.ComboBox12->ItemIndex(), 9);

    const auto again = DecodeSettingsAnswer(answerFor("00080808080808080808082001000712"));
    QVERIFY(again);
    f.LoadSettingsIntoWindow(again->settings, again->FirmwareVersion);
    QVERIFY(f.ComboBox12->isEnabled());
    // The fields are hexadecimal, so "12" must select index 18 and not 12.
    QCOMPARE(f.ComboBox12->ItemIndex(), 0x12);
}

void tst_MainWindow::readSettings_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("start-up") << QByteArray("00080808080808080808082001000705");
    // The ten delay fields all differ, so two lists swapped in loading or reading would change the
    // image. 13 hex is 19, the last index.
    QTest::newRow("every field set apart") << QByteArray("050001020313040506070820012B0613");
    // Field 11 is 04, which leaves OUT-3 as the last output that is on. The delays of the locked
    // lists still have to come back in the image unchanged.
    QTest::newRow("off from OUT-4, lists and boxes locked but kept")
        << QByteArray("0300010203130405060708040025070A");
    QTest::newRow("no-current PTT, timeout tone alone")
        << QByteArray("3F0808080808080808080820003F0213");
}

void tst_MainWindow::readSettings()
{
    // Loading what the box holds and reading the window back must give the same image:
    // a write right after a read sends the box its own settings.
    QFETCH(QByteArray, image);
    // Guards the rows themselves: a mistyped image of another length fails here and not as a
    // puzzling decoding error.
    QCOMPARE(image.size(), 32);
    TMain_Form &f = *m_form;
    const auto decoded = DecodeSettingsAnswer(answerFor(image));
    QVERIFY(decoded);
    f.LoadSettingsIntoWindow(decoded->settings, decoded->FirmwareVersion);
    QCOMPARE(EncodeSettingsImage(f.ReadSettingsFromWindow()), image);
}

// Goes through each way the port can change: keys that choose an item, typed text, Enter on typed
// text, and a change made by code. The first three move the line's port; the last does not.
void tst_MainWindow::portRule()
{
    TMain_Form &f = *m_form;
    QVERIFY(showOnPage(f.TabSheet6));
    f.ComboBox11->setFocus();

    // Down from no item picks "1", then "2", "3".
    QTest::keyClick(f.ComboBox11, Qt::Key_Down);
    QCOMPARE(m_line->Port(), 1);
    QTest::keyClick(f.ComboBox11, Qt::Key_Down);
    QTest::keyClick(f.ComboBox11, Qt::Key_Down);
    QCOMPARE(f.ComboBox11->Text(), QStringLiteral("3"));
    QCOMPARE(m_line->Port(), 3);
    QTest::keyClick(f.ComboBox11, Qt::Key_Up);
    QTest::keyClick(f.ComboBox11, Qt::Key_Up);
    QCOMPARE(m_line->Port(), 1);

    // Typed text chooses no item, even when it spells one, and never becomes an item.
    f.ComboBox11->lineEdit()->selectAll();
    // The keys replace the selected text with "2". An item with that text exists, but while typing
    // no item counts as chosen and the port is 0.
    QTest::keyClicks(f.ComboBox11->lineEdit(), QStringLiteral("2"));
    QCOMPARE(f.ComboBox11->Text(), QStringLiteral("2"));
    QCOMPARE(f.ComboBox11->ItemIndex(), -1);
    QCOMPARE(m_line->Port(), 0);
    // Enter on a text that spells an item picks that item; on any other text it picks
    // nothing, and the text is not added to the list.
    QTest::keyClick(f.ComboBox11->lineEdit(), Qt::Key_Return);
    // Item 1 carries the text "2", and the port follows as item index plus one.
    QCOMPARE(f.ComboBox11->ItemIndex(), 1);
    QCOMPARE(m_line->Port(), 2);
    f.ComboBox11->lineEdit()->selectAll();
    QTest::keyClicks(f.ComboBox11->lineEdit(), QStringLiteral("7"));
    QTest::keyClick(f.ComboBox11->lineEdit(), Qt::Key_Return);
    // An editable QComboBox adds a typed text to its list on Enter by default. The count of 4
    // shows that this box does not.
    QCOMPARE(f.ComboBox11->count(), 4);
    QCOMPARE(f.ComboBox11->ItemIndex(), -1);
    QCOMPARE(m_line->Port(), 0);

    // A choice made by program code is not the user's: the port stays.
    f.ComboBox11->setItemIndex(3);
    QCOMPARE(m_line->Port(), 0);
    QVERIFY(!m_line->Opened());
}

void tst_MainWindow::portBoxSaysWhatThePortIs()
{
    // A station of the test's own: its COMn entries are what the window describes.
    TestStation station;
    QVERIFY2(station.startBox(1), qPrintable(station.error()));
    // The window from init() was built before the station existed, so it is replaced by one built
    // with the station in place.
    cleanup();
    init();
    TMain_Form &f = *m_form;
    QVERIFY(showOnPage(f.TabSheet6));
    // The path is resolved through any symbolic links, because the description names the device
    // itself and not the entry that leads to it.
    const QString box = QFileInfo(station.box().slavePath()).canonicalFilePath();
    QCOMPARE(f.PortDescription->text(), QStringLiteral("COM1 \u2192 ") + box);

    f.ComboBox11->setFocus();
    QTest::keyClick(f.ComboBox11, Qt::Key_Down);
    QTest::keyClick(f.ComboBox11, Qt::Key_Down);
    // Three Down keys from no item reach item 2, which is COM3. The station has a box on COM1
    // alone, so the text must say that nothing is there.
    QTest::keyClick(f.ComboBox11, Qt::Key_Down);
    QCOMPARE(m_line->Port(), 3);
    QCOMPARE(f.PortDescription->text(), QStringLiteral("COM3 \u2192 nothing there"));

    // Link Adapter opens its dialog over the window; a port it links becomes the chosen one.
    f.LinkAdapterClick();
    auto *dialog = f.findChild<LinkAdapterDialog *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->port(), 3);
    dialog->reject();
    // An empty string from MakePortLink means success. Afterwards COM2 leads to the same box as
    // COM1, so the description can be compared with the same path.
    QVERIFY(MakePortLink(station.path(), 2, station.box().slavePath()).isEmpty());
    // Unlike setItemIndex(), which leaves the line's port alone, this choice made by code must
    // carry the line along to port 2.
    f.PortLinked(2);
    QCOMPARE(f.ComboBox11->ItemIndex(), 1);
    QCOMPARE(m_line->Port(), 2);
    QCOMPARE(f.PortDescription->text(), QStringLiteral("COM2 \u2192 ") + box);
    // A port the box does not list leaves the choice as it was.
    f.PortLinked(9);
    QCOMPARE(m_line->Port(), 2);
    // Destroys the window that used the station while the station still exists, then leaves a
    // complete fixture behind for the cleanup() that Qt Test calls.
    cleanup();
    init();
}

void tst_MainWindow::hints()
{
    TMain_Form &f = *m_form;
    QVERIFY(showOnPage(f.TabSheet7));
    QTest::mouseClick(f.CheckBox7, Qt::LeftButton);
    QVERIFY(Hints::enabled());
    // The setting belongs to Hints as a whole and not to this window, so it outlives the fixture.
    // The second click also puts it back to off for the cases that follow.
    QTest::mouseClick(f.CheckBox7, Qt::LeftButton);
    QVERIFY(!Hints::enabled());

    const QString feedback = Hints::hint(f.CheckBox1);
    // The text is matched character for character, the double blank included.
    QVERIFY(feedback.contains(QStringLiteral("sound and  a red LED")));
    QCOMPARE(Hints::hint(f.StaticText9), feedback);
    QCOMPARE(Hints::hint(f.Bevel2), feedback);
    QVERIFY(Hints::hint(f.StaticText7).isEmpty());
    QVERIFY(Hints::hint(f.StaticText8).isEmpty());
    QVERIFY(Hints::hint(f.RadioGroup7).contains(QStringLiteral("RX-TX transition.")));
    QVERIFY(Hints::hint(f.Label14).contains(QStringLiteral("TX-RX transiton.")));
    QCOMPARE(Hints::hint(f.ComboBox12), Hints::hint(f.Label16));
    // All children of the group must carry its hint, so the pointer meets the same text wherever
    // it rests inside the group.
    for (QWidget *w : f.GroupBox3->findChildren<QWidget *>())
        QCOMPARE(Hints::hint(w), Hints::hint(f.GroupBox3));
    QVERIFY(Hints::hint(f.GroupBox3).endsWith(QStringLiteral("Read or Write operation")));
    for (QWidget *page : {f.TabSheet7, f.TabSheet8}) {
        QVERIFY(page->toolTip().isEmpty());
        for (QWidget *w : page->findChildren<QWidget *>())
            QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }
    // The same 20000 as Hints::hidePause(), given to the widget as its own tooltip duration.
    QCOMPARE(f.RadioGroup1->toolTipDuration(), 20000);
}

void tst_MainWindow::transferButtonsAndClose_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("Read From Sequencer") << false;
    QTest::newRow("Write to Sequencer") << true;
}

void tst_MainWindow::transferButtonsAndClose()
{
    QFETCH(bool, write);
    TMain_Form &f = *m_form;
    QVERIFY(showOnPage(f.TabSheet6));
    f.setResultField(QStringLiteral(" Success "), QColor(0, 255, 0));
    f.ProgressBar1->setValue(60);
    // A screen reader that met the buttons before keeps them by the ids it got then.
    QList<QAccessible::Id> met;
    // Asking for the ids now registers the interfaces before the state changes. Further down they
    // are looked up by id alone, which shows that the same interfaces stay valid and report the
    // new state.
    for (QWidget *button : {static_cast<QWidget *>(f.BitBtn3), static_cast<QWidget *>(f.BitBtn4)})
        met << QAccessible::uniqueId(QAccessible::queryAccessibleInterface(button));

    QTest::mouseClick(write ? f.BitBtn3 : f.BitBtn4, Qt::LeftButton);
    // One branch is cast so that the conditional has a common type; the other pointer then
    // converts to QDialog by itself.
    QDialog *shown = write ? static_cast<QDialog *>(Confirm_Write) : Confirm_Read;
    QDialog *other = write ? static_cast<QDialog *>(Confirm_Read) : Confirm_Write;
    QVERIFY(!f.takesInput());
    QVERIFY(shown->isVisible());
    QVERIFY(!other->isVisible());
    for (const QAccessible::Id id : met)
        QVERIFY(QAccessible::accessibleInterface(id)->state().disabled);
    // Opening the confirmation must not clear the result of the transfer before it; the user may
    // still answer NO.
    QCOMPARE(f.Label13->text(), QStringLiteral(" Success "));
    QCOMPARE(f.ProgressBar1->value(), 60);

    // Meanwhile the window takes nothing, its close box included.
    QTest::mouseClick(f.BitBtn4, Qt::LeftButton);
    QVERIFY(!other->isVisible());
    QVERIFY(!f.close());
    QVERIFY(f.isVisible());

    // The dialog is hidden without an answer, so the case gives input back itself. Only then may
    // the window close.
    shown->hide();
    f.setTakesInput(true);
    QVERIFY(f.close());
    QVERIFY(!f.isVisible());
}

// Walks through all controls, so a control added later without an accessible name fails here with
// its class name.
void tst_MainWindow::accessibleNames()
{
    TMain_Form &f = *m_form;
    for (QWidget *w : f.findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) ||
                             qobject_cast<QProgressBar *>(w) || qobject_cast<QGroupBox *>(w);
        // The widgets inside a combo box are parts that Qt creates; the box itself carries the
        // name, so they are passed over.
        if (!control || qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        QVERIFY2(!w->accessibleName().trimmed().isEmpty(), w->metaObject()->className());
    }
    QCOMPARE(f.ComboBox2->accessibleDescription(), QStringLiteral("TX delay OUT-1 to OUT-2"));
    QCOMPARE(f.ComboBox9->accessibleDescription(), QStringLiteral("RX delay OUT-6 to OUT-5"));
    QCOMPARE(f.Label11->buddy(), f.ComboBox11);
    QCOMPARE(f.Label16->buddy(), f.ComboBox12);
    // The result fields are read by their changing text; what they are is their description.
    QVERIFY(f.Label13->accessibleName().isEmpty());
    QCOMPARE(f.Label13->accessibleDescription(), QStringLiteral("Transfer Result"));
}

// Takes each page in turn and checks that every widget lies within the page and that its text
// needs no more width than the widget has. The result depends on the font and style in use, so a
// change to either can fail this case without any change of text.
void tst_MainWindow::textsFit()
{
    // Every text shows whole on its page at the window's face.
    TMain_Form &f = *m_form;
    f.show();
    for (int page = 0; page < f.PageControl1->count(); ++page) {
        f.PageControl1->setCurrentIndex(page);
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QWidget *sheet = f.PageControl1->currentWidget();
        for (QWidget *w : sheet->findChildren<QWidget *>()) {
            // Skips widgets that were hidden on purpose; the question is asked relative to the
            // page.
            if (!w->isVisibleTo(sheet))
                continue;
            const QRect inSheet(w->mapTo(sheet, QPoint(0, 0)), w->size());
            auto *asLabel = qobject_cast<QLabel *>(w);
            const QString what = asLabel ? asLabel->text() : w->accessibleName();
            QVERIFY2(sheet->rect().contains(inSheet), qPrintable(what));
            // Stays 0 for widgets whose text is not measured, such as wrapped labels, pictures and
            // containers, and those then pass the width check. For the others it is the text width
            // plus what the style draws beside it, like the indicator and its spacing.
            int need = 0;
            if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && l->pixmap().isNull())
                need = l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->frameWidth();
            else if (auto *b = qobject_cast<QRadioButton *>(w))
                need = b->fontMetrics().horizontalAdvance(b->text()) +
                       b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                       b->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
            else if (auto *c = qobject_cast<QCheckBox *>(w))
                need = c->fontMetrics().horizontalAdvance(c->text()) +
                       c->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
            else if (auto *p = qobject_cast<QPushButton *>(w))
                need = p->fontMetrics().horizontalAdvance(p->text()) + 8;
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                need = g->fontMetrics().horizontalAdvance(g->title()) + 8;
            // A separate test and not another branch: a combo box is measured by its items against
            // the edit field, which is narrower than the whole widget, while its need stays 0.
            if (auto *c = qobject_cast<QComboBox *>(w)) {
                // Every item must show whole in the field, not just the current one.
                QStyleOptionComboBox option;
                option.initFrom(c);
                // Set by hand because initFrom() fills in only the general widget options, and a
                // style may place the field differently in an editable box.
                option.editable = c->isEditable();
                const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, c);
                for (int i = 0; i < c->count(); ++i)
                    QVERIFY2(c->fontMetrics().horizontalAdvance(c->itemText(i)) <= field.width(),
                             qPrintable(c->itemText(i)));
            }
            QVERIFY2(
                need <= w->width(),
                qPrintable(
                    QStringLiteral("%1 needs %2, has %3").arg(what).arg(need).arg(w->width())));
        }
    }
    // The tab captions must fit side by side; a bar wider than the tab widget would have to scroll
    // or shorten them.
    QTabBar *bar = f.PageControl1->findChild<QTabBar *>();
    QVERIFY(bar->sizeHint().width() <= f.PageControl1->width());
}

void tst_MainWindow::iconIsTheMenuIcon_data()
{
    addMenuIconSizeRows();
}

void tst_MainWindow::iconIsTheMenuIcon()
{
    // The window icon at each size the menu has a bitmap of, and the About page's picture at
    // its own size, look exactly like the menu entry.
    QFETCH(int, size);
    const QPixmap window = m_form->windowIcon().pixmap(QSize(size, size));
    // QIcon::pixmap() may return a smaller picture than asked for, so the size is checked before
    // the pixels are compared.
    QCOMPARE(window.size(), QSize(size, size));
    const QString difference =
        differenceFromMenuIcon(window, QStringLiteral("org.zentrova.Vornex"));
    // An empty string means that no difference was found; otherwise the text says what differs and
    // becomes the failure message.
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The About picture has a single size, so it is compared in the 64 row alone.
    if (size == 64) {
        const QString about =
            differenceFromMenuIcon(m_form->Image1->pixmap(), QStringLiteral("org.zentrova.Vornex"));
        QVERIFY2(about.isEmpty(), qPrintable(about));
    }
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
