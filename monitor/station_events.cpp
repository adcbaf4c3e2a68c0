// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_events.h"

#include "desktop_notifications.h"
#include "station_ini.h"

#include <QDir>

namespace {

const QString kNotificationsSection = QStringLiteral("Desktop");
const QString kNotificationsKey = QStringLiteral("Notifications");

} // namespace

bool ReadDesktopNotificationsSetting(const QString &folder, QString *error)
{
    const StationIni ini =
        StationIni::read(QDir(folder).absoluteFilePath(kStationSettingsFileName), error);
    return ini.value(kNotificationsSection, kNotificationsKey) != QLatin1String("false");
}

QString WriteDesktopNotificationsSetting(const QString &folder, bool on)
{
    return StationIni::change(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                              kNotificationsSection, kNotificationsKey,
                              on ? QStringLiteral("true") : QStringLiteral("false"));
}

StationEvents::StationEvents(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_file(folder)
{
}

void StationEvents::take(const MonitorEvents &events)
{
    for (const MonitorEvent &event : events) {
        m_file.append(event);
        if (m_notifications)
            m_notifications->notify(event);
    }
}

void StationEvents::started(int port)
{
    take(m_detector.started(clock(), port));
}

void StationEvents::ended(int port)
{
    take(m_detector.ended(clock(), port));
}

void StationEvents::report(int port, const SequencerStatus &status, std::optional<char> badDigit,
                           bool timeoutAlarm)
{
    take(m_detector.report(clock(), port, status, badDigit, timeoutAlarm));
}

void StationEvents::notAReport(const QByteArray &text)
{
    take(m_detector.notAReport(clock(), text));
}

void StationEvents::miss(int port, const MissOutcome &outcome)
{
    take(m_detector.miss(clock(), port, outcome));
}

void StationEvents::portError(int port, const QString &reason)
{
    take(m_detector.portError(clock(), port, reason));
}
