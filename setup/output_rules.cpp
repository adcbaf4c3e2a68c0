// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_rules.h"

#include "sequencer_box.h"

namespace {

constexpr int kDelayLists = 10;

RuleStep step(RuleStep::Kind kind, RuleStep::Target target, int number)
{
    return RuleStep{kind, target, number};
}

// The step into output n has its RX delay in ComboBox(2n-3) and its TX delay in
// ComboBox(2n-2).
int rxDelayInto(int output)
{
    return 2 * output - 3;
}

} // namespace

Rgb OutputColourRgb(OutputColour colour)
{
    switch (colour) {
    case OutputColour::Green:
        return {0, 223, 0};
    case OutputColour::Orange:
        return {255, 128, 0};
    case OutputColour::Grey:
        break;
    }
    return clGray;
}

QList<RuleStep> OutputRule(int output, int item)
{
    using K = RuleStep::Kind;
    using T = RuleStep::Target;
    const int lastItem = output <= 2 ? 1 : kOffItem;
    if (output < 1 || output > kOutputCount || item < 0 || item > lastItem)
        return {};

    QList<RuleStep> steps;
    if (item != kOffItem) {
        RuleStep colour = step(K::Colour, T::Selector, output);
        colour.colour = item == 0 ? OutputColour::Green : OutputColour::Orange;
        steps << colour;
        if (output <= 2)
            return steps;
        // The next selector opens but keeps its state: an OFF output after this one stays
        // OFF, and the outputs after that stay locked until it is brought back too.
        if (output < kOutputCount)
            steps << step(K::Enable, T::Selector, output + 1);
        steps << step(K::Enable, T::DelayList, rxDelayInto(output))
              << step(K::Enable, T::DelayList, rxDelayInto(output) + 1)
              << step(K::Enable, T::FeedbackBox, output);
        return steps;
    }

    RuleStep grey = step(K::Colour, T::Selector, output);
    grey.colour = OutputColour::Grey;
    steps << grey;
    for (int m = output + 1; m <= kOutputCount; ++m)
        steps << step(K::Disable, T::Selector, m);
    for (int m = output + 1; m <= kOutputCount; ++m)
        steps << step(K::SetOff, T::Selector, m);
    for (int c = rxDelayInto(output); c <= kDelayLists; ++c)
        steps << step(K::Disable, T::DelayList, c);
    for (int m = output; m <= kOutputCount; ++m)
        steps << step(K::Disable, T::FeedbackBox, m);
    return steps;
}

bool TimeoutListEnabled(int toneItem)
{
    return toneItem != 1;
}
