// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setup tool's pictures: the arrows drawn at run time, the icon painted from the drawing
// compiled in as a resource (data/icons), the one the menu entry shows too.

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

// The sequence arrows behind a row of outputs: red arrows pointing right at height `txY`
// from each output to the next (the TX order), blue ones pointing left at `rxY` (the RX
// order). `centres` are the outputs' horizontal centres; `gap` is the room left free
// around each centre.
QPixmap ArrowPicture(QSize size, const QList<int> &centres, int gap, int txY, int rxY);

// The program's icon: six outputs switching one after another.
inline const QString kProgramDrawing = QStringLiteral(":/icons/org.zentrova.Vornex.svg");
QPixmap ProgramPicture(int side);
QIcon ProgramIcon();
