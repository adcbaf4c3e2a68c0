// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's own settings beside Dulcavel.cfg's seven lines: "Dulcavel.ini" in the station
// folder (StationIni). It holds the desktop notifications switch ([Desktop]
// Notifications=true|false) and the device the sounds go to ([Sound] Device=<ALSA device
// name>, see sound_device.h), which the window and the headless monitor alike follow, and
// whether the event log window shows UTC ([EventLog] UTC=true|false).

#include "station_ini.h"

#include <QString>

// Missing or unreadable, the file means on; `error` then says why it could not be read.
bool ReadDesktopNotificationsSetting(const QString &folder, QString *error = nullptr);
// The file keeps its other lines; empty when saved, else why not.
QString WriteDesktopNotificationsSetting(const QString &folder, bool on);
// Missing, unreadable or empty, the file means ALSA's default device (an empty name);
// `error` then says why it could not be read.
QString ReadSoundDeviceSetting(const QString &folder, QString *error = nullptr);
// The file keeps its other lines; empty when saved, else why not.
QString WriteSoundDeviceSetting(const QString &folder, const QString &device);
// Missing or unreadable, the file means local time; `error` then says why it could not be
// read.
bool ReadEventLogUtcSetting(const QString &folder, QString *error = nullptr);
// The file keeps its other lines; empty when saved, else why not.
QString WriteEventLogUtcSetting(const QString &folder, bool on);
