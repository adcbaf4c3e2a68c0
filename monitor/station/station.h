// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Station: the station folder a monitor works for, resolved once at start (after --station
// or --home-station have had their say) and handed to everything that needs a path, so no
// part reads the working folder as "the station" on its own.
//
// What it gives: the device of COM<n> (the entry "COMn" in the folder, else /dev/ttyS<n-1>),
// the folders the sounds are looked for in (the station folder, then the installed ones), the
// options file Dulcavel.cfg, the folder of the event log, the settings file Dulcavel.ini and
// the lock that keeps a second monitor off the station. A window that watches a remote
// station from the folder (watching()) shares its options, settings and sounds, and has a
// lock and an event log of its own.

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
    // "Dulcavel-events.csv"; a watching window's is "Dulcavel-remote-<name>-<hash>-events.csv".
    QString eventLogName() const;
    QString settingsPath() const;
    QString lockPath() const;

    // The same folder for a window on the station at `topic` on `broker` (its URL): its own
    // lock, log and bus name, so windows on several remote stations, and the folder's own
    // monitor, run side by side, and a second window on one remote station is kept off.
    Station watching(const QString &broker, const QString &topic) const;
    // The remote station watched ("<broker>/<topic>"); empty for the folder's own.
    QString watched() const { return m_watched; }
    // What a refusal names: the folder, and the remote station a window watches from it.
    QString description() const;

    friend bool operator==(const Station &, const Station &) = default;

private:
    // "Dulcavel", or "Dulcavel-remote-<name>-<hash>" for a watching window.
    QString fileStem() const;

    QString m_folder;
    QString m_watched;
    QString m_watchedTopic;
};

