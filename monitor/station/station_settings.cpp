// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_settings.h"

#include <QDir>
#include <QSettings>

namespace {

const QString kNotificationsKey = QStringLiteral("Desktop/Notifications");
const QString kEventLogUtcKey = QStringLiteral("EventLog/UTC");

} // namespace

bool ReadDesktopNotificationsSetting(const QString &folder)
{
    const QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                             QSettings::IniFormat);
    return settings.value(kNotificationsKey, true).toBool();
}

bool WriteDesktopNotificationsSetting(const QString &folder, bool on)
{
    QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                       QSettings::IniFormat);
    settings.setValue(kNotificationsKey, on);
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
