// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

// Builds a font sized in pixels, with a sans-serif hint to steer substitution if the named family
// is absent.
QFont uiFont(int pixelHeight, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}
