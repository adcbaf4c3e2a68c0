// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_lock.h"

#include "safe_file.h"

#include <QDir>

StationLock::StationLock(const Station &station)
    : m_station(station)
    , m_lock(station.lockPath())
{
    // Only a holder that is gone gives its lock up: a monitor runs for months, so no age
    // makes a lock stale.
    m_lock.setStaleLockTime(0);
}

StationLock::~StationLock()
{
    m_lock.unlock();
}

StationLock::Outcome StationLock::tryLock()
{
    // Looked at first, as every station file: the lock's own reading would wait for ever on
    // a pipe put at its name, and would follow another user's link.
    const FileFault fault = ReplaceableReason(m_station.lockPath());
    if (fault.kind == FileFault::Kind::NotRegular || fault.kind == FileFault::Kind::ForeignLink) {
        m_error = QStringLiteral("cannot lock %1: %2")
                      .arg(QDir::toNativeSeparators(m_station.lockPath()), fault.describe());
        return Outcome::Unavailable;
    }
    if (m_lock.tryLock(0))
        return Outcome::Held;
    switch (m_lock.error()) {
    case QLockFile::LockFailedError: {
        QString host;
        QString application;
        qint64 pid = 0;
        if (m_lock.getLockInfo(&pid, &host, &application))
            m_holderPid = pid;
        return Outcome::HeldByAnother;
    }
    case QLockFile::PermissionError:
        m_error = QStringLiteral("no lock can be made in %1")
                      .arg(QDir::toNativeSeparators(m_station.folder()));
        return Outcome::Unavailable;
    case QLockFile::UnknownError:
    case QLockFile::NoError:
        break;
    }
    m_error = QStringLiteral("cannot lock %1").arg(QDir::toNativeSeparators(m_station.lockPath()));
    return Outcome::Unavailable;
}

QString StationLock::alreadyRunningText() const
{
    return QStringLiteral("Dulcavel is already running for %1 (process %2).")
        .arg(m_station.description())
        .arg(m_holderPid);
}
