// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor_program.h"

#include "About_Form.h"
#include "Banner_Edit.h"
#include "COM_Port_Select.h"
#include "Main_Form_LEDs.h"
#include "Sound_Device_Form.h"
#include "Timeout_Tone_Form.h"
#include "desktop_notifications.h"
#include "message_boxes.h"
#include "prompting_line.h"
#include "qccom32.h"
#include "remote_watch.h"
#include "sound.h"
#include "station_lender.h"
#include "station_settings.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

MonitorProgram::MonitorProgram(SerialLine *line, SoundPlayer *sound, const Station &station,
                               MonotonicClock monotonic, const RunSetup &setup)
{
    if (!line) {
        m_ownLine = std::make_unique<TQCCom32>(station.folder());
        line = m_ownLine.get();
    }
    if (!sound) {
        m_silence = std::make_unique<SilentSoundPlayer>();
        sound = m_silence.get();
    }
    m_core = std::make_unique<StationCore>(station, *line, *sound, StationCore::Clock(),
                                           std::move(monotonic));
    m_core->setRetryPrompt([](const QString &failureText) { return AskRetryOpen(failureText); });
    if (setup.remote) {
        RemoteWatch *remote = setup.remote;
        m_core->setLinkText([remote](int, bool linkOk) { return remote->linkText(linkOk); });
        connect(remote, &RemoteWatch::stationEvent, m_core.get(), &StationCore::takeStationEvent);
    } else {
        // Before start-up, so the bus is looked for (on a thread of its own) while the port
        // opens. A window on a remote station holds no port to lend.
        m_lender = std::make_unique<StationLender>(*m_core);
    }
    if (setup.publication.asked())
        m_publication = std::make_unique<StationPublication>(*m_core, setup.publication);
    m_window = std::make_unique<TMain_Form>();
    StationCore *core = m_core.get();
    TMain_Form *window = m_window.get();
    window->setEventLog(&core->eventLog());
    window->setShutDown([this] { return shutDown(); });
    connect(core, &StationCore::shown, window, &TMain_Form::ShowSteps);
    connect(core, &StationCore::optionsChanged, window, &TMain_Form::ShowOptions);
    connect(core, &StationCore::optionsFailed, window,
            [](const QString &error) { messageBoxes().stopWait(kMonitorTitle, error); });
    // Opened without a modal loop of its own, so the ticks go on behind it; while one is up,
    // later bad digits end their cycle without stacking another.
    connect(core, &StationCore::badDigitMet, window,
            [](const QString &message) { messageBoxes().stopNoWait(kMonitorTitle, message); });
    connect(window, &TMain_Form::sequenceTonesChosen, core, &StationCore::SetSequenceTones);
    connect(window, &TMain_Form::notificationsChosen, this, &MonitorProgram::chooseNotifications);
    QString settingsError;
    window->ShowNotificationsOn(ReadDesktopNotificationsSetting(station.folder(), &settingsError));
    if (!settingsError.isEmpty())
        std::fprintf(stderr, "Dulcavel: %s\n", qPrintable(settingsError));
    // The same file: what would keep it from being read has been said just now.
    connect(window, &TMain_Form::eventLogUtcChosen, this, &MonitorProgram::chooseEventLogUtc);
    window->ShowEventLogUtc(ReadEventLogUtcSetting(station.folder()));

    const bool optionsRead = core->readOptions();
    window->PlaceFromOptions(core->config());
    if (optionsRead) {
        window->show();
        core->openAtStart();
    }

    m_timeoutForm = std::make_unique<TTimeout_Form>();
    Timeout_Form = m_timeoutForm.get();
    m_portForm = std::make_unique<TCOM_Port_Sel>(station.folder());
    COM_Port_Sel = m_portForm.get();
    m_bannerForm = std::make_unique<TBanner_Form>();
    Banner_Form = m_bannerForm.get();
    m_aboutForm = std::make_unique<TForm_About>();
    Form_About = m_aboutForm.get();
    connect(Banner_Form, &TBanner_Form::bannerChosen, core, &StationCore::SetBanner);
    connect(Timeout_Form, &TTimeout_Form::timeoutToneChanged, core, &StationCore::SetTimeoutTone);
    connect(Timeout_Form, &TTimeout_Form::timeoutDelayChanged, core, &StationCore::SetTimeoutDelay);
    connect(COM_Port_Sel, &TCOM_Port_Sel::portChosen, core, &StationCore::ChangePort);
    m_soundForm = std::make_unique<TSound_Device_Form>();
    Sound_Device_Form = m_soundForm.get();
    Sound_Device_Form->ShowDevice(core->soundDevice());
    connect(Sound_Device_Form, &TSound_Device_Form::deviceChosen, core,
            &StationCore::SetSoundDevice);
    if (m_publication) {
        connect(m_publication.get(), &StationPublication::stateChanged, this,
                &MonitorProgram::showMqttState);
        showMqttState(m_publication->state());
    }
    if (setup.remote) {
        // The broker, not a port, feeds this window: there is no port to choose.
        window->COM_Port1->setVisible(false);
        window->COM_Port1->setEnabled(false);
        window->setWindowTitle(kMonitorTitle + QStringLiteral(" - ") + setup.remote->description());
        const QString watching =
            QStringLiteral("MQTT: watching %1").arg(setup.remote->description());
        connect(setup.remote, &RemoteWatch::problem, this, &MonitorProgram::showMqttState);
        connect(&setup.remote->station(), &RemoteStation::connectionChanged, this,
                [this, watching](bool up) {
                    if (up)
                        showMqttState(watching);
                });
        showMqttState(watching);
    }
    // A bad options file leaves the window unshown by start-up; it is shown regardless.
    window->show();
}

MonitorProgram::~MonitorProgram()
{
    setNotifications(nullptr);
    // The dialogs give the main window back, so it goes after them; the core last, since the
    // window reads its log.
    Sound_Device_Form = nullptr;
    m_soundForm.reset();
    Form_About = nullptr;
    m_aboutForm.reset();
    Banner_Form = nullptr;
    m_bannerForm.reset();
    COM_Port_Sel = nullptr;
    m_portForm.reset();
    Timeout_Form = nullptr;
    m_timeoutForm.reset();
    m_window.reset();
    m_core.reset();
}

void MonitorProgram::setNotifications(DesktopNotifications *notifications)
{
    if (m_notifications)
        disconnect(m_notifications, nullptr, this, nullptr);
    if (m_notifications && m_core)
        disconnect(m_core.get(), nullptr, m_notifications, nullptr);
    m_notifications = notifications;
    if (!notifications)
        return;
    notifications->setEnabled(m_window->Notifications1->isChecked());
    connect(m_core.get(), &StationCore::eventMade, notifications, &DesktopNotifications::notify);
    connect(notifications, &DesktopNotifications::activated, m_window.get(),
            &TMain_Form::bringToFront);
}

void MonitorProgram::showMqttState(const QString &state)
{
    m_aboutForm->ShowMqttState(state);
    m_window->About1->setStatusTip(state);
}

void MonitorProgram::chooseNotifications(bool on)
{
    if (m_notifications)
        m_notifications->setEnabled(on);
    // Kept at once and apart from the options file: its seven lines stay as they are. The
    // choice holds for this run either way; only the next run would not know it.
    if (const QString error = WriteDesktopNotificationsSetting(m_core->station().folder(), on);
        !error.isEmpty())
        std::fprintf(stderr, "Dulcavel: the notifications setting is kept for this run only: %s\n",
                     qPrintable(error));
}

void MonitorProgram::chooseEventLogUtc(bool on)
{
    if (const QString error = WriteEventLogUtcSetting(m_core->station().folder(), on);
        !error.isEmpty())
        std::fprintf(stderr, "Dulcavel: the event log's UTC choice is kept for this run only: %s\n",
                     qPrintable(error));
}

QString MonitorProgram::saveOptions()
{
    // Where the window system keeps window positions to itself, the position read at
    // start-up is kept rather than writing a made-up one.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        m_core->SetWindowPosition(m_window->pos().x(), m_window->pos().y());
    return m_core->saveOptions();
}

void MonitorProgram::finishRun()
{
    m_core->finish();
    // The core's last event is out; "offline" follows it, within a bounded wait.
    if (m_publication)
        m_publication->stop();
    m_window->setEnded();
}

bool MonitorProgram::shutDown()
{
    if (m_core->finished())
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
        if (m_core->finished())
            return true;
        if (answer == MessageBoxes::SaveFailedAnswer::Stay)
            return false;
        m_exitCode = 1;
    }
    finishRun();
    QCoreApplication::exit(m_exitCode);
    return true;
}

void MonitorProgram::EndOnRequest(const QString &why)
{
    // An open dialog is left first, as by its close box.
    for (QDialog *dialog :
         {static_cast<QDialog *>(Timeout_Form), static_cast<QDialog *>(COM_Port_Sel),
          static_cast<QDialog *>(Banner_Form), static_cast<QDialog *>(Form_About),
          static_cast<QDialog *>(Sound_Device_Form)})
        if (dialog && dialog->isVisible())
            dialog->close();
    if (!m_core->finished()) {
        const QString error = saveOptions();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "Dulcavel: %s Ending on %s without saving the options.\n",
                         qPrintable(error), qPrintable(why));
            m_exitCode = 1;
        }
        finishRun();
    }
    m_window->close();
    QCoreApplication::exit(m_exitCode);
}

void MonitorProgram::SaveAtSessionEnd()
{
    if (m_core->finished())
        return;
    // Nothing may wait for the user here: the desktop is logging out or shutting down.
    const QString error = saveOptions();
    if (!error.isEmpty())
        std::fprintf(stderr, "Dulcavel: %s\n", qPrintable(error));
}
