// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real terminal that tells whether any program opened it, for files that must never open
// a device: a serial line's open may pulse its DTR. The far end of a pseudo-terminal, given
// to the unprivileged account (unprivileged.h) so that only a program's care keeps it shut.

#include "unprivileged.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

class WatchedTerminal
{
public:
    WatchedTerminal()
        : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_path = QString::fromLocal8Bit(::ptsname(m_master));
        // The user could open it, so only the program's care keeps it closed.
        if (!giveToUnprivileged(m_path))
            return;
        m_watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_watch >= 0 &&
            ::inotify_add_watch(m_watch, QFile::encodeName(m_path).constData(), IN_OPEN) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }
    ~WatchedTerminal()
    {
        if (m_watch >= 0)
            ::close(m_watch);
        if (m_master >= 0)
            ::close(m_master);
    }
    WatchedTerminal(const WatchedTerminal &) = delete;
    WatchedTerminal &operator=(const WatchedTerminal &) = delete;

    bool isValid() const { return m_watch >= 0; }
    QString path() const { return m_path; }
    // Every open is queued by the kernel as it happens: once the work is done, an empty
    // queue means none happened.
    bool wasOpened() const
    {
        char events[4096];
        return ::read(m_watch, events, sizeof events) > 0;
    }

private:
    int m_master;
    int m_watch = -1;
    QString m_path;
};
