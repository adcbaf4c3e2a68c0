// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_events.h"

#include "desktop_notifications.h"

#include <QDir>
#include <QSettings>

namespace {

// Turns each poll outcome into events and passes them on. A call such as report() or miss() takes
// one reading of both clocks, lets the one detector decide which events follow, and gives them to
// take(), which logs and then notifies. Beside this, free functions keep two switches in an ini
// file through QSettings.
const QString kNotificationsKey = QStringLiteral("Desktop/Notifications");
const QString kEventLogUtcKey = QStringLiteral("EventLog/UTC");

} // namespace

bool ReadDesktopNotificationsSetting(const QString &folder)
{
    const QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                             QSettings::IniFormat);
    // A missing key gives true. For text, toBool() takes an empty value, 0 and false in any letter
    // case as off, and anything else as on.
    return settings.value(kNotificationsKey, true).toBool();
}

bool WriteDesktopNotificationsSetting(const QString &folder, bool on)
{
    QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                       QSettings::IniFormat);
    settings.setValue(kNotificationsKey, on);
    // setValue() changes only memory. sync() writes at once, so the status read next covers this
    // write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool ReadEventLogUtcSetting(const QString &folder)
{
    const QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                             QSettings::IniFormat);
    return settings.value(kEventLogUtcKey, false).toBool();
}

bool WriteEventLogUtcSetting(const QString &folder, bool on)
{
    QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                       QSettings::IniFormat);
    settings.setValue(kEventLogUtcKey, on);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// The monotonic clock is first called by an outcome, not here, so an empty function would throw
// only then.
StationEvents::StationEvents(const QString &folder, WallClock wall, MonotonicClock monotonic,
                             QObject *parent)
    : QObject(parent)
    , m_wall(std::move(wall))
    , m_monotonic(std::move(monotonic))
    , m_file(folder)
{
}

void StationEvents::take(const MonitorEvents &events)
{
    // Each event is logged before it is shown, in the detector's order. An empty list does
    // nothing.
    for (const MonitorEvent &event : events) {
        m_file.append(event);
        if (m_notifications)
            m_notifications->notify(event);
    }
}

void StationEvents::started(int port)
{
    take(m_detector.started(now(), port));
}

void StationEvents::ended(int port)
{
    take(m_detector.ended(now(), port));
}

void StationEvents::report(int port, const SequencerStatus &status, std::optional<char> badDigit,
                           bool timeoutAlarm)
{
    take(m_detector.report(now(), port, status, badDigit, timeoutAlarm));
}

void StationEvents::notAReport(const QByteArray &text)
{
    take(m_detector.notAReport(now(), text));
}

void StationEvents::miss(int port, const MissOutcome &outcome)
{
    take(m_detector.miss(now(), port, outcome));
}

void StationEvents::portError(int port, const QString &reason)
{
    take(m_detector.portError(now(), port, reason));
}
