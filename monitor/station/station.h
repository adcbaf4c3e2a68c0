// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Station: the station folder a monitor works for, resolved once at start (after --station
// or --home-station have had their say) and handed to everything that needs a path, so no
// part reads the working folder as "the station" on its own.
//
// What it gives: the device of COM<n> (the entry "COMn" in the folder, else /dev/ttyS<n-1>),
// the folders the sounds are looked for in (the station folder, then the installed ones), the
// options file Dulcavel.cfg, the folder of the event log, the settings file Dulcavel.ini and
// the lock that keeps a second monitor off the station.

#include "port_path.h"

#include <QString>
#include <QStringList>

class Station
{
public:
    // folder: made absolute and clean.
    explicit Station(const QString &folder);
    // The working folder of this moment.
    static Station current();

    QString folder() const { return m_folder; }
    PortPath portPath(int port) const;
    QStringList soundFolders() const;
    QString optionsPath() const;
    QString eventLogFolder() const { return m_folder; }
    QString settingsPath() const;
    QString lockPath() const;

    friend bool operator==(const Station &, const Station &) = default;

private:
    QString m_folder;
};

inline const QString kLockFileName = QStringLiteral("Dulcavel.lock");
