// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_settings.h"

#include <QDir>

namespace {

const QString kNotificationsSection = QStringLiteral("Desktop");
const QString kNotificationsKey = QStringLiteral("Notifications");
const QString kEventLogSection = QStringLiteral("EventLog");
const QString kUtcKey = QStringLiteral("UTC");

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

bool ReadEventLogUtcSetting(const QString &folder, QString *error)
{
    const StationIni ini =
        StationIni::read(QDir(folder).absoluteFilePath(kStationSettingsFileName), error);
    return ini.value(kEventLogSection, kUtcKey) == QLatin1String("true");
}

QString WriteEventLogUtcSetting(const QString &folder, bool on)
{
    return StationIni::change(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                              kEventLogSection, kUtcKey,
                              on ? QStringLiteral("true") : QStringLiteral("false"));
}
