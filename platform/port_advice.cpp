// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_advice.h"

#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the sentence shown when a device may not be opened, from the device's group and the
// present user's name. PermissionAdvice asks the system for both and falls back to vaguer wording
// where a lookup fails.
QString userName()
{
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("$USER");
}

QString groupName(gid_t gid)
{
    if (const group *entry = ::getgrgid(gid))
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(gid);
}

} // namespace

QString PermissionAdvice(const QString &devicePath)
{
    // The canonical path is empty when the file does not exist; the path as given is then named
    // instead.
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    const QString device = canonical.isEmpty() ? devicePath : canonical;
    struct stat info;
    if (::stat(QFile::encodeName(device).constData(), &info) != 0)
        return QStringLiteral("You may not open %1.").arg(device);
    const QString group = groupName(info.st_gid);
    if (info.st_gid == 0)
        return QStringLiteral("You may not open %1: it belongs to the group root, which no "
                              "ordinary user should join. Serial adapters normally belong to "
                              "the group dialout; ask whoever set up this machine.")
            .arg(device);
    // One arg() call fills all the places in a single pass, so a percent sign in a path or name is
    // not taken for a place.
    return QStringLiteral("You may not open %1: it belongs to the group %2. Join that group "
                          "with: sudo usermod -aG %2 %3, then log out and in again.")
        .arg(device, group, userName());
}
