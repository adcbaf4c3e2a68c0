// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MonitorProgram: the monitor with its window. It owns the station core, the main window and
// the four dialogs, makes them in their fixed order and connects them once; the core does the
// work, the window and the dialogs show it and say what the user asks for.
//
// Responsibilities:
//  - start-up in its order: the core (its poll ticking), the main window, the options read
//    (a bad file's box, the port left closed), the window shown, the port opened (a failed
//    open asks Abort or Retry, each failure logged before its box), then the dialogs, made
//    hidden and reachable as Timeout_Form, COM_Port_Sel, Banner_Form, Form_About and
//    Sound_Device_Form;
//  - shutdown (Quit, a close request): the options saved once per run, then the end; a
//    failed save says why and lets the user quit without saving or stay;
//  - an end requested from outside (EndOnRequest: a signal) and a desktop session's end
//    (SaveAtSessionEnd): one save attempt without a box;
//  - the station published on MQTT when the run asks for it, and a window on a remote
//    station fed by the broker instead of a port; the one line that says how either
//    stands is shown on the About box and as the status tip of its menu item;
//  - the port lent to the setup tool over the session bus (StationLender);
//  - the desktop notifications, when given: each event of the core, the switch kept in the
//    station's Dulcavel.ini, a click on one bringing the window to the front;
//  - the event log window's UTC choice, kept in Dulcavel.ini too.

#include "station.h"
#include "station_core.h"
#include "station_publication.h"

#include <QObject>
#include <QString>

#include <memory>

class DesktopNotifications;
class RemoteWatch;
class SerialLine;
class SoundPlayer;
class StationLender;
class TMain_Form;
class TTimeout_Form;
class TCOM_Port_Sel;
class TBanner_Form;
class TForm_About;
class TSound_Device_Form;

// What a run adds to the station's monitor, from its command line and Dulcavel.ini.
struct RunSetup
{
    // The station published on MQTT, when the section or --mqtt asks for it.
    PublicationRequest publication;
    // A window on a remote station: the line given is remote->line(), panel 0 and the
    // caption name the station, and no COM port is offered. Not owned.
    RemoteWatch *remote = nullptr;
};

class MonitorProgram : public QObject
{
    Q_OBJECT
public:
    // line: the program's serial component; nullptr makes one of its own on the station.
    // sound: nullptr plays nothing. monotonic: the clock each poll tick reads, none means
    // the system's. Runs the start-up, which may wait on a box.
    explicit MonitorProgram(SerialLine *line = nullptr, SoundPlayer *sound = nullptr,
                            const Station &station = Station::current(),
                            MonotonicClock monotonic = MonotonicClock(),
                            const RunSetup &setup = RunSetup());
    ~MonitorProgram() override;
    MonitorProgram(const MonitorProgram &) = delete;
    MonitorProgram &operator=(const MonitorProgram &) = delete;

    StationCore &core() const { return *m_core; }
    TMain_Form &window() const { return *m_window; }
    // Null while nothing is published.
    StationPublication *publication() const { return m_publication.get(); }

    // Not owned; nullptr: none are shown.
    void setNotifications(DesktopNotifications *notifications);

    // Saves without asking anything, tells a failure on stderr, ends the core, closes the
    // window and ends the event loop; `why` names the request ("SIGTERM") in that message.
    void EndOnRequest(const QString &why);
    // The desktop is logging out or shutting down: a save that waits for nobody.
    void SaveAtSessionEnd();
    // 0, or 1 when the run ended without its options saved.
    int exitCode() const { return m_exitCode; }
    bool ended() const { return m_core->finished(); }

private:
    // Quit and close: true when the run ends (saved, or the user chose to quit without).
    bool shutDown();
    QString saveOptions();
    void finishRun();
    void chooseNotifications(bool on);
    void showMqttState(const QString &state);
    void chooseEventLogUtc(bool on);

    std::unique_ptr<SerialLine> m_ownLine;
    std::unique_ptr<SoundPlayer> m_silence;
    std::unique_ptr<StationCore> m_core;
    std::unique_ptr<StationPublication> m_publication;
    std::unique_ptr<StationLender> m_lender;
    std::unique_ptr<TMain_Form> m_window;
    std::unique_ptr<TTimeout_Form> m_timeoutForm;
    std::unique_ptr<TCOM_Port_Sel> m_portForm;
    std::unique_ptr<TBanner_Form> m_bannerForm;
    std::unique_ptr<TForm_About> m_aboutForm;
    std::unique_ptr<TSound_Device_Form> m_soundForm;
    DesktopNotifications *m_notifications = nullptr;
    bool m_saving = false; // a save's error box is up: a second close request waits for it
    int m_exitCode = 0;
};
