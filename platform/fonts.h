// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The programs' faces: "MS Sans Serif" and "Arial" are drawn with Liberation Sans, which has
// Arial's metrics, at the pixel heights the windows are laid out for.

#include <QFont>

QFont uiFont(int pixelHeight, bool bold = false);
