// SPDX-License-Identifier: GPL-3.0-or-later
#include "station.h"

#include "options_file.h"
#include "sound.h"
#include "station_ini.h"

#include <QDir>

Station::Station(const QString &folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}

Station Station::current()
{
    return Station(QDir::currentPath());
}

PortPath Station::portPath(int port) const
{
    return ResolvePortPath(port, m_folder);
}

QStringList Station::soundFolders() const
{
    // The player's own list names the working folder by an empty entry; here it is the
    // station's, whatever the working folder is by the time a sound plays.
    QStringList folders = defaultSoundFolders();
    for (QString &folder : folders)
        if (folder.isEmpty())
            folder = m_folder;
    return folders;
}

QString Station::optionsPath() const
{
    return QDir(m_folder).absoluteFilePath(QString::fromLatin1(kOptionsFileName));
}

QString Station::settingsPath() const
{
    return QDir(m_folder).absoluteFilePath(kStationIniFileName);
}

QString Station::lockPath() const
{
    return QDir(m_folder).absoluteFilePath(kLockFileName);
}
