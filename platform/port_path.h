// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one rule that turns a COM port number into a device path.
// Port n (n >= 1) is the entry "COMn" in the given folder when one exists, looked at without
// following it (a dangling link is an error naming its target, never a fall-back); otherwise
// /dev/ttyS<n-1>. Port 0 and below name no device.

#include <QString>

struct PortPath
{
    QString path;  // the device to open; empty when there is none
    QString error; // why there is none (empty when path is set)
};

PortPath ResolvePortPath(int port, const QString &folder);
