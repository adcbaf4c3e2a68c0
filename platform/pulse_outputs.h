// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound server's outputs, asked of the server itself (PulseAudio, or PipeWire through
// its PulseAudio service): ALSA's pulse plugin can play to a named output but cannot list
// them, nor say that one has gone (the server would then move a stream to another output).
//
// Responsibilities: one short-lived connection per call, never starting a server; an answer
// within `limit` or none, so a server that does not answer holds nobody up for longer; no
// output on stderr. Not for the window thread: it waits up to `limit`.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct PulseOutput
{
    std::string name;
    std::string description;
};

// Every output; nothing when no server answered in time.
std::optional<std::vector<PulseOutput>> pulseOutputs(std::chrono::milliseconds limit);
