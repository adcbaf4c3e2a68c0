// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window side of rgb.h: a colour decided by a pure unit, as Qt paints it.

#include "rgb.h"

#include <QColor>

inline QColor toQColor(const Rgb &rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}
