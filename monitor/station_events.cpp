// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_events.h"

#include "desktop_notifications.h"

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
