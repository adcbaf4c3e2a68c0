// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What both programs know of the box itself, whatever they do with it.

// OUT-1 to OUT-6, switched in order for transmit and back in reverse for receive.
inline constexpr int kOutputCount = 6;
// The box talks at this speed only, 8N1.
inline constexpr int kLineBaud = 2400;
