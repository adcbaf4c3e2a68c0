// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_core.h"

#include "poll_tick.h"
#include "serial_line.h"
#include "sound.h"
#include "station_settings.h"
#include "status_report.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kTickMs = 100;
constexpr int kSecondMs = 1000;
constexpr int kReopenIntervalMs = 1000;

const QString kHungUpReason = QStringLiteral("The line hung up: the device has gone");

DisplayStep panelStep(int panel, const QString &text)
{
    DisplayStep step;
    step.kind = DisplayStep::Kind::Panel;
    step.index = panel;
    step.text = text;
    return step;
}

StationStatus::Output shownOutput(OutputIndication indication)
{
    switch (indication) {
    case OutputIndication::OutputOff:
        return StationStatus::Output::Off;
    case OutputIndication::OutputOpen:
        return StationStatus::Output::Open;
    case OutputIndication::OutputClosed:
        return StationStatus::Output::Closed;
    case OutputIndication::OutputFault:
        return StationStatus::Output::Fault;
    case OutputIndication::NoIndication:
        break;
    }
    return StationStatus::Output::Unknown;
}

} // namespace

QString LentPanelText(int port)
{
    return QStringLiteral("PORT:COM%1   LENT").arg(port);
}

StationCore::StationCore(const Station &station, SerialLine &line, SoundPlayer &sound, Clock clock,
                         MonotonicClock monotonic, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_line(line)
    , m_sound(sound)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_monotonic(monotonic ? std::move(monotonic) : MonotonicClock(MonotonicNowMs))
    , m_log(EventLogPlace(station.eventLogFolder(), station.eventLogName()))
    , m_soundDevice(ReadSoundDeviceSetting(station.folder()))
{
    m_sound.setDevice(m_soundDevice);
    m_status.port = m_line.Port();
    m_published.port = m_status.port;
    for (auto [timer, interval] : {std::pair{&Timer1, kTickMs}, std::pair{&TX_Timer, kSecondMs},
                                   std::pair{&Timeout_Timer, kSecondMs}}) {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
    }
    Reopen_Timer.setInterval(kReopenIntervalMs);
    connect(&Timer1, &QTimer::timeout, this, &StationCore::Timer1_Process);
    connect(&TX_Timer, &QTimer::timeout, this, &StationCore::TX_Timer_OnTimer);
    connect(&Timeout_Timer, &QTimer::timeout, this, &StationCore::Timeout_Timer_Expire);
    connect(&Reopen_Timer, &QTimer::timeout, this, &StationCore::Reopen_Timer_OnTimer);
    Timer1.start();
}

StationCore::~StationCore()
{
    Timer1.stop();
    Reopen_Timer.stop();
}

bool StationCore::readOptions()
{
    m_line.setBaud(kLineBaud);
    const QString path = m_station.optionsPath();
    if (QFileInfo::exists(path)) {
        const QString error = Read_Options_File(path, m_config);
        m_line.setPort(m_config.Port_Number);
        publishOptions();
        if (!error.isEmpty()) {
            take(m_detector.started(now(), m_line.Port()));
            publishStatus();
            // The port stays closed; the user can still pick one from the menu.
            emit optionsFailed(error);
            return false;
        }
    } else {
        ApplyNoFileDefaults(m_config);
        m_line.setPort(m_config.Port_Number);
        publishOptions();
    }
    // Shown before the port is tried, whatever the outcome: the poll corrects it.
    DisplaySteps toShow;
    m_status.link = StationStatus::Link::Ok;
    showPanel(toShow, 0, linkText(m_line.Port(), true));
    showOther(toShow);
    publishStatus();
    return true;
}

void StationCore::openAtStart()
{
    take(m_detector.started(now(), m_line.Port()));
    if (openLine()) {
        m_line.Purge();
        portOpened();
    } else if (!m_prompt) {
        // Nobody to ask: a service outlives a box that is switched on later.
        Reopen_Timer.start();
    }
    publishStatus();
}

bool StationCore::openLine()
{
    // A question runs an event loop; a timer that reaches here meanwhile must not stack a
    // second question on the first.
    if (m_opening)
        return false;
    m_opening = true;
    bool opened = false;
    for (;;) {
        opened = m_line.Open();
        if (opened)
            break;
        // Logged when it fails, before anyone is asked, so the log keeps the order of things.
        take(m_detector.portError(now(), m_line.Port(), m_line.LastError()));
        if (!m_prompt || !m_prompt(m_line.OpenFailureText()))
            break;
    }
    m_opening = false;
    return opened;
}

void StationCore::Timer1_Process()
{
    if (m_lent || m_finished)
        return;
    const PollTick::Outcome outcome = PollTick::run(m_line, m_poll);
    using Kind = PollTick::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::HungUp:
        // The same port is tried again in the background until the adapter is back.
        // The tick has let the line go; a closed port counts no timeout seconds.
        take(m_detector.portError(now(), m_line.Port(), kHungUpReason));
        applyTimers({TimerChange::Leave, TimerChange::Stop});
        Reopen_Timer.start();
        [[fallthrough]];
    case Kind::Miss:
        if (outcome.miss.declareFailed)
            declareLinkFailed(outcome.miss.grayLamps);
        take(m_detector.miss(now(), m_line.Port(), outcome.miss));
        break;
    case Kind::NotAReport:
        take(m_detector.notAReport(now(), outcome.text));
        break;
    case Kind::Report:
        showReport(outcome.status, outcome.text);
        break;
    }
    publishStatus();
}

void StationCore::showReport(const SequencerStatus &status, const QByteArray &text)
{
    // The steps follow from the report and the option alone, and a box mostly repeats its
    // report: they are worked out again only when either changes. The options are read at
    // every report, so a change counts from the next one.
    if (!m_steps || m_steps->report != text || m_steps->sequenceTones != m_config.Sequence_Tones) {
        m_steps =
            ReportSteps{text, m_config.Sequence_Tones, StateSteps(status, m_config.Sequence_Tones),
                        OutputSteps(status, m_config.Sequence_Tones)};
        m_reportLookShown = false;
    }
    m_status.link = StationStatus::Link::Ok;
    m_alarmThisTick = false;
    // What the window shows already is not handed to it again: then only the steps that do
    // something besides showing run.
    DisplaySteps toShow;
    DisplaySteps *collect = m_reportLookShown ? nullptr : &toShow;
    if (collect)
        showPanel(toShow, 0, linkText(m_line.Port(), true));
    std::optional<char> bad = runSteps(m_steps->state, status, collect);
    if (!bad)
        bad = runSteps(m_steps->outputs, status, collect);
    if (collect) {
        m_reportLookShown = true;
        emit shown(toShow);
    }
    take(m_detector.report(now(), m_line.Port(), status, bad, m_alarmThisTick));
    if (bad) {
        // Nothing is sent: the next tick finds nothing waiting, counts a miss and polls.
        emit badDigitMet(BadDigitMessage(*bad));
        return;
    }
    if (m_line.Opened())
        m_line.Send(kPollCommand);
}

std::optional<char> StationCore::runSteps(const DisplaySteps &steps, const SequencerStatus &status,
                                          DisplaySteps *toShow)
{
    for (const DisplayStep &step : steps) {
        switch (step.kind) {
        case DisplayStep::Kind::StatusLamp:
            m_status.armed = status.armed();
            m_status.transmitting = status.transmitting();
            if (toShow)
                *toShow << step;
            break;
        case DisplayStep::Kind::OutputLamp:
            m_status.outputs[std::size_t(step.index)] =
                shownOutput(status.outputIndication(step.index));
            if (toShow)
                *toShow << step;
            break;
        case DisplayStep::Kind::Panel:
            if (toShow)
                *toShow << step;
            break;
        case DisplayStep::Kind::Sound:
            m_sound.play(step.text);
            break;
        case DisplayStep::Kind::StartTxPeriod: {
            applyTimers(m_tx.start(Timeout_Timer.isActive()));
            const int shownSeconds = m_tx.txMinutes * 60 + m_tx.txSeconds;
            m_status.txSeconds = shownSeconds;
            // The time on show changes once a second, not with every report.
            if (toShow) {
                showPanel(*toShow, 2, m_tx.txTimeText());
            } else if (shownSeconds != m_shownTxSeconds) {
                DisplaySteps time;
                showPanel(time, 2, m_tx.txTimeText());
                emit shown(time);
            }
            m_shownTxSeconds = shownSeconds;
            break;
        }
        case DisplayStep::Kind::EndTxPeriod:
            applyTimers(m_tx.end());
            m_status.txSeconds.reset();
            m_status.timeoutAlarm = false;
            break;
        case DisplayStep::Kind::CheckTimeoutTone:
            // The sequence tones option plays no part: this alarm is the user's own.
            if (m_tx.checkTimeoutTone(m_config.Timeout_Tone, m_config.Timeout_Delay_Index)) {
                m_sound.play(kAlarmSound);
                m_alarmThisTick = true;
                m_status.timeoutAlarm = true;
            }
            break;
        case DisplayStep::Kind::BadDigit:
            return step.badCharacter;
        }
    }
    return std::nullopt;
}

void StationCore::showPanel(DisplaySteps &toShow, int panel, const QString &text)
{
    toShow << panelStep(panel, text);
}

void StationCore::showOther(const DisplaySteps &toShow)
{
    // Anything shown between two reports makes the next report's look new again.
    m_reportLookShown = false;
    emit shown(toShow);
}

void StationCore::showGrayLamps(DisplaySteps &toShow)
{
    toShow << GrayAllLampSteps();
    m_status.outputs.fill(StationStatus::Output::Unknown);
}

void StationCore::declareLinkFailed(bool grayLamps)
{
    DisplaySteps toShow;
    showPanel(toShow, 0, linkText(m_line.Port(), false));
    showPanel(toShow, 1, QString());
    showPanel(toShow, 2, QString());
    applyTimers(m_tx.stopAndClear());
    m_status.link = StationStatus::Link::Fail;
    m_status.armed = false;
    m_status.transmitting = false;
    m_status.txSeconds.reset();
    m_status.timeoutAlarm = false;
    if (grayLamps)
        showGrayLamps(toShow);
    showOther(toShow);
}

void StationCore::applyTimers(const TimerChanges &changes)
{
    // Starting a timer that already runs would restart its second: leave it to its rhythm.
    for (auto [timer, change] :
         {std::pair{&TX_Timer, changes.txTimer}, std::pair{&Timeout_Timer, changes.timeoutTimer}}) {
        if (change == TimerChange::Start && !timer->isActive()) {
            timer->start();
            if (timer == &TX_Timer)
                m_txStartMs = m_monotonic();
        } else if (change == TimerChange::Stop)
            timer->stop();
    }
}

void StationCore::portOpened()
{
    // An open port counts as a TX period under way until the next report says otherwise.
    applyTimers({TimerChange::Leave, TimerChange::Start});
    emit lineOpened();
}

void StationCore::portClosing()
{
    applyTimers({TimerChange::Leave, TimerChange::Stop});
    m_line.Close();
}

void StationCore::TX_Timer_OnTimer()
{
    // The count only: the time on show is rebuilt by the next armed TX report.
    m_tx.txSecondElapsed();
}

void StationCore::Timeout_Timer_Expire()
{
    m_tx.timeoutSecondElapsed(m_config.Timeout_Tone);
}

void StationCore::Reopen_Timer_OnTimer()
{
    if (m_finished || m_lent || m_line.Opened()) {
        Reopen_Timer.stop();
        return;
    }
    // Quiet: with the adapter gone for hours a question a second would bury the desktop, and
    // the status bar already says the link has failed.
    if (m_opening || !m_line.OpenQuietly())
        return;
    Reopen_Timer.stop();
    // As at start-up: whatever the adapter held from before is no report.
    m_line.Purge();
    portOpened();
}

void StationCore::SetBanner(const QString &banner)
{
    m_config.Banner_Text = banner;
    publishOptions();
}

void StationCore::SetSequenceTones(bool on)
{
    m_config.Sequence_Tones = on;
    publishOptions();
}

void StationCore::SetTimeoutTone(bool on)
{
    m_config.Timeout_Tone = on;
    publishOptions();
}

void StationCore::SetTimeoutDelay(int delayIndex)
{
    m_config.Timeout_Delay_Index = delayIndex;
    publishOptions();
}

void StationCore::SetSoundDevice(const QString &device)
{
    m_soundDevice = device;
    m_sound.setDevice(device);
    m_sound.play(kLongToneRxSound);
    // As with the notifications: in force for this run whatever the save's outcome. A file
    // that could not be read at the start has said so already, where the notifications
    // switch was read from it.
    if (const QString error = WriteSoundDeviceSetting(m_station.folder(), device); !error.isEmpty())
        std::fprintf(stderr, "Dulcavel: the sound device is kept for this run only: %s\n",
                     qPrintable(error));
}

void StationCore::SetWindowPosition(int left, int top)
{
    if (m_config.Window_Left == left && m_config.Window_Top == top)
        return;
    m_config.Window_Left = left;
    m_config.Window_Top = top;
    publishOptions();
}

void StationCore::ChangePort(int port)
{
    // The user's choice and its question take over from any quiet reopening or lending.
    Reopen_Timer.stop();
    if (m_lent) {
        m_lent = false;
        take(m_detector.portReturned(now(), m_line.Port()));
        emit lendWithdrawn();
    }
    portClosing();
    m_config.Port_Number = port;
    m_line.setPort(port);
    publishOptions();
    // The question runs its own loop; the poll goes on under it and finds the port closed
    // until the user gives up or the port opens.
    if (openLine())
        portOpened();
    DisplaySteps toShow;
    m_status.link = StationStatus::Link::Fail;
    showPanel(toShow, 0, linkText(port, false));
    showOther(toShow);
    publishStatus();
}

void StationCore::lendPort()
{
    if (m_lent || m_finished)
        return;
    m_lent = true;
    Reopen_Timer.stop();
    applyTimers(m_tx.stopAndClear());
    portClosing();
    m_poll = PollState();
    take(m_detector.portLent(now(), m_line.Port()));
    DisplaySteps toShow;
    showPanel(toShow, 0, LentPanelText(m_line.Port()));
    showPanel(toShow, 1, QString());
    showPanel(toShow, 2, QString());
    showGrayLamps(toShow);
    m_status.link = StationStatus::Link::Lent;
    m_status.armed = false;
    m_status.transmitting = false;
    m_status.txSeconds.reset();
    m_status.timeoutAlarm = false;
    showOther(toShow);
    publishStatus();
}

void StationCore::takePortBack()
{
    if (!m_lent || m_finished)
        return;
    m_lent = false;
    take(m_detector.portReturned(now(), m_line.Port()));
    if (!m_opening && m_line.OpenQuietly()) {
        m_line.Purge();
        portOpened();
        // Still "lent" until the box answers or is declared failed: a link that goes to
        // FAIL for one poll after every transfer would trip whoever watches the status.
        return;
    }
    Reopen_Timer.start();
    DisplaySteps toShow;
    m_status.link = StationStatus::Link::Fail;
    showPanel(toShow, 0, linkText(m_line.Port(), false));
    showOther(toShow);
    publishStatus();
}

QString StationCore::saveOptions()
{
    m_config.Port_Number = m_line.Port();
    return Write_Options_File(m_station.optionsPath(), m_config);
}

void StationCore::finish()
{
    if (m_finished)
        return;
    Timer1.stop();
    TX_Timer.stop();
    Timeout_Timer.stop();
    Reopen_Timer.stop();
    m_line.Close();
    take(m_detector.ended(now(), m_line.Port()));
    m_finished = true;
}

void StationCore::take(const MonitorEvents &events)
{
    for (MonitorEvent event : events) {
        // The local time, with its offset, only now that there is an event to stamp; fixed
        // to that offset, so whoever reads the event later needs no time-zone lookup.
        const QDateTime local = event.when.toLocalTime();
        event.when = local.toOffsetFromUtc(local.offsetFromUtc());
        m_log.append(event);
        emit eventMade(event);
    }
}

void StationCore::takeStationEvent(const MonitorEvent &event)
{
    if (!m_finished)
        take({event});
}

void StationCore::publishStatus()
{
    m_status.port = m_line.Port();
    if (m_publishedShown == m_status)
        return;
    m_publishedShown = m_status;
    m_published = m_status;
    // The window counts whole seconds; the value carries the time in TX to the tenth, from
    // the start of TX_Timer, where the count began at zero. A count that no timer moves
    // stays as shown.
    if (m_published.txSeconds && TX_Timer.isActive())
        m_published.txSeconds = std::round(double(m_monotonic() - m_txStartMs) / 100) / 10;
    emit statusChanged(m_published);
}

QString StationCore::linkText(int port, bool linkOk) const
{
    return m_linkText ? m_linkText(port, linkOk) : LinkPanelText(port, linkOk);
}

void StationCore::publishOptions()
{
    emit optionsChanged(m_config);
}
