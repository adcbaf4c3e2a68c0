// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StationLock: one monitor per station. A lock file in the station folder (Qt's QLockFile),
// held by the window and the headless monitor alike from before they write anything until
// they end; the lock of a monitor that was killed is taken over, since the process it names
// is gone.

#include "station.h"

#include <QLockFile>
#include <QString>

#include <memory>

class StationLock
{
public:
    explicit StationLock(const Station &station);
    ~StationLock();
    StationLock(const StationLock &) = delete;
    StationLock &operator=(const StationLock &) = delete;

    enum class Outcome
    {
        Held,
        HeldByAnother, // another monitor runs for the station: alreadyRunningText() says which
        Unavailable,   // no lock can be made there (a read-only folder): error() says why
    };
    Outcome tryLock();

    QString error() const { return m_error; }
    // "Dulcavel is already running for /home/op/station (process 1234)."
    QString alreadyRunningText() const;

private:
    Station m_station;
    QLockFile m_lock;
    qint64 m_holderPid = 0;
    QString m_error;
};
