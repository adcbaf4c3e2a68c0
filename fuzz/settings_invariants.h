// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every settings record the window can show holds, wherever it was read from: OUT-1 and
// OUT-2 never off, every output after an off one off too, every delay within its list, and
// a timeout delay, when there is one, within its list. Whether there must be one depends on
// the source, so the targets check that themselves.

#include "settings_image.h"

#include <cstddef>

inline bool keepsWindowInvariants(const SequencerSettings &s)
{
    if (s.OutputState[0] == OutputState::Off || s.OutputState[1] == OutputState::Off)
        return false;
    for (std::size_t k = 1; k < s.OutputState.size(); ++k)
        if (s.OutputState[k - 1] == OutputState::Off && s.OutputState[k] != OutputState::Off)
            return false;
    for (const auto &delays : {s.TxDelay, s.RxDelay})
        for (int delay : delays)
            if (delay < 0 || delay > kLastDelayIndex)
                return false;
    return !s.TimeoutDelay || (*s.TimeoutDelay >= 0 && *s.TimeoutDelay <= kLastTimeoutIndex);
}
