// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_settings.h"

#include <QDir>
#include <QSettings>

namespace {

const QString kNotificationsKey = QStringLiteral("Desktop/Notifications");
const QString kSoundDeviceKey = QStringLiteral("Sound/Device");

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

QString ReadSoundDeviceSetting(const QString &folder)
{
    const QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                             QSettings::IniFormat);
    // A name written by hand without quotes ("plughw:CARD=CODEC,DEV=0") reads as a list at
    // its commas: it is still one name.
    const QVariant value = settings.value(kSoundDeviceKey);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).trimmed();
    return value.toString().trimmed();
}

bool WriteSoundDeviceSetting(const QString &folder, const QString &device)
{
    QSettings settings(QDir(folder).absoluteFilePath(kStationSettingsFileName),
                       QSettings::IniFormat);
    settings.setValue(kSoundDeviceKey, device);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
