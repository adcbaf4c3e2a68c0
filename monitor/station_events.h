// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's events from the poll to the log file and the desktop: the window makes one
// call per poll outcome, this stamps the time, finds the events and hands each on.
//
// Responsibilities:
//  - the event detector fed with the time of each call;
//  - every event to the log file (which never waits) and, when set, to the notifications;
//  - the desktop notifications switch and the event log window's clock, kept in
//    "Dulcavel.ini" in the station folder ([Desktop] Notifications=true|false, [EventLog]
//    UTC=true|false), apart from Dulcavel.cfg's seven lines.

#include "event_detector.h"
#include "event_log_file.h"
#include "station_clocks.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class DesktopNotifications;

inline const QString kStationSettingsFileName = QStringLiteral("Dulcavel.ini");

// Missing or unreadable, the file means on.
bool ReadDesktopNotificationsSetting(const QString &folder);
// False when the file could not be written.
bool WriteDesktopNotificationsSetting(const QString &folder, bool on);
// Missing or unreadable, the file means local time.
bool ReadEventLogUtcSetting(const QString &folder);
// False when the file could not be written.
bool WriteEventLogUtcSetting(const QString &folder, bool on);

class StationEvents : public QObject
{
    Q_OBJECT
public:
    // wall stamps the lines; monotonic measures lengths and folds.
    explicit StationEvents(const QString &folder, WallClock wall = WallNow,
                           MonotonicClock monotonic = MonotonicNowMs, QObject *parent = nullptr);

    EventLogFile &file() { return m_file; }
    // Not owned; nullptr: none are shown.
    void setNotifications(DesktopNotifications *notifications) { m_notifications = notifications; }
    DesktopNotifications *notifications() const { return m_notifications; }

    void started(int port);
    void ended(int port);
    void report(int port, const SequencerStatus &status, std::optional<char> badDigit,
                bool timeoutAlarm);
    void notAReport(const QByteArray &text);
    void miss(int port, const MissOutcome &outcome);
    void portError(int port, const QString &reason);

private:
    void take(const MonitorEvents &events);
    EventTime now() const { return EventTime{m_wall(), m_monotonic()}; }

    WallClock m_wall;
    MonotonicClock m_monotonic;

    EventDetector m_detector;
    EventLogFile m_file;
    DesktopNotifications *m_notifications = nullptr;
};
