// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window.h"

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "colours.h"
#include "fonts.h"
#include "hints.h"
#include "input_block.h"
#include "link_adapter_dialog.h"
#include "message_boxes.h"
#include "output_rules.h"
#include "pictures.h"
#include "port_borrowing.h"
#include "setting_texts.h"
#include "settings_file.h"
#include "transfer_script.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>

#include <cstdio>

// Builds the eight-page setup window for a T/R sequencer and moves its settings between the
// controls, a settings file and the box on a serial line. A transfer begins at a button, which
// blocks the window's input and shows a confirm form; RunRead or RunWrite then gets the port, runs
// a script on it, hands the port back and shows the result. The input block tells the window that
// a transfer owns it, while m_preparing and m_endRequested let a request to end wait for a run in
// hand. The pages must be built before hints and handlers are attached, since both use the control
// pointers the pages fill in.
TMain_Form *Main_Form = nullptr;

namespace {

// A field of the box's answer that is not hexadecimal, told in the tool's own box.
class BoxHexMessage final : public HexMessage
{
public:
    // finishRead passes an object of this class to the decoder, so a text the decoder reports
    // through it reaches the user as an information box.
    void notHexadecimal(const QString &text) override
    {
        messageBoxes().information(QString::fromLatin1(kSetupTitle), text);
    }
};

// These constants are built while the program loads, before a QApplication exists. QColor is a
// plain value and allows that; a QPixmap placed here would not work.
const QColor kOutputGreen = toQColor(OutputColourRgb(OutputColour::Green));
const QColor kGrey = toQColor(OutputColourRgb(OutputColour::Grey));
const QColor kRed = toQColor(clRed);
const QColor kNavy = toQColor(clNavy);
const QColor kBlue = toQColor(clBlue);
const QColor kTeal(0, 128, 128);
const QColor kMaroon = toQColor(clMaroon);
const QColor kWhite(255, 255, 255);

constexpr int kHidePauseMs = 20000;
// Both start indices count from zero: 8 picks the ninth delay and 5 the sixth timeout. The item
// texts must keep at least that many entries.
constexpr int kStartDelayIndex = 8;
constexpr int kStartTimeoutIndex = 5;

// The pages' inner frame, the same on every page.
const QRect kFrame(4, 3, 600, 164);

// applyHints hands each of these texts to a set of related controls, so one edit here changes the
// hint for the whole set.
const QString kOutputHint = QStringLiteral(
    "Select the default state for each of the outputs. Default state is the output state when "
    "the TR Sequencer is in Receive mode. N.O. is normally open, N.C. is normally closed. OFF "
    "turns off the output.");
const QString kDelayHint = QStringLiteral(
    "This tab sets the delays inserted by the TR Sequencer between two output transitions to "
    "let the radio components stabilize. A good example of this is a RF Relay that takes a "
    "known amount of time to switch. Times are in milliseconds.");
const QString kFeedbackHint = QStringLiteral(
    "Output Feedback allows to detect when the output switch actually happens. It will wait "
    "for the switch before treating the next output. An alarm will sound and  a red LED will "
    "show which output is faulty if the switch is not detected within 200ms.");
const QString kPttFrameHint =
    QStringLiteral("Puhs-To-Talk input logic can be selected based on the type of device used "
                   "to trigger a TX-RX transiton.");
const QString kPttGroupHint =
    QStringLiteral("Puhs-To-Talk input logic can be selected based on the type of device used "
                   "to trigger a RX-TX transition.");
const QString kSwitchingToneHint = QStringLiteral(
    "The Output Switching Tones provide an audible confirmation (short beep) that switching of "
    "each output is completed. The tone pitch increases as the sequence progresses. When the "
    "last output switch is completed, a longer tone is emitted.");
const QString kAlarmToneHint = QStringLiteral(
    "These buttons enable the Audible feedback alarm. If enabled, the alarm will sound and a "
    "red LED will show which output is faulty if the switch is not detected within 200ms.");
const QString kTimeoutToneHint = QStringLiteral(
    "The Tx Timeout Tone provide an audible alarm if the TR sequencer stays in Tx mode longer "
    "than the timeout delay. The timeout delay is set by selecting a duration in the pull down "
    "list. Time is listed in minutes.");
const QString kPortHint = QStringLiteral(
    "This control selects the RS-232 (serial) port used to communicate with the TR sequencer. "
    "The Port numbers map the the standard PC COM port address mapping.");
const QString kTransferHint =
    QStringLiteral("These buttons trigger the setting transfer to/from the TR sequencer. The "
                   "COM port selected in the Setup box is used to transfer data.");
const QString kFileHint = QStringLiteral(
    "These buttons keep the settings shown in a file, or show the settings kept in a file. "
    "They do not talk to the TR sequencer: Write to Sequencer then sends what is shown.");
const QString kResultHint = QStringLiteral(
    "This box shows setting transfer result, progress and also displays the TR Sequencer "
    "Firmware (software) version after a Read or Write operation");

// Labels draw their text with WindowText and push buttons with ButtonText, so both roles are set
// and the helper serves either kind.
void setTextColour(QWidget *widget, const QColor &colour)
{
    // WindowText is changed for the active and inactive groups alone, which leaves a disabled
    // label its usual dimmed colour. The two-argument setColor used for ButtonText covers the
    // disabled group too.
    QPalette pal = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    // A label or plain frame does not paint its palette's Window colour by itself; without this
    // flag the new background would stay invisible.
    widget->setAutoFillBackground(true);
}

// An invalid colour, the default, means the label keeps the palette's own text colour. The align
// argument gives the horizontal part; vertical centring is added here, so a caller that wants the
// text at the top must set the alignment again afterwards.
QLabel *label(QWidget *parent, const QString &text, const QRect &geometry, bool bold = false,
              const QColor &colour = QColor(), Qt::Alignment align = Qt::AlignLeft)
{
    auto *l = new QLabel(text, parent);
    l->setFont(uiFont(11, bold));
    l->setGeometry(geometry);
    l->setAlignment(align | Qt::AlignVCenter);
    if (colour.isValid())
        setTextColour(l, colour);
    return l;
}

QLabel *heading(QWidget *parent, const QString &text, int y, const QColor &colour,
                const QRect &frame = kFrame)
{
    // The label spans the frame less two pixels on each side, so centring the text in the label
    // centres it in the frame: for kFrame it starts at 6 and is 596 wide.
    return label(parent, text, QRect(frame.x() + 2, y, frame.width() - 4, 16), true, colour,
                 Qt::AlignHCenter);
}

QFrame *bevel(QWidget *parent, const QRect &geometry)
{
    auto *frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setGeometry(geometry);
    // The frame and the controls seen on it are siblings on the page. Lowering it keeps it beneath
    // them, whatever the order in which they are made.
    frame->lower();
    return frame;
}

// A white bold tag on navy with a sunken border.
QLabel *tag(QWidget *parent, const QString &text, const QRect &geometry)
{
    QLabel *t = label(parent, text, geometry, true, kWhite, Qt::AlignHCenter);
    t->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setBackground(t, kNavy);
    return t;
}

TComboBox *list(QWidget *parent, const QStringList &items, const QRect &geometry,
                const QString &name)
{
    auto *box = new TComboBox(parent);
    box->setFont(uiFont(11));
    box->addItems(items);
    // The popup is as long as the list, so the items show without scrolling. The cast is there
    // because Qt 6 counts list sizes in a wider type than int.
    box->setDropDownCount(static_cast<int>(items.size()));
    box->setGeometry(geometry);
    // Screen readers on Linux announce a list by its item, so the description says what it
    // sets as well as the name.
    box->setAccessibleName(name);
    box->setAccessibleDescription(name);
    return box;
}

TRadioGroup *group(QWidget *parent, const QString &caption, const QStringList &items,
                   const QRect &geometry, bool bold = false)
{
    auto *g = new TRadioGroup(caption, items, parent);
    g->setFont(uiFont(11, bold));
    for (int i = 0; i < g->Count(); ++i)
        g->button(i)->setFont(uiFont(11, bold));
    g->setGeometry(geometry);
    g->setAccessibleName(caption);
    return g;
}

} // namespace

// The window keeps a pointer to the line and does not own it, so the line has to outlive the
// window.
TMain_Form::TMain_Form(SerialLine &line, double waitScale, QWidget *parent)
    : QWidget(parent)
    , m_line(&line)
    , m_transfer(waitScale)
{
    Hints::installHints();
    setWindowTitle(QStringLiteral("Morlendt's \"Zentrova\" T/R Sequencer Setup Tool"));
    setWindowIcon(ProgramIcon());
    setFont(uiFont(11));
    setFixedSize(627, 211);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(5, 7, 616, 198);
    // With no scroll buttons and no shortened titles, the titles of all eight tabs must fit the
    // width of 616; the narrow tab padding set below helps them to.
    PageControl1->setUsesScrollButtons(false);
    PageControl1->setElideMode(Qt::ElideNone);
    PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 2px; }"));
    // The pages are made without a parent; addTab then hands them to the tab widget, which owns
    // them from there on.
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet4 = new QWidget;
    TabSheet5 = new QWidget;
    TabSheet6 = new QWidget;
    TabSheet7 = new QWidget;
    TabSheet8 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("   Output Config.   "));
    PageControl1->addTab(TabSheet2, QStringLiteral(" Sequence Delays "));
    PageControl1->addTab(TabSheet3, QStringLiteral(" Output Feedback "));
    PageControl1->addTab(TabSheet4, QStringLiteral(" PTT Logic "));
    PageControl1->addTab(TabSheet5, QStringLiteral(" Tones "));
    PageControl1->addTab(TabSheet6, QStringLiteral(" Settings Transfer"));
    // TabSheet8 is added before TabSheet7, so tab positions do not follow the member numbers. Code
    // that asks which page is showing must compare widgets, as connectHandlers does, and not
    // indices.
    PageControl1->addTab(TabSheet8, QStringLiteral(" About..."));
    PageControl1->addTab(TabSheet7, QStringLiteral(" Help "));
    PageControl1->setAccessibleName(QStringLiteral("Settings pages"));

    // The selectors get their first items while the pages are built, before connectHandlers runs,
    // so no output rule fires on a half-built window. Both calls after the pages need the controls
    // of every page.
    buildPage1();
    buildPage2();
    buildPage3();
    buildPage4();
    buildPage5();
    buildPage6();
    buildPage7();
    buildPage8();
    applyHints();
    connectHandlers();

    // availableGeometry leaves out task bars and docks. Half of the fixed 627 by 211 size, the
    // point (313, 105), is subtracted from its centre to get the top left corner.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // Before a screen reader first looks: it keeps each control's first description.
    InputBlock::describeBlocks(this);
    FormCreate();
}

// The controls and the link adapter dialog are children of this widget, so Qt deletes them with
// it.
TMain_Form::~TMain_Form() = default;

void TMain_Form::buildPage1()
{
    QWidget *page = TabSheet1;
    Bevel3 = bevel(page, kFrame);
    Label3 = heading(page, QStringLiteral("TX SEQUENCE ORDER"), 9, kRed);
    Label4 = heading(page, QStringLiteral("RX SEQUENCE ORDER"), 142, kNavy);

    const QStringList threeItems = OutputItemTexts();
    // OUT-1 and OUT-2 offer the first two items only, so the third item cannot be picked for them;
    // OUT-3 to OUT-6 have all three.
    const QStringList twoItems = threeItems.first(2);
    // The array holds the addresses of the member pointers, so the loop fills in RadioGroup1 to
    // RadioGroup6 themselves and not copies of them.
    TRadioGroup **groups[] = {&RadioGroup1, &RadioGroup2, &RadioGroup3,
                              &RadioGroup4, &RadioGroup5, &RadioGroup6};
    QList<int> centres;
    for (int i = 0; i < kOutputCount; ++i) {
        const int x = 27 + 96 * i;
        // The arrow picture is a child of the frame, so the centres are measured from the frame's
        // left edge: 27 + 36 - 4 = 59 for OUT-1 and 507 + 36 - 4 = 539 for OUT-6.
        centres << x + 36 - kFrame.x();
        *groups[i] = group(page, QStringLiteral("OUT-%1 Rx").arg(i + 1),
                           i < 2 ? twoItems : threeItems, QRect(x, 52, 73, 57), true);
        (*groups[i])->setFontColor(kWhite);
        (*groups[i])->setItemIndex(0);
        (*groups[i])->setColor(kOutputGreen);
    }
    // As a child of the lowered frame the picture lies under the selectors too and cannot cover
    // them or take their clicks.
    auto *picture = new QLabel(Bevel3);
    picture->setGeometry(QRect(QPoint(0, 0), kFrame.size()));
    picture->setPixmap(ArrowPicture(kFrame.size(), centres, 22, 36, 124));
    picture->setAccessibleName(QStringLiteral("TX order OUT-1 to OUT-6, RX order OUT-6 to OUT-1"));
}

void TMain_Form::buildPage2()
{
    QWidget *page = TabSheet2;
    Bevel1 = bevel(page, kFrame);
    Label6 = heading(page, QStringLiteral("TX SEQUENCE DELAYS"), 6, kRed);
    Label7 = heading(page, QStringLiteral("RX SEQUENCE DELAYS"), 145, kNavy);

    QLabel **tags[] = {&StaticText1, &StaticText2, &StaticText3,
                       &StaticText4, &StaticText5, &StaticText6};
    QList<int> centres;
    for (int i = 0; i < kOutputCount; ++i) {
        const int centre = kFrame.x() + 50 + 100 * i;
        // The tags are placed in page coordinates, the arrows in the frame's own: OUT-1 has its
        // centre at 54 on the page and at 50 in the picture.
        centres << centre - kFrame.x();
        *tags[i] = tag(page, QStringLiteral("OUT-%1").arg(i + 1), QRect(centre - 28, 74, 56, 20));
    }
    // Even-numbered lists hold the TX delays and odd-numbered ones the RX delays. txDelayLists and
    // rxDelayLists rely on the same split and order.
    TComboBox **tx[] = {&ComboBox2, &ComboBox4, &ComboBox6, &ComboBox8, &ComboBox10};
    TComboBox **rx[] = {&ComboBox1, &ComboBox3, &ComboBox5, &ComboBox7, &ComboBox9};
    for (int k = 0; k < kDelayCount; ++k) {
        // A delay sits halfway between the two outputs it separates: for k = 0 the centre is 104,
        // between OUT-1 at 54 and OUT-2 at 154. The same k means the same pair in both rows, so
        // the RX list for k = 0 is the step from OUT-2 back to OUT-1, the last one on the way to
        // receive.
        const int centre = kFrame.x() + 100 + 100 * k;
        *tx[k] = list(page, DelayItemTexts(), QRect(centre - 40, 26, 80, 22),
                      QStringLiteral("TX delay OUT-%1 to OUT-%2").arg(k + 1).arg(k + 2));
        *rx[k] = list(page, DelayItemTexts(), QRect(centre - 40, 119, 80, 22),
                      QStringLiteral("RX delay OUT-%1 to OUT-%2").arg(k + 2).arg(k + 1));
    }
    auto *picture = new QLabel(Bevel1);
    picture->setGeometry(QRect(QPoint(0, 0), kFrame.size()));
    picture->setPixmap(ArrowPicture(kFrame.size(), centres, 32, 60, 105));
    picture->setAccessibleName(QStringLiteral("TX order OUT-1 to OUT-6, RX order OUT-6 to OUT-1"));
}

void TMain_Form::buildPage3()
{
    QWidget *page = TabSheet3;
    Bevel2 = bevel(page, kFrame);
    Label8 = heading(page, QStringLiteral("TX / RX OUTPUT FEEDBACK"), 14, kBlue);
    QLabel **tags[] = {&StaticText7,  &StaticText8,  &StaticText9,
                       &StaticText10, &StaticText11, &StaticText12};
    QCheckBox **boxes[] = {&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4, &CheckBox5, &CheckBox6};
    for (int i = 0; i < kOutputCount; ++i) {
        const int centre = kFrame.x() + 50 + 100 * i;
        *tags[i] =
            tag(page, QStringLiteral("OUT-%1 FB").arg(i + 1), QRect(centre - 36, 58, 72, 20));
        auto *box = new QCheckBox(QStringLiteral("Enable"), page);
        box->setFont(uiFont(11));
        box->setGeometry(centre - 28, 94, 64, 20);
        // The six boxes share the visible text "Enable", so the accessible name says which output
        // each one belongs to.
        box->setAccessibleName(QStringLiteral("Enable OUT-%1 feedback").arg(i + 1));
        *boxes[i] = box;
    }
}

void TMain_Form::buildPage4()
{
    QWidget *page = TabSheet4;
    // This page's frame is only 44 high, because it surrounds the heading alone; the selector
    // stands below it.
    const QRect frame(kFrame.x(), kFrame.y(), kFrame.width(), 44);
    Bevel4 = bevel(page, frame);
    Label14 = heading(page, QStringLiteral("SEQUENCER PUSH-TO-TALK INPUT LOGIC"), 17, kBlue);
    // The order of the two items carries meaning: index 0 is read and loaded as CurrentKeyed and
    // index 1 as NoCurrentKeyed. The group is centred in the frame, at 4 + (600 - 529) / 2 = 39.
    RadioGroup7 =
        group(page, QStringLiteral("Select"),
              {QStringLiteral("Current-Keyed:        Apply Voltage/Current at PTT input to trigger "
                              "Sequencer PTT"),
               QStringLiteral("No-Current-Keyed:  Remove Supply Voltage/Current at PTT input to "
                              "trigger PTT (NOT RECOMMENDED)")},
              QRect(kFrame.x() + (kFrame.width() - 529) / 2, 70, 529, 77));
    // The visible caption is just "Select", which says nothing when read aloud, so the name that
    // group() took from it is replaced.
    RadioGroup7->setAccessibleName(QStringLiteral("PTT input logic"));
    // The longer item is a little wider than the group at the window's face: the letters
    // move a shade closer so that it fits whole.
    QFont tight = uiFont(11);
    tight.setLetterSpacing(QFont::PercentageSpacing, 96);
    for (int i = 0; i < RadioGroup7->Count(); ++i)
        RadioGroup7->button(i)->setFont(tight);
    RadioGroup7->setItemIndex(0);
}

void TMain_Form::buildPage5()
{
    QWidget *page = TabSheet5;
    // QRect::right() is the last column inside, here 4 + 186 - 1 = 189. Adding 7 starts the next
    // panel at 196 and leaves six free columns between them.
    const QRect left(kFrame.x(), kFrame.y(), 186, kFrame.height());
    const QRect middle(left.right() + 7, kFrame.y(), 186, kFrame.height());
    // The third panel takes what is left up to the common right edge: middle ends at 381, so this
    // one starts at 388 and is 603 - 381 - 6 = 216 wide, ending at 603 again.
    const QRect right(middle.right() + 7, kFrame.y(), kFrame.right() - middle.right() - 6,
                      kFrame.height());
    Bevel6 = bevel(page, left);
    Bevel8 = bevel(page, middle);
    Bevel7 = bevel(page, right);
    Label15 = heading(page, QStringLiteral("SWITCHING TONES"), 14, kBlue, left);
    Label17 = heading(page, QStringLiteral("FB ALARM TONE"), 14, kBlue, middle);
    Label5 = heading(page, QStringLiteral("TX TIMEOUT TONE"), 14, kBlue, right);

    const QSize size(122, 62);
    // In the three tone groups index 0 stands for on and index 1 for off; ReadSettingsFromWindow
    // and LoadSettingsIntoWindow depend on that order of the item texts.
    RadioGroup8 = group(page, QStringLiteral("Select"), SwitchingToneItemTexts(),
                        QRect(QPoint(left.center().x() - size.width() / 2, 56), size));
    RadioGroup8->setAccessibleName(QStringLiteral("Switching tones"));
    RadioGroup10 = group(page, QStringLiteral("Select"), ToneItemTexts(),
                         QRect(QPoint(middle.center().x() - size.width() / 2, 56), size));
    RadioGroup10->setAccessibleName(QStringLiteral("Feedback alarm tone"));
    // This group stands at the panel's left instead of its middle, to leave room for the timeout
    // list: it covers 398 to 509, and the list starts at 518.
    RadioGroup9 = group(page, QStringLiteral("Select"), ToneItemTexts(),
                        QRect(QPoint(right.x() + 10, 56), QSize(112, size.height())));
    RadioGroup9->setAccessibleName(QStringLiteral("TX timeout tone"));
    for (TRadioGroup *g : {RadioGroup8, RadioGroup10, RadioGroup9})
        g->setItemIndex(0);

    Label16 = label(page, QStringLiteral("Timeout Delay"), QRect(right.x() + 130, 62, 84, 16));
    ComboBox12 = list(page, TimeoutItemTexts(), QRect(right.x() + 130, 80, 82, 22),
                      QStringLiteral("Timeout Delay"));
    Label16->setBuddy(ComboBox12);
}

void TMain_Form::buildPage6()
{
    QWidget *page = TabSheet6;
    auto box = [page](const QString &caption, const QRect &geometry) {
        auto *g = new QGroupBox(caption, page);
        g->setFont(uiFont(11));
        g->setGeometry(geometry);
        g->setAccessibleName(caption);
        return g;
    };
    // Wide enough for the port's description and the Link Adapter button beside the port
    // box; the results keep room for their longest text.
    GroupBox2 = box(QStringLiteral("Setup"), QRect(kFrame.x(), kFrame.y(), 200, kFrame.height()));
    GroupBox1 = box(QStringLiteral("Settings Transfer"),
                    QRect(GroupBox2->geometry().right() + 7, kFrame.y(), 160, kFrame.height()));
    // The result box fills the rest of the frame: the setup box ends at 203, the transfer box runs
    // from 210 to 369, so this one starts at 376 and is 228 wide.
    GroupBox3 = box(QStringLiteral("Transfer Results"),
                    QRect(GroupBox1->geometry().right() + 7, kFrame.y(),
                          kFrame.right() - GroupBox1->geometry().right() - 6, kFrame.height()));

    Label11 = label(GroupBox2, QStringLiteral("Select COM Port"), QRect(14, 22, 116, 16), true);
    // Item n of this list must stay port n + 1, because ComboBox11Chg and PortLinked convert
    // between the two by that offset.
    ComboBox11 = list(GroupBox2, {"1", "2", "3", "4"}, QRect(14, 40, 64, 22),
                      QStringLiteral("Select COM Port"));
    ComboBox11->setEditable(true);
    ComboBox11->setText(QStringLiteral(" 1"));
    Label11->setBuddy(ComboBox11);
    LinkAdapterButton = new QPushButton(QStringLiteral("Link Adapter\u2026"), GroupBox2);
    LinkAdapterButton->setFont(uiFont(11));
    LinkAdapterButton->setGeometry(86, 40, 100, 22);
    LinkAdapterButton->setAccessibleName(QStringLiteral("Link Adapter"));
    PortDescription = label(GroupBox2, QString(), QRect(14, 65, 176, 30));
    PortDescription->setFont(uiFont(10));
    PortDescription->setWordWrap(true);
    // The text describes a device and may hold any characters; as plain text, a "<" in it is not
    // taken for markup.
    PortDescription->setTextFormat(Qt::PlainText);
    // label() centres text vertically. A description that may wrap to a second line has to start
    // at the top of its box instead.
    PortDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PortDescription->setAccessibleDescription(QStringLiteral("What the port is"));
    // Needs PortDescription to exist already, so it comes after the label is made. It shows the
    // port the line is set to, not the text in the box.
    ShowPortDescription();

    // The free space under the port box holds the two file buttons, so no control of the
    // page moves.
    auto fileButton = [this](const QString &text, int y) {
        auto *b = new QPushButton(text, GroupBox2);
        b->setFont(uiFont(11));
        // Centres the button in the box: (200 - 120) / 2 = 40.
        b->setGeometry((GroupBox2->width() - 120) / 2, y, 120, 23);
        b->setAccessibleName(text);
        return b;
    };
    OpenSettingsButton = fileButton(QStringLiteral("Open Settings\u2026"), 100);
    SaveSettingsButton = fileButton(QStringLiteral("Save Settings\u2026"), 129);

    auto button = [this](const QString &text, const QColor &colour, int y) {
        auto *b = new QPushButton(text, GroupBox1);
        b->setFont(uiFont(11));
        b->setGeometry((GroupBox1->width() - 120) / 2, y, 120, 23);
        setTextColour(b, colour);
        b->setAccessibleName(text);
        return b;
    };
    BitBtn4 = button(QStringLiteral("Read From Sequencer"), kTeal, 50);
    BitBtn3 = button(QStringLiteral("Write to Sequencer"), kMaroon, 96);
    BitBtn4->setDefault(true);

    const int w = GroupBox3->width();
    Label1 = label(GroupBox3, QStringLiteral("Transfer Progress"), QRect(14, 24, 160, 16), true);
    ProgressBar1 = new QProgressBar(GroupBox3);
    ProgressBar1->setGeometry(14, 44, w - 28, 18);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Transfer Progress"));
    Label1->setBuddy(ProgressBar1);

    Label12 = label(GroupBox3, QStringLiteral("Transfer Result: "), QRect(14, 84, 112, 18), true);
    // The width leaves the same margin of 14 on the right as the captions have on the left: 228 -
    // 142 = 86, so the field covers 128 to 213.
    Label13 = label(GroupBox3, QString(), QRect(128, 84, w - 142, 18));
    // A label is read out by its text, which the transfers change; the description says
    // what the text is.
    Label13->setAccessibleDescription(QStringLiteral("Transfer Result"));
    // The invalid colour asks for no background, so the field looks like the box around it until
    // the first transfer.
    setResultField(QStringLiteral("None"), QColor());
    Label9 = label(GroupBox3, QStringLiteral("Firmware Version: "), QRect(14, 118, 112, 18), true);
    Label10 = label(GroupBox3, QStringLiteral("Unknown"), QRect(128, 118, w - 142, 18));
    Label10->setAccessibleDescription(QStringLiteral("Firmware Version"));
}

void TMain_Form::buildPage7()
{
    QWidget *page = TabSheet8;
    Panel1 = new QFrame(page);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(kFrame);
    Image1 = new QLabel(Panel1);
    Image1->setPixmap(ProgramPicture(64));
    Image1->setGeometry((kFrame.width() - 64) / 2, 28, 64, 64);
    Image1->setAccessibleName(QStringLiteral("Program icon"));
    // The version macro has to expand to a string literal, since QStringLiteral accepts nothing
    // else.
    StaticText16 = label(Panel1,
                         QStringLiteral("Zentrova T/R Sequencer Setup Tool  Version %1")
                             .arg(QStringLiteral(ZENTROVA_VERSION)),
                         QRect(4, 106, kFrame.width() - 8, 20), true, kNavy, Qt::AlignHCenter);
    StaticText16->setFont(uiFont(13, true));
}

void TMain_Form::buildPage8()
{
    QWidget *page = TabSheet7;
    Panel2 = new QFrame(page);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setGeometry(kFrame);
    HELP = label(Panel2, QStringLiteral("HELP USING HINTS"), QRect(2, 12, kFrame.width() - 4, 16),
                 true, kBlue, Qt::AlignHCenter);
    StaticText13 =
        label(Panel2,
              QStringLiteral(
                  "To obtain help on the various fields available to the user in this software:"),
              QRect(24, 42, 560, 16));
    StaticText14 = label(Panel2, QStringLiteral("- Enable the hints by putting a checkmark here."),
                         QRect(24, 66, 10, 16));
    // The width of 10 given above is only a start: the label is widened to its text here, and the
    // line and the check box after it are placed from its real right edge. Moving this below them
    // would put them over the text.
    StaticText14->setFixedWidth(StaticText14->sizeHint().width());
    // A widget 35 by 2 filled with black serves as the line that leads from the sentence to the
    // check box. At y = 74 it runs level with the middle of the text, which covers 66 to 81.
    Shape1 = new QFrame(Panel2);
    Shape1->setGeometry(StaticText14->geometry().right() + 6, 74, 35, 2);
    setBackground(Shape1, Qt::black);
    CheckBox7 = new QCheckBox(QStringLiteral("Enable Hints"), Panel2);
    CheckBox7->setFont(uiFont(11));
    CheckBox7->setGeometry(Shape1->geometry().right() + 6, 65, 110, 20);
    CheckBox7->setAccessibleName(QStringLiteral("Enable Hints"));
    StaticText15 = label(Panel2,
                         QStringLiteral("- Simply move the mouse pointer over the field(s)     "
                                        "for which you want additional help."),
                         QRect(24, 90, 235, 32));
    StaticText15->setWordWrap(true);
    // The box is meant to break the line at the run of blanks. With this face the first
    // half is a little wider than 235 pixels, so the box grows to hold it.
    const QString firstLine = QStringLiteral("- Simply move the mouse pointer over the field(s)");
    StaticText15->setFixedWidth(
        std::max(235, StaticText15->fontMetrics().horizontalAdvance(firstLine) + 4));
    StaticText15->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TMain_Form::applyHints()
{
    // Takes the widgets by value, so the member pointers must already be set when this runs; a
    // page not yet built would hand over a pointer that leads nowhere.
    auto give = [](std::initializer_list<QWidget *> widgets, const QString &text) {
        for (QWidget *w : widgets)
            Hints::setHint(w, text);
    };
    give({Bevel3, RadioGroup1, RadioGroup2, RadioGroup3, RadioGroup4, RadioGroup5, RadioGroup6},
         kOutputHint);
    give({Bevel1, Label6, Label7, StaticText1, StaticText2, StaticText3, StaticText4, StaticText5,
          StaticText6},
         kDelayHint);
    for (TComboBox *box : delayLists())
        Hints::setHint(box, kDelayHint);
    give({Bevel2, Label8, StaticText9, StaticText10, StaticText11, StaticText12, CheckBox1,
          CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6},
         kFeedbackHint);
    give({Bevel4, Label14}, kPttFrameHint);
    give({RadioGroup7}, kPttGroupHint);
    give({Bevel6, Label15, RadioGroup8}, kSwitchingToneHint);
    give({Bevel8, Label17, RadioGroup10}, kAlarmToneHint);
    give({Bevel7, Label5, Label16, RadioGroup9, ComboBox12}, kTimeoutToneHint);
    give({GroupBox2, Label11, ComboBox11, LinkAdapterButton, PortDescription}, kPortHint);
    give({GroupBox1, BitBtn4, BitBtn3}, kTransferHint);
    // These two buttons stand in the port box but get their own text, because they work on files
    // and never touch the port.
    give({OpenSettingsButton, SaveSettingsButton}, kFileHint);
    give({GroupBox3, Label1, ProgressBar1, Label12, Label13, Label9, Label10}, kResultHint);
}

// Connected once, after the pages are built. A second call would run each slot twice per click.
void TMain_Form::connectHandlers()
{
    connect(RadioGroup1, &TRadioGroup::Click, this, &TMain_Form::RadioGroup1Click);
    connect(RadioGroup2, &TRadioGroup::Click, this, &TMain_Form::RadioGroup2Click);
    connect(RadioGroup3, &TRadioGroup::Click, this, &TMain_Form::RadioGroup3Click);
    connect(RadioGroup4, &TRadioGroup::Click, this, &TMain_Form::RadioGroup4Click);
    connect(RadioGroup5, &TRadioGroup::Click, this, &TMain_Form::RadioGroup5Click);
    connect(RadioGroup6, &TRadioGroup::Click, this, &TMain_Form::RadioGroup6Click);
    connect(RadioGroup9, &TRadioGroup::Click, this, &TMain_Form::RadioGroup9Click);
    connect(ComboBox11, &TComboBox::Change, this, &TMain_Form::ComboBox11Chg);
    connect(LinkAdapterButton, &QPushButton::clicked, this, &TMain_Form::LinkAdapterClick);
    // The description is looked up again whenever the transfer page comes to the front, because
    // adapters can be plugged in or pulled while another page is showing.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == TabSheet6)
            ShowPortDescription();
    });
    connect(CheckBox7, &QCheckBox::clicked, this, &TMain_Form::CheckBox7Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TMain_Form::BitBtn4Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TMain_Form::BitBtn3Click);
    connect(OpenSettingsButton, &QPushButton::clicked, this, &TMain_Form::OpenSettingsClick);
    connect(SaveSettingsButton, &QPushButton::clicked, this, &TMain_Form::SaveSettingsClick);
    // The shortcuts work on every page and lead to the same slots as the buttons, so the checks on
    // input and running transfers have to stand in the slots.
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this,
            &TMain_Form::OpenSettingsClick);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            &TMain_Form::SaveSettingsClick);
}

// Runs last in the constructor, when the handlers are connected, so a signal caused by the start
// values does reach its slot.
void TMain_Form::FormCreate()
{
    // Hints start switched off, in step with the unticked box on the help page.
    Hints::setEnabled(false);
    Hints::setHidePause(kHidePauseMs);
    PageControl1->setCurrentWidget(TabSheet8);
    for (TComboBox *box : {ComboBox2, ComboBox4, ComboBox6, ComboBox8, ComboBox10, ComboBox9,
                           ComboBox7, ComboBox5, ComboBox3, ComboBox1})
        box->setItemIndex(kStartDelayIndex);
    ComboBox12->setItemIndex(kStartTimeoutIndex);
}

// Element k belongs to OUT-(k + 1). The settings arrays use the same numbering, and outputRule
// subtracts one from its one-based numbers to match.
std::array<TRadioGroup *, kOutputCount> TMain_Form::outputGroups() const
{
    return {RadioGroup1, RadioGroup2, RadioGroup3, RadioGroup4, RadioGroup5, RadioGroup6};
}

std::array<QCheckBox *, kOutputCount> TMain_Form::feedbackBoxes() const
{
    return {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6};
}

// Element k is the TX delay from OUT-(k + 1) to OUT-(k + 2).
std::array<TComboBox *, kDelayCount> TMain_Form::txDelayLists() const
{
    return {ComboBox2, ComboBox4, ComboBox6, ComboBox8, ComboBox10};
}

// Element k is the RX delay between the same two outputs as in txDelayLists, taken the other way:
// element 4 is the step from OUT-6 to OUT-5.
std::array<TComboBox *, kDelayCount> TMain_Form::rxDelayLists() const
{
    return {ComboBox1, ComboBox3, ComboBox5, ComboBox7, ComboBox9};
}

// Ordered by member number, with RX and TX lists alternating, because a rule step names a delay
// list by that number: step number 4 is ComboBox4, the TX delay from OUT-2 to OUT-3.
std::array<TComboBox *, 2 * kDelayCount> TMain_Form::delayLists() const
{
    return {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5,
            ComboBox6, ComboBox7, ComboBox8, ComboBox9, ComboBox10};
}

// The Click signal is not used to tell which selector sent it, so each selector has a small slot
// that passes its own output number on.
void TMain_Form::RadioGroup1Click()
{
    outputRule(1);
}

void TMain_Form::RadioGroup2Click()
{
    outputRule(2);
}

void TMain_Form::RadioGroup3Click()
{
    outputRule(3);
}

void TMain_Form::RadioGroup4Click()
{
    outputRule(4);
}

void TMain_Form::RadioGroup5Click()
{
    outputRule(5);
}

void TMain_Form::RadioGroup6Click()
{
    outputRule(6);
}

// Carries out what follows from the item just chosen for output n. OutputRule decides and returns
// a list of steps; this method only applies them to the controls, so a change to the rule itself
// belongs there.
void TMain_Form::outputRule(int n)
{
    const auto groups = outputGroups();
    const auto lists = delayLists();
    const auto boxes = feedbackBoxes();
    // The chosen item is read once, before the first step. Steps are applied strictly in order,
    // since a SetOff step can set off another selector's rule, whose changes are finished before
    // the next step here is taken.
    for (const RuleStep &step : OutputRule(n, groups[n - 1]->ItemIndex())) {
        // Only the Enable and Disable steps use this pointer. Colour and SetOff address a selector
        // directly, since the other two kinds of control have neither a colour rule nor an Off
        // item.
        QWidget *target = nullptr;
        switch (step.target) {
        case RuleStep::Target::Selector:
            target = groups[step.number - 1];
            break;
        case RuleStep::Target::DelayList:
            target = lists[step.number - 1];
            break;
        case RuleStep::Target::FeedbackBox:
            target = boxes[step.number - 1];
            break;
        }
        switch (step.kind) {
        case RuleStep::Kind::Colour:
            groups[step.number - 1]->setColor(toQColor(OutputColourRgb(step.colour)));
            break;
        case RuleStep::Kind::Enable:
            target->setEnabled(true);
            break;
        case RuleStep::Kind::Disable:
            target->setEnabled(false);
            break;
        case RuleStep::Kind::SetOff:
            // The forced selector's own rule runs inside this call.
            groups[step.number - 1]->setItemIndex(kOffItem);
            break;
        }
    }
}

void TMain_Form::RadioGroup9Click()
{
    // The delay is kept while its list is disabled: ReadSettingsFromWindow still reads the item,
    // so switching the tone off does not lose it.
    ComboBox12->setEnabled(TimeoutListEnabled(RadioGroup9->ItemIndex()));
}

void TMain_Form::ComboBox11Chg()
{
    // Ports count from 1 and items from 0, so the third item gives port 3. An index of -1, for no
    // item, gives port 0, which LinkAdapterClick raises to 1 for its dialog.
    m_line->setPort(ComboBox11->ItemIndex() + 1);
    ShowPortDescription();
}

void TMain_Form::ShowPortDescription()
{
    // The SerialPorts object is made anew for each call, so the window holds no earlier result
    // that could go stale.
    const QString text = SerialPorts(QDir::currentPath()).describe(m_line->Port());
    PortDescription->setText(text);
    // The label has room for about two lines; the tool tip gives the whole text when it is longer
    // than that.
    PortDescription->setToolTip(text);
}

void TMain_Form::LinkAdapterClick()
{
    // The dialog is made at the first press and reused after that. The connection belongs inside
    // this branch, since repeating it would call PortLinked several times for one link.
    if (!m_linkAdapter) {
        m_linkAdapter = new LinkAdapterDialog(QDir::currentPath(), SerialPorts::systemByIdFolder(),
                                              SerialPorts::systemDetails(), this);
        m_linkAdapter->setWindowModality(Qt::WindowModal);
        connect(m_linkAdapter, &LinkAdapterDialog::portLinked, this, &TMain_Form::PortLinked);
    }
    // Set at every opening, because the port may have been changed in the window since the last
    // one. A port below 1 is raised to 1.
    m_linkAdapter->setPort(std::max(1, m_line->Port()));
    m_linkAdapter->show();
}

void TMain_Form::PortLinked(int port)
{
    // The box lists COM1 to COM4; another number stays what the user set.
    if (port >= 1 && port <= ComboBox11->count()) {
        ComboBox11->setItemIndex(port - 1);
        // Called directly, so the line is set to the new port without depending on setItemIndex to
        // send Change.
        ComboBox11Chg();
    }
    // Also needed when the box was left alone: the link may have changed what stands behind the
    // port already chosen.
    ShowPortDescription();
}

void TMain_Form::CheckBox7Click()
{
    Hints::setEnabled(CheckBox7->isChecked());
}

void TMain_Form::BitBtn4Click()
{
    // A press that comes by another way than the input block watches (a program's click)
    // finds the window taking no input all the same.
    if (!takesInput())
        return;
    // Input is blocked before the confirm form appears, so a second press cannot start the same
    // flow again while the form is open.
    setTakesInput(false);
    if (Confirm_Read)
        Confirm_Read->show();
}

void TMain_Form::BitBtn3Click()
{
    if (!takesInput())
        return;
    setTakesInput(false);
    if (Confirm_Write)
        Confirm_Write->show();
}

namespace {

// The caller owns the dialog through a unique_ptr and deletes it when its slot ends. The window is
// only its parent for placing and modality; a child deleted early takes itself off its parent's
// list.
QFileDialog *settingsFileDialog(QWidget *parent, const QString &title)
{
    auto *dialog = new QFileDialog(parent, title, QDir::currentPath());
    // A dialog that deleted itself on closing would be deleted a second time by the caller's
    // unique_ptr, and selectedFiles could not be read after exec.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setNameFilters(
        {QStringLiteral("Zentrova settings (*.%1)").arg(QLatin1String(kSettingsFileSuffix)),
         QStringLiteral("All files (*)")});
    // A name typed without an extension gets this one, so the saved file shows up under the first
    // filter when it is opened again.
    dialog->setDefaultSuffix(QLatin1String(kSettingsFileSuffix));
    return dialog;
}

} // namespace

void TMain_Form::OpenSettingsClick()
{
    // A transfer owns the window while it takes no input; a shortcut must not slip past that.
    if (!takesInput() || transferRunning())
        return;
    const std::unique_ptr<QFileDialog> dialog(
        settingsFileDialog(this, QStringLiteral("Open Settings")));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // exec runs its own event loop until the user is done. Cancelling, or accepting with no file
    // chosen, leaves the settings as they are.
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        OpenSettingsFile(dialog->selectedFiles().constFirst());
}

void TMain_Form::SaveSettingsClick()
{
    if (!takesInput() || transferRunning())
        return;
    const std::unique_ptr<QFileDialog> dialog(
        settingsFileDialog(this, QStringLiteral("Save Settings")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Offers a ready name in the current directory, which the user can keep or replace.
    dialog->selectFile(QStringLiteral("settings.%1").arg(QLatin1String(kSettingsFileSuffix)));
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        SaveSettingsFile(dialog->selectedFiles().constFirst());
}

// Returns true once the window shows the file's settings. If they cannot be had, a message gives
// the reason, and the window is left untouched because nothing is loaded before the check.
bool TMain_Form::OpenSettingsFile(const QString &path)
{
    const SettingsFileResult file = ReadSettingsFile(path);
    if (!file.settings) {
        messageBoxes().stopWait(QString::fromLatin1(kSetupTitle),
                                file.message(QDir::toNativeSeparators(path)));
        return false;
    }
    // The version field belongs to the last transfer, not to the file.
    LoadSettingsIntoWindow(*file.settings, Label10->text());
    return true;
}

// Writes what the controls show now, which need not be what the box holds. An empty string from
// WriteSettingsFile means success; any other text is the error to show.
bool TMain_Form::SaveSettingsFile(const QString &path)
{
    const QString error = WriteSettingsFile(path, ReadSettingsFromWindow());
    if (!error.isEmpty()) {
        messageBoxes().stopWait(QString::fromLatin1(kSetupTitle), error);
        return false;
    }
    return true;
}

void TMain_Form::closeEvent(QCloseEvent *event)
{
    // A transfer's dialogs own the flow while the window takes no input; only they give it
    // back.
    if (!takesInput()) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing this window ends the program even if another of its windows is still open.
    QCoreApplication::quit();
}

// Shows a transfer's state as text on a coloured field. An invalid colour means none: the brush is
// taken from the surrounding box and the fill is switched off, so a colour from an earlier
// transfer does not remain.
void TMain_Form::setResultField(const QString &text, const QColor &background)
{
    Label13->setText(text);
    QPalette pal = Label13->palette();
    pal.setBrush(QPalette::Window,
                 background.isValid() ? QBrush(background) : GroupBox3->palette().window());
    Label13->setPalette(pal);
    Label13->setAutoFillBackground(background.isValid());
}

void TMain_Form::StepProgressBar(int step)
{
    // The new value is worked out from the bar's present one, so a run depends on where the bar
    // stood when it started.
    ProgressBar1->setValue(StepProgress(ProgressBar1->value(), step, ProgressBar1->minimum(),
                                        ProgressBar1->maximum()));
}

void TMain_Form::ResetProgressBar()
{
    ProgressBar1->setValue(0);
}

void TMain_Form::showTransferStarted(const char *inProgressText)
{
    setResultField(QString::fromLatin1(inProgressText), toQColor(clYellow));
    // Paints at once instead of waiting for the event loop, so the yellow field is on the screen
    // before getting the port can hold things up.
    repaint();
    // The button slots have blocked input already; repeating it covers a run started without them.
    setTakesInput(false);
}

void TMain_Form::showTransferSucceeded()
{
    // Input stays blocked here. Showing the popup does not hand the window back, so code added
    // after it must not count on the controls being usable.
    Success_Popup->show();
    setResultField(QString::fromLatin1(kSuccessText), toQColor(clLime));
}

// A failed transfer leaves no version the box can be said to have.
void TMain_Form::showTransferFailed()
{
    Error_Popup->show();
    setResultField(QString::fromLatin1(kFailureText), toQColor(clRed));
    Label10->setText(QString::fromLatin1(kUnknownVersionText));
}

void TMain_Form::setTakesInput(bool on)
{
    // The block is the one record of this state, read back by takesInput, so no separate flag can
    // get out of step with it.
    InputBlock::setBlocked(this, !on);
}

bool TMain_Form::takesInput() const
{
    return !InputBlock::isBlocked(this);
}

// Gets the port, which may have to be lent by another program, and then calls start with the
// script to run. The answer comes through a callback, so the caller must not treat the port as
// open when this returns.
void TMain_Form::whenPortReady(TransferScript script,
                               std::function<void(const TransferScript &)> start)
{
    // True from here until the callback runs. EndProgram reads it to tell waiting for the port
    // from a transfer in progress, so it must be set before the request goes out.
    m_preparing = true;
    OpenBorrowing(*m_line, m_borrower,
                  [this, script = std::move(script), start = std::move(start)](bool opened) {
                      m_preparing = false;
                      // Asked to end while the port was being got: nothing is sent.
                      if (m_endRequested) {
                          // The line is closed before the port is given back, so the lender finds
                          // it free when it takes it again.
                          m_line->Close();
                          m_borrower.giveBack();
                          QCoreApplication::quit();
                          return;
                      }
                      // The port opened just now: the script's own first Open would only
                      // close it and open it again, a second pulse on DTR and RTS.
                      TransferScript toRun = script;
                      // isEmpty is tested first because constFirst needs an element. If the port
                      // did not open, the script keeps its Open step, and start is called all the
                      // same, so the transfer makes its own attempt and ends by the usual path.
                      if (opened && !toRun.isEmpty() &&
                          toRun.constFirst().kind == TransferStep::Kind::Open)
                          toRun.removeFirst();
                      start(toRun);
                  });
}

// Starts a read and returns; the result arrives later in finishRead. A call during a running
// transfer does nothing and emits no transferFinished, so a caller waiting for that signal gets
// the one from the run in hand.
void TMain_Form::RunRead()
{
    if (transferRunning())
        return;
    showTransferStarted(kReadInProgressText);
    whenPortReady(ReadScript(), [this](const TransferScript &script) {
        m_transfer.start(
            script, *m_line, [this] { StepProgressBar(kReadProgressStep); },
            [this](const QByteArray &answer) {
                // The port goes back before the answer is looked at, so it is returned on every
                // outcome: success, a refused answer or an interruption.
                m_borrower.giveBack();
                finishRead(answer);
            });
    });
}

// Ends the program in a way that fits what is going on: at once when idle, after the port answer
// while it is awaited, and after an interrupted transfer has finished up.
void TMain_Form::EndProgram()
{
    if (m_preparing) {
        // The port is still being got (a monitor asked to lend it): the transfer does not
        // start, and the program ends as soon as the answer is in.
        m_endRequested = true;
        return;
    }
    if (!m_transfer.running()) {
        QCoreApplication::quit();
        return;
    }
    m_endRequested = true;
    // Nothing quits here. The interrupted run has to reach finishRead or finishWrite, where
    // endAfterTransfer sees m_endRequested; the flag is therefore set before the interruption.
    m_transfer.interrupt();
}

// Called first by finishRead and finishWrite. True means the program is ending, and the caller
// must return without a popup, a result or a transferFinished signal.
bool TMain_Form::endAfterTransfer()
{
    if (!m_endRequested)
        return false;
    // The message turns on whether the write command went out. Before that the box has been told
    // nothing new; after it the box may have stored the settings although no answer was seen.
    std::fputs(m_transfer.writeCommandSent()
                   ? "Vornex: interrupted; the write did not end: the box may already hold the "
                     "new settings\n"
                   : "Vornex: interrupted; the read did not end; the box's settings are as they "
                     "were\n",
               stderr);
    QCoreApplication::quit();
    return true;
}

void TMain_Form::finishRead(const QByteArray &answer)
{
    if (endAfterTransfer())
        return;
    // An answer the decoder refuses ends as one that never came: the window keeps its
    // settings rather than taking some of them.
    BoxHexMessage boxes;
    // The decoder gives either a complete set of settings or nothing, so one test decides between
    // loading everything and loading nothing.
    const std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer, &boxes);
    if (!decoded) {
        showTransferFailed();
        emit transferFinished(false);
        return;
    }
    LoadSettingsIntoWindow(decoded->settings, decoded->FirmwareVersion);
    showTransferSucceeded();
    // The steps taken during a read need not add up to exactly 100, so the bar is moved to its
    // end. A failed read leaves it where it stopped.
    ProgressBar1->setValue(ProgressBar1->maximum());
    emit transferFinished(true);
}

void TMain_Form::RunWrite()
{
    if (transferRunning())
        return;
    showTransferStarted(kWriteInProgressText);
    // Moves the bar by one step before the port is ready, so there is a sign of progress while it
    // is being got.
    StepProgressBar(kWriteProgressStep);
    // The image is taken from the controls once and copied into the callbacks. finishWrite thus
    // compares the answer with exactly the bytes that were sent, whatever the controls show by
    // then.
    const QByteArray image = EncodeSettingsImage(ReadSettingsFromWindow());
    whenPortReady(WriteScript(BuildWriteCommand(image)),
                  [this, image](const TransferScript &script) {
                      m_transfer.start(
                          script, *m_line, [this] { StepProgressBar(kWriteProgressStep); },
                          [this, image](const QByteArray &answer) {
                              m_borrower.giveBack();
                              finishWrite(answer, image);
                          });
                  });
}

void TMain_Form::finishWrite(const QByteArray &answer, const QByteArray &image)
{
    if (endAfterTransfer())
        return;
    // A write counts as done only if the box's answer contains the image that was sent; an answer
    // with other contents is treated like a missing one.
    const bool success = AnswerCarriesImage(answer, image);
    if (success) {
        // The version is taken from the same answer that proved the write, so no separate read is
        // needed.
        Label10->setText(FirmwareVersion(answer));
        showTransferSucceeded();
    } else {
        showTransferFailed();
    }
    // The bar is filled after a failed write as well, unlike after a failed read; the result field
    // tells the two outcomes apart.
    ProgressBar1->setValue(ProgressBar1->maximum());
    emit transferFinished(success);
}

// Collects the controls into one settings value for both writing to the box and saving to a file.
// It changes nothing and reads disabled controls like enabled ones.
SequencerSettings TMain_Form::ReadSettingsFromWindow() const
{
    SequencerSettings s;
    const auto groups = outputGroups();
    for (int k = 0; k < kOutputCount; ++k) {
        // The Off item gives Off, item 1 gives NormallyClosed, and any other index, even -1 for
        // nothing chosen, gives NormallyOpen.
        const int item = groups[k]->ItemIndex();
        s.OutputState[k] = item == kOffItem ? OutputState::Off
                           : item == 1      ? OutputState::NormallyClosed
                                            : OutputState::NormallyOpen;
        s.FeedbackEnabled[k] = feedbackBoxes()[k]->isChecked();
    }
    for (int k = 0; k < kDelayCount; ++k) {
        // The stored number is the position in the list, not a time in milliseconds. Reordering
        // the item texts would therefore change the meaning of settings already saved.
        s.TxDelay[k] = txDelayLists()[k]->ItemIndex();
        s.RxDelay[k] = rxDelayLists()[k]->ItemIndex();
    }
    s.PttLogic = RadioGroup7->ItemIndex() == 0 ? PttLogic::CurrentKeyed : PttLogic::NoCurrentKeyed;
    // Index 0 is on. The numbers do not follow the page from left to right: RadioGroup10, the
    // alarm tone, is the middle panel, and RadioGroup9, the timeout tone, the right one.
    s.SwitchingTones = RadioGroup8->ItemIndex() == 0;
    s.TimeoutTone = RadioGroup9->ItemIndex() == 0;
    s.FeedbackAlarmTone = RadioGroup10->ItemIndex() == 0;
    s.TimeoutDelay = ComboBox12->ItemIndex();
    return s;
}

// Puts a complete set of settings into the controls, from the box or from a file. The output
// selectors need several passes, because setting one can run its rule and change the others.
void TMain_Form::LoadSettingsIntoWindow(const SequencerSettings &settings,
                                        const QString &firmwareVersion)
{
    const auto groups = outputGroups();
    // First pass: an Off output is put on item 0 for now. The Off items wait until all selectors
    // have a plain state, so that a rule started by a later selector cannot undo them.
    for (int k = 0; k < kOutputCount; ++k)
        groups[k]->setItemIndex(settings.OutputState[k] == OutputState::NormallyClosed ? 1 : 0);

    // Looks for the lowest output that is Off; everything from there to OUT-6 is then shown as
    // Off. With N.O., N.C., N.O., Off, N.O., N.O. the result is firstOff = 3, so OUT-4 to OUT-6 go
    // to Off and OUT-5 and OUT-6 are disabled.
    int firstOff = -1;
    for (int k = 0; k < kOutputCount && firstOff < 0; ++k)
        if (settings.OutputState[k] == OutputState::Off)
            firstOff = k;
    if (firstOff >= 0) {
        for (int k = firstOff; k < kOutputCount; ++k)
            groups[k]->setItemIndex(kOffItem);
        // Colours come after all the item changes, and disabling comes last, because a rule run by
        // setItemIndex can recolour or enable selectors and would overwrite what was set earlier.
        for (int k = firstOff; k < kOutputCount; ++k)
            groups[k]->setColor(kGrey);
        // The first Off output's own group stays open, so the user can bring it back.
        for (int k = firstOff + 1; k < kOutputCount; ++k)
            groups[k]->setEnabled(false);
    }

    Label10->setText(firmwareVersion);

    // An index the list does not hold leaves it on its item: a list with nothing chosen
    // would give a later write a field the box never sent.
    auto select = [](TComboBox *list, int index) {
        if (index >= 0 && index < list->count())
            list->setItemIndex(index);
    };
    for (int k = 0; k < kDelayCount; ++k)
        select(txDelayLists()[k], settings.TxDelay[k]);
    // Goes from the pair OUT-6 and OUT-5 downwards, the order in which the RX sequence passes the
    // outputs.
    for (int k = kDelayCount - 1; k >= 0; --k)
        select(rxDelayLists()[k], settings.RxDelay[k]);

    // setChecked also works on a box that a rule has disabled, so the stored feedback choice is
    // shown even where the user cannot change it.
    for (int k = 0; k < kOutputCount; ++k)
        feedbackBoxes()[k]->setChecked(settings.FeedbackEnabled[k]);

    RadioGroup7->setItemIndex(settings.PttLogic == PttLogic::CurrentKeyed ? 0 : 1);
    RadioGroup8->setItemIndex(settings.SwitchingTones ? 0 : 1);
    if (settings.TimeoutTone) {
        RadioGroup9->setItemIndex(0);
        // Set here as well as in RadioGroup9Click, so the list has the right state even if the
        // selector was already on this item and sends no Click.
        ComboBox12->setEnabled(true);
        // Settings without a timeout delay leave the list on its present item. The check must come
        // before the value is taken out, since an empty optional has none.
        if (settings.TimeoutDelay)
            select(ComboBox12, *settings.TimeoutDelay);
    } else {
        RadioGroup9->setItemIndex(1);
        ComboBox12->setEnabled(false);
        // The delay is loaded although the tone is off, so it is there when the tone is switched
        // on again and goes along with the next write.
        if (settings.TimeoutDelay)
            select(ComboBox12, *settings.TimeoutDelay);
    }
    RadioGroup10->setItemIndex(settings.FeedbackAlarmTone ? 0 : 1);
}
