// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StationStatus: what the monitor shows of its station at one moment, as plain values. The
// window's lamps and panels follow it, a publication sends it as its status, and a window on a
// remote station is fed from it. A new value is made only when something shown changes, never
// per tick.

#include "sequencer_box.h"

#include <array>
#include <optional>

struct StationStatus
{
    // Lent: the setup tool has borrowed the port; the monitor polls nothing until it is back.
    enum class Link
    {
        Ok,
        Fail,
        Lent
    };
    // What an output's lamp means: Unknown while it is gray (no report since the link came
    // up gave that output a state).
    enum class Output
    {
        Open,
        Closed,
        Off,
        Fault,
        Unknown
    };

    int port = 1;
    Link link = Link::Fail;
    bool armed = false;
    bool transmitting = false;
    std::array<Output, kOutputCount> outputs{Output::Unknown, Output::Unknown, Output::Unknown,
                                             Output::Unknown, Output::Unknown, Output::Unknown};
    // The time in TX, in seconds to the tenth; none outside a TX period.
    std::optional<double> txSeconds;
    bool timeoutAlarm = false;

    friend bool operator==(const StationStatus &, const StationStatus &) = default;
};
