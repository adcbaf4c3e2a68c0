// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's own settings beside Dulcavel.cfg's seven lines: "Dulcavel.ini" in the station
// folder, an ini file. It holds the desktop notifications switch ([Desktop]
// Notifications=true|false) and the device the sounds go to ([Sound] Device=<ALSA device
// name>, see sound_device.h), which the window and the headless monitor alike follow.

#include <QString>

inline const QString kStationSettingsFileName = QStringLiteral("Dulcavel.ini");

// Missing or unreadable, the file means on.
bool ReadDesktopNotificationsSetting(const QString &folder);
// False when the file could not be written.
bool WriteDesktopNotificationsSetting(const QString &folder, bool on);
// Missing, unreadable or empty, the file means ALSA's default device (an empty name).
QString ReadSoundDeviceSetting(const QString &folder);
// False when the file could not be written.
bool WriteSoundDeviceSetting(const QString &folder, const QString &device);
