// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's own words for an errno value, as the programs show them to the user.

#include <QString>

#include <cstring>

inline QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
