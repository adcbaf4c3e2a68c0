// SPDX-License-Identifier: GPL-3.0-or-later
#include "Main_Form_LEDs.h"

#include "About_Form.h"
#include "Banner_Edit.h"
#include "COM_Port_Select.h"
#include "Event_Log_Form.h"
#include "Timeout_Tone_Form.h"
#include "colours.h"
#include "desktop_notifications.h"
#include "dialog_flow.h"
#include "fonts.h"
#include "hints.h"
#include "input_block.h"
#include "message_boxes.h"
#include "shape.h"
#include "sound.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <cstdio>

TMain_Form *Main_Form = nullptr;

namespace {

constexpr int kClientWidth = 311;
constexpr int kClientHeight = 78;
// The top of the window by which a user drags it: a window counts as reachable while any of
// it is on a screen.
constexpr int kTitleStripHeight = 20;
constexpr std::array<int, 3> kPanelWidths{145, 80, 50};
constexpr int kHintHidePauseMs = 12000;
constexpr int kReopenIntervalMs = 1000;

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

class SilentSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &) override {}
};

SilentSoundPlayer g_silent;

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                  const QPoint &at)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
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
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen *screen) {
        const QRect area = screen->geometry();
        return left < qint64(area.x()) + area.width() && left + kClientWidth > area.x() &&
               top < qint64(area.y()) + area.height() && top + kTitleStripHeight > area.y();
    });
}

// Starting a timer that already runs would restart its second: leave it to its rhythm.
void applyTimerChanges(QTimer &txTimer, QTimer &timeoutTimer, const TimerChanges &changes)
{
    for (auto [timer, change] :
         {std::pair{&txTimer, changes.txTimer}, std::pair{&timeoutTimer, changes.timeoutTimer}}) {
        if (change == TimerChange::Start && !timer->isActive())
            timer->start();
        else if (change == TimerChange::Stop)
            timer->stop();
    }
}

} // namespace

TMain_Form::TMain_Form(SerialLine *port, SoundPlayer *sound, QWidget *parent)
    : QMainWindow(parent)
    , m_sound(sound ? sound : &g_silent)
    , m_events(std::make_unique<StationEvents>(QDir::currentPath()))
    , m_port(port ? port : &QCCom321)
{
    Main_Form = this;
    QCCom321.setShowErrors(true);
    m_port->setPort(1);

    setWindowTitle(kMonitorTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(uiFont(11));
    buildControls();
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(100);
    TX_Timer.setTimerType(Qt::PreciseTimer);
    TX_Timer.setInterval(1000);
    Timeout_Timer.setTimerType(Qt::PreciseTimer);
    Timeout_Timer.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TMain_Form::Timer1_Process);
    connect(&TX_Timer, &QTimer::timeout, this, &TMain_Form::TX_Timer_OnTimer);
    connect(&Timeout_Timer, &QTimer::timeout, this, &TMain_Form::Timeout_Timer_Expire);
    Reopen_Timer.setInterval(kReopenIntervalMs);
    connect(&Reopen_Timer, &QTimer::timeout, this, &TMain_Form::Reopen_Timer_OnTimer);
    Timer1.start();

    FormCreate();
}

TMain_Form::~TMain_Form()
{
    Timer1.stop();
    // It reads from the log file, which goes with m_events before the children do.
    delete m_eventLog;
    if (Main_Form == this)
        Main_Form = nullptr;
}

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
        const int width = qMax(kPanelWidths[i], metrics.horizontalAdvance(widestTexts[i]) + 6);
        panel->setGeometry(left, 0, width, 14);
        Hints::setHint(panel, kStatusBarHint);
        left += width;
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
    connect(Sound1, &QAction::triggered, this, &TMain_Form::Sound1Click);
    TimeoutTone1 = setup->addAction(QStringLiteral("Timeout Tone..."));
    TimeoutTone1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(TimeoutTone1, &QAction::triggered, this, &TMain_Form::TimeoutTone1Click);
    COM_Port1 = setup->addAction(QStringLiteral("COM Port..."));
    COM_Port1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(COM_Port1, &QAction::triggered, this, &TMain_Form::COM_Port1Click);
    setup->addSeparator();
    Notifications1 = setup->addAction(QStringLiteral("Desktop Notifications"));
    Notifications1->setCheckable(true);
    Notifications1->setChecked(ReadDesktopNotificationsSetting(QDir::currentPath()));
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
    return {O1_LED, O2_LED, O3_LED, O4_LED, O5_LED, O6_LED};
}

void TMain_Form::setPanelText(int panel, const QString &text)
{
    m_panels.at(static_cast<std::size_t>(panel))->setText(text);
}

QString TMain_Form::panelText(int panel) const
{
    return m_panels.at(static_cast<std::size_t>(panel))->text();
}

void TMain_Form::FormCreate()
{
    m_port->setBaud(kLineBaud);
    // Every run starts with hints off; Help > Hints turns them on for this run only.
    Hints::installHints();
    Hints::setEnabled(false);
    Hints::setHidePause(kHintHidePauseMs);
    m_optionsPath = QDir::current().absoluteFilePath(QString::fromLatin1(kOptionsFileName));

    if (QFileInfo::exists(m_optionsPath)) {
        const QString error = Read_Options_File(m_optionsPath, config);
        applyConfigToWindow();
        if (!error.isEmpty()) {
            m_events->started(m_port->Port());
            // The port stays closed; the user can still pick one from the menu.
            messageBoxes().stopWait(kMonitorTitle, error);
            return;
        }
    } else {
        ApplyNoFileDefaults(config);
        applyConfigToWindow();
    }

    // Shown before the port is tried, whatever the outcome: the poll corrects it.
    setPanelText(0, LinkPanelText(m_port->Port(), true));
    show();
    m_events->started(m_port->Port());
    m_port->Open();
    if (m_port->Opened()) {
        m_port->Purge();
        Timeout_Timer.start();
    } else {
        m_events->portError(m_port->Port(), QCCom321.LastError());
    }
}

void TMain_Form::applyConfigToWindow()
{
    // A place saved on a screen that has since gone would open the window where nobody
    // can see or reach it; then the window system places it, as with no file.
    if (config.Window_Left && config.Window_Top &&
        TitleStripOnAScreen(*config.Window_Left, *config.Window_Top))
        move(*config.Window_Left, *config.Window_Top);
    m_port->setPort(config.Port_Number);
    Label8->setText(config.Banner_Text);
    Sound1->setChecked(config.Sequence_Tones);
}

void TMain_Form::Timer1_Process()
{
    // A line that has hung up moves nothing ever again: its descriptor is let go, and the
    // same port is tried again in the background until the adapter is back.
    if (m_port->HungUp()) {
        m_events->portError(m_port->Port(),
                            QStringLiteral("The line hung up: the device has gone"));
        m_port->Close();
        Reopen_Timer.start();
    }
    // A tick never waits on the line: what has not fully arrived by now counts as a miss.
    if (m_port->InCount() != kStatusReportLength) {
        const MissOutcome outcome = CountMiss(m_poll);
        if (m_port->Opened())
            m_port->Purge();
        if (m_port->Opened())
            m_port->Send(kPollCommand);
        if (outcome.declareFailed)
            declareLinkFailed(outcome.grayLamps);
        m_events->miss(m_port->Port(), outcome);
        return;
    }

    const QByteArray text = m_port->Opened() ? m_port->Receive() : QByteArray();
    const std::optional<SequencerStatus> status = DecodeStatusReport(text);
    if (!status) {
        m_events->notAReport(text);
        return; // dropped; the next tick finds nothing waiting and polls again
    }

    setPanelText(0, LinkPanelText(m_port->Port(), true));
    CountReport(m_poll);

    m_alarmThisTick = false;
    std::optional<char> bad = applyState(*status);
    if (!bad)
        bad = applyOutputs(*status);
    m_events->report(m_port->Port(), *status, bad, m_alarmThisTick);
    if (bad) {
        // Opened without a modal loop of its own, so the ticks go on behind it; while one
        // is up, later bad digits end their cycle without stacking another.
        messageBoxes().stopNoWait(kMonitorTitle, BadDigitMessage(*bad));
        return;
    }
    if (m_port->Opened())
        m_port->Send(kPollCommand);
}

void TMain_Form::declareLinkFailed(bool grayLamps)
{
    setPanelText(0, LinkPanelText(m_port->Port(), false));
    setPanelText(1, QString());
    setPanelText(2, QString());
    stopAndClearTxTime();
    if (grayLamps)
        grayAllLamps();
    // A second poll in the same tick: a box that just woke up gets one more chance.
    if (m_port->Opened())
        m_port->Send(kPollCommand);
}

std::optional<char> TMain_Form::applyState(const SequencerStatus &status)
{
    // The options are read at every report, so a menu change counts from the next one.
    return runDisplaySteps(StateSteps(status, config.Sequence_Tones));
}

std::optional<char> TMain_Form::applyOutputs(const SequencerStatus &status)
{
    return runDisplaySteps(OutputSteps(status, config.Sequence_Tones));
}

void TMain_Form::grayAllLamps()
{
    runDisplaySteps(GrayAllLampSteps());
}

void TMain_Form::stopAndClearTxTime()
{
    applyTimerChanges(TX_Timer, Timeout_Timer, tx.stopAndClear());
}

void TMain_Form::TX_Timer_OnTimer()
{
    // The count only: the time on show is rebuilt by the next armed TX report.
    tx.txSecondElapsed();
}

void TMain_Form::Timeout_Timer_Expire()
{
    tx.timeoutSecondElapsed(config.Timeout_Tone);
}

std::optional<char> TMain_Form::runDisplaySteps(const DisplaySteps &steps)
{
    for (const DisplayStep &step : steps) {
        switch (step.kind) {
        case DisplayStep::Kind::StatusLamp:
            PTT_LED->setBrushColor(toQColor(step.rgb), step.description);
            break;
        case DisplayStep::Kind::OutputLamp:
            outputLamps()[std::size_t(step.index)]->setBrushColor(toQColor(step.rgb),
                                                                  step.description);
            break;
        case DisplayStep::Kind::Panel:
            setPanelText(step.index, step.text);
            break;
        case DisplayStep::Kind::Sound:
            m_sound->play(step.text);
            break;
        case DisplayStep::Kind::StartTxPeriod:
            applyTimerChanges(TX_Timer, Timeout_Timer, tx.start(Timeout_Timer.isActive()));
            setPanelText(2, tx.txTimeText());
            break;
        case DisplayStep::Kind::EndTxPeriod:
            applyTimerChanges(TX_Timer, Timeout_Timer, tx.end());
            break;
        case DisplayStep::Kind::CheckTimeoutTone:
            // The sequence tones option plays no part: this alarm is the user's own.
            if (tx.checkTimeoutTone(config.Timeout_Tone, config.Timeout_Delay_Index)) {
                m_sound->play(kAlarmSound);
                m_alarmThisTick = true;
            }
            break;
        case DisplayStep::Kind::BadDigit:
            return step.badCharacter;
        }
    }
    return std::nullopt;
}

QString TMain_Form::saveOptions()
{
    // Where the window system keeps window positions to itself, the position read at
    // start-up is kept rather than writing a made-up one.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        config.Window_Left = pos().x();
        config.Window_Top = pos().y();
    }
    config.Port_Number = m_port->Port();
    config.Banner_Text = Label8->text();
    config.Sequence_Tones = Sound1->isChecked();
    return Write_Options_File(m_optionsPath, config);
}

void TMain_Form::finishRun()
{
    Timer1.stop();
    TX_Timer.stop();
    Timeout_Timer.stop();
    Reopen_Timer.stop();
    m_port->Close();
    m_events->ended(m_port->Port());
    m_shutDown = true;
}

bool TMain_Form::shutDown()
{
    if (m_shutDown)
        return true;
    if (m_saving)
        return false;
    const QString error = saveOptions();
    if (!error.isEmpty()) {
        // The user can always leave; staying keeps the run going, and the next Quit or
        // close tries again.
        m_saving = true;
        const MessageBoxes::SaveFailedAnswer answer = messageBoxes().saveFailed(
            kMonitorTitle, error + QStringLiteral("\n\nQuit without saving this run's options, "
                                                  "or stay and try again later?"));
        m_saving = false;
        // A request to end from outside may have ended the run while the box was up.
        if (m_shutDown)
            return true;
        if (answer == MessageBoxes::SaveFailedAnswer::Stay)
            return false;
        m_exitCode = 1;
    }
    finishRun();
    return true;
}

void TMain_Form::EndOnRequest(const QString &why)
{
    if (!m_shutDown) {
        const QString error = saveOptions();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "Dulcavel: %s Ending on %s without saving the options.\n",
                         qPrintable(error), qPrintable(why));
            m_exitCode = 1;
        }
        finishRun();
    }
    close();
    QCoreApplication::exit(m_exitCode);
}

void TMain_Form::SaveAtSessionEnd()
{
    if (m_shutDown)
        return;
    // Nothing may wait for the user here: the desktop is logging out or shutting down.
    const QString error = saveOptions();
    if (!error.isEmpty())
        std::fprintf(stderr, "Dulcavel: %s\n", qPrintable(error));
}

void TMain_Form::QuitClick()
{
    if (m_shutDown || !takesInput())
        return;
    if (!shutDown())
        return;
    close();
    QCoreApplication::exit(m_exitCode);
}

void TMain_Form::closeEvent(QCloseEvent *event)
{
    if (m_shutDown) {
        event->accept();
        return;
    }
    if (!takesInput() || !shutDown()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::exit(m_exitCode);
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
    if (!takesInput())
        return;
    if (!m_eventLog) {
        m_eventLog = new TEvent_Log_Form(m_events->file(), this);
        m_eventLog->setUtc(ReadEventLogUtcSetting(QDir::currentPath()));
        connect(m_eventLog, &TEvent_Log_Form::utcChosen, this, [](bool on) {
            if (!WriteEventLogUtcSetting(QDir::currentPath(), on))
                std::fprintf(stderr, "Dulcavel: the event log's UTC choice cannot be saved in %s\n",
                             qPrintable(QDir::toNativeSeparators(
                                 QDir::current().absoluteFilePath(kStationSettingsFileName))));
        });
    }
    m_eventLog->showLog();
}

void TMain_Form::Notifications1Click()
{
    if (DesktopNotifications *notifications = m_events->notifications())
        notifications->setEnabled(Notifications1->isChecked());
    // Kept at once and apart from the options file: its seven lines stay as they are. The
    // choice holds for this run either way; only the next run would not know it.
    if (!WriteDesktopNotificationsSetting(QDir::currentPath(), Notifications1->isChecked()))
        std::fprintf(stderr, "Dulcavel: the notifications setting cannot be saved in %s\n",
                     qPrintable(QDir::toNativeSeparators(
                         QDir::current().absoluteFilePath(kStationSettingsFileName))));
}

void TMain_Form::setNotifications(DesktopNotifications *notifications)
{
    m_events->setNotifications(notifications);
    if (!notifications)
        return;
    notifications->setEnabled(Notifications1->isChecked());
    connect(notifications, &DesktopNotifications::activated, this, &TMain_Form::bringToFront);
}

void TMain_Form::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TMain_Form::SetBanner(const QString &banner)
{
    config.Banner_Text = banner;
    Label8->setText(banner);
}

void TMain_Form::ChangePort(int port)
{
    // The user's choice and its warning box take over from any quiet reopening.
    Reopen_Timer.stop();
    Timeout_Timer.stop();
    m_port->Close();
    config.Port_Number = port;
    m_port->setPort(port);
    // The component's warning box (Abort/Retry) runs its own loop; the poll goes on under
    // it and finds the port closed until the user gives up or the port opens.
    m_port->Open();
    if (m_port->Opened())
        Timeout_Timer.start();
    else
        m_events->portError(port, QCCom321.LastError());
    setPanelText(0, LinkPanelText(port, false));
}

void TMain_Form::Reopen_Timer_OnTimer()
{
    if (m_shutDown || m_port->Opened()) {
        Reopen_Timer.stop();
        return;
    }
    // Quiet: with the adapter gone for hours a box a second would bury the desktop, and the
    // status bar already says the link has failed.
    if (!m_port->OpenQuietly())
        return;
    Reopen_Timer.stop();
    // As at start-up: whatever the adapter held from before is no report.
    m_port->Purge();
    Timeout_Timer.start();
}

void TMain_Form::SetTimeoutTone(bool on)
{
    config.Timeout_Tone = on;
}

void TMain_Form::SetTimeoutDelay(int delayIndex)
{
    config.Timeout_Delay_Index = delayIndex;
}

// The dialogs are made after the window, so each is tied to its operation when first shown.
void TMain_Form::Banner1Click()
{
    if (!Banner_Form)
        return;
    connect(Banner_Form, &TBanner_Form::bannerChosen, this, &TMain_Form::SetBanner,
            Qt::UniqueConnection);
    Banner_Form->ShowBanner(config.Banner_Text);
    Banner_Form->showOver(this);
}

void TMain_Form::Sound1Click()
{
    config.Sequence_Tones = Sound1->isChecked();
}

void TMain_Form::TimeoutTone1Click()
{
    if (!Timeout_Form)
        return;
    connect(Timeout_Form, &TTimeout_Form::timeoutToneChanged, this, &TMain_Form::SetTimeoutTone,
            Qt::UniqueConnection);
    connect(Timeout_Form, &TTimeout_Form::timeoutDelayChanged, this, &TMain_Form::SetTimeoutDelay,
            Qt::UniqueConnection);
    Timeout_Form->ShowOptions(config.Timeout_Tone, config.Timeout_Delay_Index);
    Timeout_Form->showOver(this);
}

void TMain_Form::COM_Port1Click()
{
    if (!COM_Port_Sel)
        return;
    connect(COM_Port_Sel, &TCOM_Port_Sel::portChosen, this, &TMain_Form::ChangePort,
            Qt::UniqueConnection);
    COM_Port_Sel->ShowPort(config.Port_Number);
    COM_Port_Sel->showOver(this);
}

void TMain_Form::Hints1Click()
{
    // The user's choice for this run only: nothing of it reaches the options file.
    Hints::setEnabled(Hints1->isChecked());
}

void TMain_Form::About1Click()
{
    if (Form_About)
        Form_About->showOver(this);
}
