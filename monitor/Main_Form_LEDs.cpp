// SPDX-License-Identifier: GPL-3.0-or-later
#include "Main_Form_LEDs.h"

#include "About_Form.h"
#include "Banner_Edit.h"
#include "COM_Port_Select.h"
#include "Event_Log_Form.h"
#include "Sound_Device_Form.h"
#include "Timeout_Tone_Form.h"
#include "colours.h"
#include "fonts.h"
#include "hints.h"
#include "input_block.h"
#include "shape.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>

// Builds the monitor's fixed-size window, shows what it is handed, and turns menu use into
// dialogs, signals or a shutdown request. The constructor makes the controls, then the menus, and
// after that describes the input blocks and installs the hints. Display steps go through ShowSteps
// to the lamps and panels, while ShowOptions keeps a copy in m_options from which several dialogs
// are filled as they open. Quit and a close request both ask m_shutDown, and m_ended records a yes
// so that the question is not put twice.
TMain_Form *Main_Form = nullptr;

namespace {

// Also the width TitleStripOnAScreen tests, so a change here alters which saved places are
// accepted as well as the layout.
constexpr int kClientWidth = 311;
constexpr int kClientHeight = 78;
// The top of the window by which a user drags it: a window counts as reachable while any of
// it is on a screen.
constexpr int kTitleStripHeight = 20;
// Least widths, which buildControls may exceed. They add up to 275, so the panels can widen by 36
// in all before they pass the 311 of the client area.
constexpr std::array<int, 3> kPanelWidths{145, 80, 50};
constexpr int kHintHidePauseMs = 12000;

const QColor kMaroon = toQColor(clMaroon);
const QColor kNavy = toQColor(clNavy);
const QColor kBlue = toQColor(clBlue);
const QColor kGray = toQColor(clGray);

const QString kStatusHint = QStringLiteral(
    "STATUS/ARM LED: Green is Rx state, Amber is Tx state, pale color is disarmed, gray is COM "
    "Port link Failed.");
const QString kOutputHint = QStringLiteral(
    "OUTPUT LEDs: Green is OPEN state, Amber is CLOSED state, pale color is disarmed, gray is "
    "COM Port link Failed.");
const QString kBannerHint =
    QStringLiteral("BANNER: This field allows the user to write any identification or "
                   "informational text via the Banner entry of the Setup menu.");
const QString kStatusBarHint = QStringLiteral(
    "STATUS BAR: Provides a real-time status of which COM port used, the COM port link status, "
    "the TR sequencer state and the time elapsed in TX mode.");

// The parent owns the label, so callers keep a plain pointer and never delete it.
QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                  const QPoint &at)
{
    auto *label = new QLabel(text, parent);
    // Set explicitly because a QLabel otherwise guesses the format, and text that looks like
    // markup would be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Has to follow setFont: the size is worked out from the text in the current font, and
    // measured earlier it could cut the label.
    label->adjustSize();
    label->move(at);
    return label;
}

QFrame *makeBevel(QWidget *parent, const QRect &place)
{
    auto *bevel = new QFrame(parent);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setLineWidth(1);
    bevel->setGeometry(place);
    return bevel;
}

// A lamp starts gray, the colour the hints give for a failed link, until a display step says
// otherwise. Colour and spoken description are set in one call, as ShowSteps does, so the two do
// not drift apart.
TShape *makeLamp(QWidget *parent, TShape::Kind kind, const QColor &outline, const QRect &place,
                 const QString &name)
{
    auto *lamp = new TShape(kind, parent);
    lamp->setPenColor(outline);
    lamp->setBrushColor(kGray, QStringLiteral("gray"));
    lamp->setGeometry(place);
    lamp->setAccessibleName(name);
    return lamp;
}

// Judged in 64 bits: a place near the 32-bit limits must not wrap round onto a screen.
bool TitleStripOnAScreen(qint64 left, qint64 top)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // With no screens at all any_of answers false, and the saved place is not used.
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen *screen) {
        const QRect area = screen->geometry();
        // An overlap test with open edges, so merely touching does not count. On a 1920 by 1080
        // screen at (0, 0), left 1919 passes with one column showing and 1920 fails; top -19
        // passes with one row of the strip showing, while -20 gives 0 > 0 and fails.
        return left < qint64(area.x()) + area.width() && left + kClientWidth > area.x() &&
               top < qint64(area.y()) + area.height() && top + kTitleStripHeight > area.y();
    });
}

} // namespace

TMain_Form::TMain_Form(QWidget *parent)
    : QMainWindow(parent)
{
    Main_Form = this;
    setWindowTitle(kMonitorTitle);
    // Naming the buttons one by one leaves out maximize, which would make no sense for a window of
    // fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(uiFont(11));
    buildControls();
    buildMenus();
    // The window takes the size its layout asks for, client area and menu bar together, and the
    // user cannot drag it larger or smaller.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Before a screen reader first looks: it keeps each control's first description.
    InputBlock::describeBlocks(this);
    // Every run starts with hints off; Help > Hints turns them on for this run only.
    Hints::installHints();
    // Agrees with Hints1, which buildMenus leaves unchecked; change one start state and the other
    // must follow.
    Hints::setEnabled(false);
    Hints::setHidePause(kHintHidePauseMs);
}

TMain_Form::~TMain_Form()
{
    // It reads from the log file, which may go before the children do.
    delete m_eventLog;
    // A window made later has taken the pointer over, and destroying the earlier one must not
    // clear it.
    if (Main_Form == this)
        Main_Form = nullptr;
}

// Every position below is relative to this client widget, not to the window, so the menu bar's
// height does not shift the layout.
void TMain_Form::buildControls()
{
    auto *client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    Label8 = new QLabel(QStringLiteral("Default Banner Text"), client);
    Label8->setTextFormat(Qt::PlainText);
    Label8->setAlignment(Qt::AlignCenter);
    Label8->setFont(uiFont(12, true));
    QPalette bannerPalette = Label8->palette();
    bannerPalette.setColor(QPalette::WindowText, kBlue);
    Label8->setPalette(bannerPalette);
    Label8->setGeometry(1, 0, 308, 15);
    Hints::setHint(Label8, kBannerHint);

    Bevel2 = makeBevel(client, QRect(4, 18, 43, 42));
    Hints::setHint(Bevel2, kStatusHint);
    Bevel1 = makeBevel(client, QRect(56, 18, 251, 42));

    const QFont labelFont = uiFont(11, true);
    Label7 = makeLabel(client, QStringLiteral("PTT"), labelFont, kMaroon, QPoint(16, 20));
    Hints::setHint(Label7, kStatusHint);
    const std::array<int, kOutputCount> labelLefts{67, 107, 147, 187, 228, 267};
    // Pointers to the members, so that the loop can fill Label1 to Label6 by index. Slot 0 makes
    // "OUT-1" at x 67 and slot 5 "OUT-6" at x 267.
    std::array<QLabel **, kOutputCount> labels{&Label1, &Label2, &Label3,
                                               &Label4, &Label5, &Label6};
    for (int i = 0; i < kOutputCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        *labels[slot] = makeLabel(client, QStringLiteral("OUT-%1").arg(i + 1), labelFont, kNavy,
                                  QPoint(labelLefts[slot], 20));
        Hints::setHint(*labels[slot], kOutputHint);
    }

    PTT_LED = makeLamp(client, TShape::Kind::Circle, kMaroon, QRect(4, 33, 43, 20),
                       QStringLiteral("PTT status lamp"));
    Hints::setHint(PTT_LED, kStatusHint);
    const std::array<int, kOutputCount> lampLefts{70, 110, 150, 190, 230, 270};
    // The order decides which member gets which place and name, and must match outputLamps(). Slot
    // 5 is O6_LED at x 270, ending at 295, inside Bevel1, which ends at 307.
    std::array<TShape **, kOutputCount> lamps{&O1_LED, &O2_LED, &O3_LED, &O4_LED, &O5_LED, &O6_LED};
    for (int i = 0; i < kOutputCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        *lamps[slot] =
            makeLamp(client, TShape::Kind::RoundSquare, kNavy, QRect(lampLefts[slot], 33, 25, 20),
                     QStringLiteral("OUT-%1 lamp").arg(i + 1));
        Hints::setHint(*lamps[slot], kOutputHint);
    }

    // The bar is placed by hand rather than docked, so its panels sit exactly where the
    // window was laid out for, and it never grows a size grip.
    StatusBar1 = new QStatusBar(client);
    StatusBar1->setSizeGripEnabled(false);
    // Top 64 plus height 14 comes to 78, exactly kClientHeight; a taller bar needs a taller client
    // area or it is cut off.
    StatusBar1->setGeometry(0, 64, kClientWidth, 14);
    Hints::setHint(StatusBar1, kStatusBarHint);
    const QFont barFont = uiFont(9);
    const std::array<QString, 3> designTexts{QStringLiteral("PORT: COM1   LINK: FAIL"),
                                             QStringLiteral("DISARMED"),
                                             QStringLiteral("TX:   00:00")};
    // The widest text each panel is asked to show; a wider face than the one the bar was laid
    // out for widens the panel rather than cutting the text.
    const std::array<QString, 3> widestTexts{QStringLiteral("PORT:COM10   LINK:FAIL"),
                                             QStringLiteral("DISARMED"),
                                             QStringLiteral("TX  100:00")};
    // Measured in the same font the panels are given below; with another one the widths would not
    // fit their text.
    const QFontMetrics metrics(barFont);
    int left = 0;
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        auto *panel = new QLabel(designTexts[i], StatusBar1);
        panel->setTextFormat(Qt::PlainText);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFont(barFont);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        panel->setPalette(palette);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setLineWidth(1);
        // The laid-out width is a minimum. If "DISARMED" measures 70, 76 is less than 80 and the
        // panel stays at 80; if it measures 90, the panel becomes 96 and the next one starts 16
        // further right.
        const int width = qMax(kPanelWidths[i], metrics.horizontalAdvance(widestTexts[i]) + 6);
        panel->setGeometry(left, 0, width, 14);
        Hints::setHint(panel, kStatusBarHint);
        // Each panel starts where the last one ended: 0, 145 and 225 when none had to widen.
        left += width;
        // The slot is the panel number that setPanelText, panelText and the Panel display step
        // use.
        m_panels[i] = panel;
    }
}

void TMain_Form::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    EventLog1 = file->addAction(QStringLiteral("Event Log\u2026"));
    EventLog1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(EventLog1, &QAction::triggered, this, &TMain_Form::EventLog1Click);
    file->addSeparator();
    Quit = file->addAction(QStringLiteral("Quit"));
    Quit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(Quit, &QAction::triggered, this, &TMain_Form::QuitClick);

    QMenu *setup = menuBar()->addMenu(QStringLiteral("Setup"));
    Banner1 = setup->addAction(QStringLiteral("Banner..."));
    Banner1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(Banner1, &QAction::triggered, this, &TMain_Form::Banner1Click);
    Sound1 = setup->addAction(QStringLiteral("Enable Sequence Tones"));
    Sound1->setCheckable(true);
    Sound1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Connected to triggered rather than toggled: setChecked from code does not emit triggered, so
    // ShowOptions can set the mark without the choice being sent out again as the user's. The
    // notifications switch relies on the same.
    connect(Sound1, &QAction::triggered, this, &TMain_Form::Sound1Click);
    TimeoutTone1 = setup->addAction(QStringLiteral("Timeout Tone..."));
    TimeoutTone1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(TimeoutTone1, &QAction::triggered, this, &TMain_Form::TimeoutTone1Click);
    COM_Port1 = setup->addAction(QStringLiteral("COM Port..."));
    COM_Port1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(COM_Port1, &QAction::triggered, this, &TMain_Form::COM_Port1Click);
    SoundDevice1 = setup->addAction(QStringLiteral("Sound Device\u2026"));
    connect(SoundDevice1, &QAction::triggered, this, &TMain_Form::SoundDevice1Click);
    setup->addSeparator();
    Notifications1 = setup->addAction(QStringLiteral("Desktop Notifications"));
    Notifications1->setCheckable(true);
    // The mark stands at on until ShowNotificationsOn sets it; nothing is emitted here.
    Notifications1->setChecked(true);
    connect(Notifications1, &QAction::triggered, this, &TMain_Form::Notifications1Click);

    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    Hints1 = help->addAction(QStringLiteral("Hints"));
    Hints1->setCheckable(true);
    Hints1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(Hints1, &QAction::triggered, this, &TMain_Form::Hints1Click);
    About1 = help->addAction(QStringLiteral("About..."));
    connect(About1, &QAction::triggered, this, &TMain_Form::About1Click);
}

std::array<TShape *, kOutputCount> TMain_Form::outputLamps() const
{
    // Index 0 is OUT-1. The array is built from the members on each call, so changing the returned
    // copy does not change the window.
    return {O1_LED, O2_LED, O3_LED, O4_LED, O5_LED, O6_LED};
}

void TMain_Form::setPanelText(int panel, const QString &text)
{
    // at() throws std::out_of_range for a panel outside 0 to 2. A negative number becomes a huge
    // unsigned one in the cast, so -1 throws too.
    m_panels.at(static_cast<std::size_t>(panel))->setText(text);
}

QString TMain_Form::panelText(int panel) const
{
    return m_panels.at(static_cast<std::size_t>(panel))->text();
}

void TMain_Form::ShowSteps(const DisplaySteps &steps)
{
    // Steps are applied in list order, so when two of them address the same lamp or panel the
    // later one stays visible.
    for (const DisplayStep &step : steps) {
        switch (step.kind) {
        case DisplayStep::Kind::StatusLamp:
            PTT_LED->setBrushColor(toQColor(step.rgb), step.description);
            break;
        case DisplayStep::Kind::OutputLamp:
            // step.index counts from 0 and must be below kOutputCount, since [] does not check it
            // as at() does for the panels.
            outputLamps()[std::size_t(step.index)]->setBrushColor(toQColor(step.rgb),
                                                                  step.description);
            break;
        case DisplayStep::Kind::Panel:
            setPanelText(step.index, step.text);
            break;
        // Named one by one instead of under a default, so a compiler that warns about unhandled
        // enumerators points here when a kind is added.
        case DisplayStep::Kind::Sound:
        case DisplayStep::Kind::StartTxPeriod:
        case DisplayStep::Kind::EndTxPeriod:
        case DisplayStep::Kind::CheckTimeoutTone:
        case DisplayStep::Kind::BadDigit:
            break;
        }
    }
}

void TMain_Form::ShowOptions(const MonitorConfig &config)
{
    // The whole set is kept, not just the two values shown here, because the dialogs later read
    // the timeout settings and the port number from it.
    m_options = config;
    Label8->setText(config.Banner_Text);
    Sound1->setChecked(config.Sequence_Tones);
}

// Both coordinates are needed: with one missing the window is not moved at all. The && order also
// ensures that neither optional is read before it is known to hold a value.
void TMain_Form::PlaceFromOptions(const MonitorConfig &config)
{
    // A place saved on a screen that has since gone would open the window where nobody
    // can see or reach it; then the window system places it, as with no file.
    if (config.Window_Left && config.Window_Top &&
        TitleStripOnAScreen(*config.Window_Left, *config.Window_Top))
        move(*config.Window_Left, *config.Window_Top);
}

void TMain_Form::ShowNotificationsOn(bool on)
{
    Notifications1->setChecked(on);
}

void TMain_Form::ShowEventLogUtc(bool on)
{
    // Kept even while there is no log window, so that EventLog1Click can apply it when it makes
    // one.
    m_eventLogUtc = on;
    if (m_eventLog)
        m_eventLog->setUtc(on);
}

void TMain_Form::QuitClick()
{
    // Once the run has ended, a further Quit must not start the shutdown again.
    if (m_ended || !takesInput())
        return;
    // With no shutdown set, or one that answers false, the window stays open and m_ended stays
    // false, so the user can try again later.
    if (!m_shutDown || !m_shutDown())
        return;
    // Has to come before close(), which calls closeEvent: with the flag unset that would run the
    // shutdown a second time.
    m_ended = true;
    close();
}

void TMain_Form::closeEvent(QCloseEvent *event)
{
    // Tested before the input block, so a window told setEnded() closes even while a dialog is
    // holding its input.
    if (m_ended) {
        event->accept();
        return;
    }
    // Evaluated left to right: while input is blocked the shutdown is not called. ignore() then
    // keeps the window open.
    if (!takesInput() || !m_shutDown || !m_shutDown()) {
        event->ignore();
        return;
    }
    m_ended = true;
    event->accept();
}

void TMain_Form::setTakesInput(bool on)
{
    InputBlock::setBlocked(this, !on);
}

bool TMain_Form::takesInput() const
{
    return !InputBlock::isBlocked(this);
}

void TMain_Form::EventLog1Click()
{
    // Not a dialog: it stays open beside the monitor and leaves the window taking input.
    if (!takesInput() || !m_eventLogFile)
        return;
    // Made on first use and kept for later clicks. m_eventLog is a plain pointer that the
    // destructor deletes, so this window must not be set to delete itself on closing. A later
    // setEventLog does not reach a window already made.
    if (!m_eventLog) {
        m_eventLog = new TEvent_Log_Form(*m_eventLogFile, {}, this);
        m_eventLog->setUtc(m_eventLogUtc);
        connect(m_eventLog, &TEvent_Log_Form::utcChosen, this, [this](bool on) {
            // Stored before the signal goes out, so whoever receives it finds the window's own
            // state already up to date.
            m_eventLogUtc = on;
            emit eventLogUtcChosen(on);
        });
    }
    m_eventLog->showLog();
}

void TMain_Form::Notifications1Click()
{
    emit notificationsChosen(Notifications1->isChecked());
}

void TMain_Form::bringToFront()
{
    // show() on its own leaves a minimized window minimized, so that state is cleared first.
    if (isMinimized())
        showNormal();
    show();
    // Two separate requests: raise() changes the stacking order, activateWindow() asks for the
    // keyboard focus.
    raise();
    activateWindow();
}

// The dialogs open with the options as they were last handed to the window; what the user
// chooses there goes to the station, which hands the new options back.
void TMain_Form::Banner1Click()
{
    // The dialogs are reached through global pointers that can be null; the menu item then does
    // nothing.
    if (!Banner_Form)
        return;
    Banner_Form->ShowBanner(m_options.Banner_Text);
    Banner_Form->showOver(this);
}

void TMain_Form::Sound1Click()
{
    // A checkable action flips before it emits triggered, so isChecked() is already the new
    // choice. m_options keeps the old value until ShowOptions is called again.
    emit sequenceTonesChosen(Sound1->isChecked());
}

void TMain_Form::TimeoutTone1Click()
{
    if (!Timeout_Form)
        return;
    // Must come before showing: the dialog stores these values and applies them again from its own
    // show handler.
    Timeout_Form->ShowOptions(m_options.Timeout_Tone, m_options.Timeout_Delay_Index);
    Timeout_Form->showOver(this);
}

void TMain_Form::COM_Port1Click()
{
    if (!COM_Port_Sel)
        return;
    // Filled on every opening, so a port picked but not taken up last time is replaced by the one
    // in the options.
    COM_Port_Sel->ShowPort(m_options.Port_Number);
    COM_Port_Sel->showOver(this);
}

// It opens with the device in force, which it is told of as it changes.
void TMain_Form::SoundDevice1Click()
{
    if (Sound_Device_Form)
        Sound_Device_Form->showOver(this);
}

void TMain_Form::Hints1Click()
{
    // The user's choice for this run only: nothing of it reaches the options file.
    Hints::setEnabled(Hints1->isChecked());
}

void TMain_Form::About1Click()
{
    // This dialog takes no options, so there is nothing to fill in before it is shown.
    if (Form_About)
        Form_About->showOver(this);
}
