// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What to do about a serial device this user may not open: its group, and the command that
// lets the user into that group. Shown under the port's error, in a box and on stderr alike.

#include <QString>

// For a device that refused this user ("Permission denied"): names the device (links
// followed), its group and the usermod line for the present user, then the log-out and
// log-in that make a new group count. A device only its owner's group root may open is
// said to be so, without asking the user to join root.
QString PermissionAdvice(const QString &devicePath);
