// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules that keep the setup window's outputs consistent, as lists of steps.
//
// Each output's state is the item of its selector: 0 N.O., 1 N.C., 2 OFF (outputs 3 to 6
// only). Only a tail of the outputs can be OFF, so when output n goes OFF the selectors
// after it are locked and forced OFF, and the delay lists and feedback boxes of the OFF
// outputs are locked; when it comes back into use the next selector and its own lists and
// box open again, one output at a time. Locking never changes a value.
// The steps come in the order they are to be carried out; a SetOff step changes another
// selector's state, whose own rule then runs at once, nested, before the next step.

#include "rgb.h"

#include <QList>

enum class OutputColour
{
    Green,
    Orange,
    Grey
};

// N.O. output green (0, 223, 0), N.C. output orange (255, 128, 0), OFF grey (128, 128, 128).
Rgb OutputColourRgb(OutputColour colour);

struct RuleStep
{
    enum class Kind
    {
        Colour,
        Enable,
        Disable,
        SetOff
    };
    enum class Target
    {
        Selector,    // RadioGroup<number>, the output's own or a later one
        DelayList,   // ComboBox<number>, 1 to 10
        FeedbackBox, // CheckBox<number>
    };

    Kind kind;
    Target target;
    int number;
    OutputColour colour = OutputColour::Green; // Colour steps only

    bool operator==(const RuleStep &) const = default;
};

inline constexpr int kOffItem = 2;

// What output `output` (1..6) does when its selector takes item `item`. Nothing for -1 or
// any item the selector does not have.
QList<RuleStep> OutputRule(int output, int item);

// The timeout list is open unless the timeout tone group is at item 1, "Tone Disabled".
bool TimeoutListEnabled(int toneItem);
