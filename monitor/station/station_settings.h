// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's own settings beside Dulcavel.cfg's seven lines: "Dulcavel.ini" in the station
// folder, an ini file. It holds the desktop notifications switch ([Desktop]
// Notifications=true|false), which the window and the headless monitor alike follow, and
// whether the event log window shows UTC ([EventLog] UTC=true|false).

#include <QString>

inline const QString kStationSettingsFileName = QStringLiteral("Dulcavel.ini");

// Missing or unreadable, the file means on.
bool ReadDesktopNotificationsSetting(const QString &folder);
// False when the file could not be written.
bool WriteDesktopNotificationsSetting(const QString &folder, bool on);
// Missing or unreadable, the file means local time.
bool ReadEventLogUtcSetting(const QString &folder);
// False when the file could not be written.
bool WriteEventLogUtcSetting(const QString &folder, bool on);
