// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program's icon: one SVG drawing, painted by Qt's SVG module into every picture of it,
// the window icon, the About picture and the menu's PNGs made at build time. All of them
// come from iconImage(), so they match pixel for pixel at the same size.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

// The square sizes an icon theme holds bitmaps of, and the window icon carries.
inline const QList<int> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// The drawing (a file or a resource path, ":/icons/...") on a transparent square of `side`
// pixels; a null image when the drawing cannot be read or is not a valid SVG.
QImage iconImage(const QString &drawing, int side);
QPixmap iconPixmap(const QString &drawing, int side);
// The drawing at every size of kIconSizes.
QIcon iconFromDrawing(const QString &drawing);
