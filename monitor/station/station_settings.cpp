// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_settings.h"

#include <QDir>

namespace {

const QString kNotificationsSection = QStringLiteral("Desktop");
const QString kNotificationsKey = QStringLiteral("Notifications");
const QString kSoundSection = QStringLiteral("Sound");
const QString kSoundDeviceKey = QStringLiteral("Device");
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

QString ReadSoundDeviceSetting(const QString &folder, QString *error)
{
    const StationIni ini =
        StationIni::read(QDir(folder).absoluteFilePath(kStationSettingsFileName), error);
    return ini.value(kSoundSection, kSoundDeviceKey).trimmed();
}

QString WriteSoundDeviceSetting(const QString &folder, const QString &device)
{
    return StationIni::change(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                              kSoundSection, kSoundDeviceKey, device);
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
