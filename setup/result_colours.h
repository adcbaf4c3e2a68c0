#pragma once
// The backgrounds of the transfer result field, under the platform's colour names: yellow
// while a transfer runs, lime after a success, red after a failure.

#include <QColor>

inline const QColor clYellow{255, 255, 0};
inline const QColor clLime{0, 255, 0};
inline const QColor clRed{255, 0, 0};
