// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A colour as its three 8-bit channels, for the pure units that decide what a window shows
// (lamp and output colours) without including a widget or GUI header, and the colours both
// programs give their texts and lamps, under the platform's colour names. A window turns one
// into a QColor with toQColor (colours.h).

struct Rgb
{
    int red = 0;
    int green = 0;
    int blue = 0;

    friend bool operator==(const Rgb &, const Rgb &) = default;
};

inline constexpr Rgb clGray{128, 128, 128};
inline constexpr Rgb clRed{255, 0, 0};
inline constexpr Rgb clLime{0, 255, 0};
inline constexpr Rgb clYellow{255, 255, 0};
inline constexpr Rgb clNavy{0, 0, 128};
inline constexpr Rgb clMaroon{128, 0, 0};
inline constexpr Rgb clBlue{0, 0, 255};
