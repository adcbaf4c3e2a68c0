// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first bad digit in the order the poll uses them: the state digit, then the tone digit
// (used only when armed), then OUT-1 .. OUT-6. Empty when every digit in use is good. The
// monitor takes the bad digit from its display steps; this states the rule on its own, for
// the tests and fuzz targets to hold the steps to.

#include "status_report.h"

#include <optional>

inline std::optional<char> FirstBadDigitInUse(const SequencerStatus &status)
{
    if (status.stateDigit == SequencerStatus::kBad)
        return status.stateChar;
    if (status.armed() && status.toneDigit == SequencerStatus::kBad)
        return status.toneChar;
    for (int i = 0; i < kOutputCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (status.outputDigits[slot] == SequencerStatus::kBad)
            return status.outputChars[slot];
    }
    return std::nullopt;
}
