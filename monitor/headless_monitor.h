// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HeadlessMonitor: the station core with no window, no display and no Qt platform plugin,
// for a station that runs the monitor as a service.
//
// Responsibilities:
//  - start-up: the options read (a bad file ends the run and is left as it is), the
//    port opened once; a port that does not open is one line on stderr, and the core tries
//    it again quietly about once a second, so the service outlives a box switched on later;
//  - every event also one line on stderr, "Dulcavel: <what> (<particulars>)", so the journal
//    holds the history when it runs under systemd;
//  - the port lent to the setup tool over the session bus, as the window program lends it;
//  - the desktop notifications, when a session bus is there and the station's switch is on;
//    the bus is reached without holding up the start (SessionBus);
//  - the station published on MQTT when Dulcavel.ini or --mqtt asks for it, its trouble on
//    stderr;
//  - the end (end()): the options saved back, changed only where the run changed them (the
//    window's place stays as read; with no file at start and nothing changed, none is made,
//    so a window run later is placed by the window system), the core ended, then "offline"
//    published.

#include "station.h"
#include "station_core.h"
#include "station_publication.h"

#include <QObject>
#include <QString>

#include <memory>

class DesktopNotifications;
class SerialLine;
class SessionBus;
class SoundPlayer;
class StationLender;

class HeadlessMonitor : public QObject
{
    Q_OBJECT
public:
    // publication: the [MQTT] section and --mqtt; nothing asked, nothing published.
    HeadlessMonitor(const Station &station, SerialLine &line, SoundPlayer &sound,
                    const PublicationRequest &publication = PublicationRequest(),
                    QObject *parent = nullptr);
    ~HeadlessMonitor() override;

    StationCore &core() const { return *m_core; }
    const SessionBus &sessionBus() const { return *m_bus; }

    // False when the options file failed (said on stderr already): the run is to end with
    // status 2, the file left as it is.
    bool start();
    // Saves and ends the core; 0, or 1 when the options could not be saved (said on stderr).
    int end(const QString &why);

private:
    std::unique_ptr<StationCore> m_core;
    std::unique_ptr<StationPublication> m_publication;
    std::unique_ptr<SessionBus> m_bus;
    bool m_fileAtStart = false;
    MonitorConfig m_configAtStart;
    std::unique_ptr<StationLender> m_lender;
    std::unique_ptr<DesktopNotifications> m_notifications;
};

// "Dulcavel: Link FAIL (COM1)": the line an event gives on stderr.
QString HeadlessEventLine(const MonitorEvent &event);
