// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_settings.h"

#include "station.h"

namespace {

// Keeps three station settings in the ini file, one key each. A read parses the file afresh and
// turns the text it finds into a bool or a name; a write goes through StationIni::change(), which
// reads the file again and replaces just that key. Nothing is cached here, so a caller sees a
// later change only by reading again.
const QString kNotificationsSection = QStringLiteral("Desktop");
const QString kNotificationsKey = QStringLiteral("Notifications");
const QString kSoundSection = QStringLiteral("Sound");
const QString kSoundDeviceKey = QStringLiteral("Device");
const QString kEventLogSection = QStringLiteral("EventLog");
const QString kUtcKey = QStringLiteral("UTC");

QString settingsPath(const QString &folder)
{
    return Station(folder).settingsPath();
}

} // namespace

bool ReadDesktopNotificationsSetting(const QString &folder, QString *error)
{
    const StationIni ini = StationIni::read(settingsPath(folder), error);
    // Only the exact text false turns them off: False, 0 or an empty value count as on.
    return ini.value(kNotificationsSection, kNotificationsKey) != QLatin1String("false");
}

QString WriteDesktopNotificationsSetting(const QString &folder, bool on)
{
    return StationIni::change(settingsPath(folder), kNotificationsSection, kNotificationsKey,
                              on ? QStringLiteral("true") : QStringLiteral("false"));
}

QString ReadSoundDeviceSetting(const QString &folder, QString *error)
{
    const StationIni ini = StationIni::read(settingsPath(folder), error);
    // trimmed() also strips blanks that quotes had kept: " hw:0 " gives hw:0.
    return ini.value(kSoundSection, kSoundDeviceKey).trimmed();
}

QString WriteSoundDeviceSetting(const QString &folder, const QString &device)
{
    return StationIni::change(settingsPath(folder), kSoundSection, kSoundDeviceKey, device);
}

bool ReadEventLogUtcSetting(const QString &folder, QString *error)
{
    const StationIni ini = StationIni::read(settingsPath(folder), error);
    // Only the exact text true selects UTC; True or 1 still means local time.
    return ini.value(kEventLogSection, kUtcKey) == QLatin1String("true");
}

QString WriteEventLogUtcSetting(const QString &folder, bool on)
{
    return StationIni::change(settingsPath(folder), kEventLogSection, kUtcKey,
                              on ? QStringLiteral("true") : QStringLiteral("false"));
}
