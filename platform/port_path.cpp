// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_path.h"

#include "system_error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

PortPath ResolvePortPath(int port, const QString &folder)
{
    PortPath result;
    if (port <= 0) {
        result.error = QStringLiteral("port %1 names no device").arg(port);
        return result;
    }

    const QString entry = QDir(folder).absoluteFilePath(QStringLiteral("COM%1").arg(port));
    const QByteArray entryBytes = QFile::encodeName(entry);
    struct stat entryStat;
    if (::lstat(entryBytes.constData(), &entryStat) != 0) {
        // No entry of that name here: the machine's own serial ports, counted from COM1.
        result.path = QStringLiteral("/dev/ttyS%1").arg(port - 1);
        return result;
    }

    if (S_ISLNK(entryStat.st_mode)) {
        struct stat targetStat;
        if (::stat(entryBytes.constData(), &targetStat) != 0) {
            // A link whose device is missing (an adapter not plugged in) must not quietly
            // fall back to a built-in port: that could be the system console.
            const int err = errno;
            const QString target = QFile::symLinkTarget(entry);
            result.error = QStringLiteral("%1 -> %2: %3")
                               .arg(entry, target.isEmpty() ? QStringLiteral("?") : target,
                                    SystemErrorText(err));
            return result;
        }
    }
    result.path = entry;
    return result;
}
