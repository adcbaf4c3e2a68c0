// SPDX-License-Identifier: GPL-3.0-or-later
#include "station.h"

#include "options_file.h"
#include "sound.h"
#include "station_ini.h"

#include <QCryptographicHash>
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
    return QDir(m_folder).absoluteFilePath(fileStem() + QStringLiteral(".lock"));
}

QString Station::eventLogName() const
{
    return fileStem() + QStringLiteral("-events.csv");
}

Station Station::watching(const QString &broker, const QString &topic) const
{
    Station watching = *this;
    watching.m_watched = broker + u'/' + topic;
    watching.m_watchedTopic = topic;
    return watching;
}

QString Station::description() const
{
    const QString folder = QDir::toNativeSeparators(m_folder);
    return m_watched.isEmpty() ? folder : QStringLiteral("%1 from %2").arg(m_watched, folder);
}

QString Station::fileStem() const
{
    if (m_watched.isEmpty())
        return QStringLiteral("Dulcavel");
    // The topic names the station to whoever looks in the folder; the hash of the broker and
    // topic keeps two stations apart whose names would read alike.
    QString name = m_watchedTopic.left(48);
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-')
            c = u'_';
    const QByteArray hash =
        QCryptographicHash::hash(m_watched.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("Dulcavel-remote-%1-%2").arg(name, QString::fromLatin1(hash.left(4).toHex()));
}
