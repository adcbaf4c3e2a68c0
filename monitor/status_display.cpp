// SPDX-License-Identifier: GPL-3.0-or-later
#include "status_display.h"

namespace {

// Turns a decoded status report into an ordered list of display steps for the window to carry out.
// StateSteps picks one of four sequences by the two low bits of the state digit, OutputSteps goes
// through the outputs in order, and GrayAllLampSteps needs no report. The small builders fill just
// the fields their kind of step uses and leave the others at their defaults. Nothing is kept
// between calls, so equal input gives equal steps.
DisplayStep lookStep(DisplayStep::Kind kind, int index, const QString &lampName, LampColour colour,
                     const QString &meaning)
{
    DisplayStep step;
    step.kind = kind;
    step.index = index;
    step.look = {colour, meaning};
    step.rgb = LampRgb(colour);
    step.description = LampDescription(lampName, step.look);
    return step;
}

DisplayStep lampStep(LampColour colour, const QString &meaning)
{
    return lookStep(DisplayStep::Kind::StatusLamp, -1, kStatusLampName, colour, meaning);
}

DisplayStep outputStep(int output, LampColour colour, const QString &meaning)
{
    return lookStep(DisplayStep::Kind::OutputLamp, output, OutputLampName(output), colour, meaning);
}

DisplayStep panelStep(int panel, const QString &text)
{
    DisplayStep step;
    step.kind = DisplayStep::Kind::Panel;
    step.index = panel;
    step.text = text;
    return step;
}

DisplayStep soundStep(const QString &name)
{
    DisplayStep step;
    step.kind = DisplayStep::Kind::Sound;
    step.text = name;
    return step;
}

DisplayStep plainStep(DisplayStep::Kind kind)
{
    DisplayStep step;
    step.kind = kind;
    return step;
}

DisplayStep badDigitStep(char character)
{
    DisplayStep step;
    step.kind = DisplayStep::Kind::BadDigit;
    step.badCharacter = character;
    return step;
}

const QString kArmed = QStringLiteral("ARMED");
const QString kDisarmed = QStringLiteral("DISARMED");

// The long tone of an armed case. The tone digit is read whether or not the option is on,
// so a bad one stops the cycle either way. False when it stopped.
bool addLongTone(DisplaySteps &steps, const SequencerStatus &status, bool sequenceTones,
                 const QString &sound)
{
    // This test has to come before longTone(): kBad is -1, which has every bit set, so a bad digit
    // would pass for a long tone.
    if (status.toneDigit == SequencerStatus::kBad) {
        steps << badDigitStep(status.toneChar);
        return false;
    }
    if (status.longTone() && sequenceTones)
        steps << soundStep(sound);
    return true;
}

} // namespace

Rgb LampRgb(LampColour colour)
{
    switch (colour) {
    case LampColour::Gray:
        return clGray;
    case LampColour::Green:
        return clLime;
    case LampColour::PaleGreen:
        return {157, 191, 142};
    case LampColour::Amber:
        return {254, 196, 86};
    case LampColour::PaleAmber:
        return {190, 173, 137};
    case LampColour::Red:
        return clRed;
    }
    return clGray;
}

QString LampDescription(const QString &lampName, const LampLook &look)
{
    return lampName + QStringLiteral(": ") + look.meaning;
}

QString OutputLampName(int output)
{
    return QStringLiteral("OUT-%1").arg(output + 1);
}

// Only bits 0 and 1 count, so digit 7 (0111) gives ArmedTx just as 3 does, and 5 (0101) gives
// ArmedRx. The caller must sort out kBad first, since -1 would read as ArmedTx.
StateCase StateCaseOf(int stateDigit)
{
    const bool armed = (stateDigit & 1) != 0;
    const bool transmitting = (stateDigit & 2) != 0;
    if (transmitting)
        return armed ? StateCase::ArmedTx : StateCase::DisarmedTx;
    return armed ? StateCase::ArmedRx : StateCase::DisarmedRx;
}

DisplaySteps StateSteps(const SequencerStatus &status, bool sequenceTones)
{
    DisplaySteps steps;
    if (status.stateDigit == SequencerStatus::kBad) {
        steps << badDigitStep(status.stateChar);
        return steps;
    }
    using Kind = DisplayStep::Kind;
    switch (StateCaseOf(status.stateDigit)) {
    case StateCase::DisarmedRx:
        // The tone digit is not looked at in the disarmed cases, so a bad one does not end the
        // steps here.
        steps << lampStep(LampColour::PaleGreen, QStringLiteral("RX, disarmed"))
              << plainStep(Kind::EndTxPeriod) << panelStep(2, QStringLiteral("RX"))
              << panelStep(1, kDisarmed);
        break;
    case StateCase::ArmedRx:
        steps << lampStep(LampColour::Green, QStringLiteral("RX, armed"));
        // A bad tone digit leaves the switch with the green lamp already in the list, but without
        // the end of the TX period and the panel texts.
        if (!addLongTone(steps, status, sequenceTones, kLongToneRxSound))
            break;
        steps << plainStep(Kind::EndTxPeriod) << panelStep(2, QStringLiteral("RX"))
              << panelStep(1, kArmed);
        break;
    case StateCase::DisarmedTx:
        steps << lampStep(LampColour::PaleAmber, QStringLiteral("TX, disarmed"))
              << plainStep(Kind::EndTxPeriod) << panelStep(2, QStringLiteral("TX"))
              << panelStep(1, kDisarmed);
        break;
    case StateCase::ArmedTx:
        // The TX period starts before the tone digit is read, so it is under way even when that
        // digit is bad. Only the timeout check is lost then.
        steps << plainStep(Kind::StartTxPeriod) << panelStep(1, kArmed)
              << lampStep(LampColour::Amber, QStringLiteral("TX, armed"));
        if (!addLongTone(steps, status, sequenceTones, kLongToneTxSound))
            break;
        steps << plainStep(Kind::CheckTimeoutTone);
        break;
    }
    return steps;
}

DisplaySteps OutputSteps(const SequencerStatus &status, bool sequenceTones)
{
    DisplaySteps steps;
    // The state digit is needed here too: armed() chooses the colours and means nothing while the
    // digit is bad.
    if (status.stateDigit == SequencerStatus::kBad) {
        steps << badDigitStep(status.stateChar);
        return steps;
    }
    const bool armed = status.armed();
    const LampColour open = armed ? LampColour::Green : LampColour::PaleGreen;
    const LampColour closed = armed ? LampColour::Amber : LampColour::PaleAmber;
    const QString how = armed ? QStringLiteral(", armed") : QStringLiteral(", disarmed");
    for (int output = 0; output < kOutputCount; ++output) {
        // This break leaves the loop, unlike those inside the switch below. With a bad third digit
        // the list holds what OUT-1 and OUT-2 gave, then the bad digit step, and nothing for OUT-4
        // to OUT-6.
        if (status.outputDigits[std::size_t(output)] == SequencerStatus::kBad) {
            steps << badDigitStep(status.outputChars[std::size_t(output)]);
            break;
        }
        switch (status.outputIndication(output)) {
        case OutputIndication::OutputOff:
            steps << outputStep(output, LampColour::Gray, QStringLiteral("off"));
            break;
        case OutputIndication::OutputOpen:
            steps << outputStep(output, open, QStringLiteral("open") + how);
            break;
        case OutputIndication::OutputClosed:
            steps << outputStep(output, closed, QStringLiteral("closed") + how);
            break;
        // Red does not depend on armed. The alarm is added per output, so two outputs in fault
        // give two sound steps, each right after its lamp.
        case OutputIndication::OutputFault:
            steps << outputStep(output, LampColour::Red, QStringLiteral("feedback fault"));
            if (sequenceTones)
                steps << soundStep(kAlarmSound);
            break;
        // Digits such as 0 or 3 add no step, so the list asks for no change to that lamp.
        case OutputIndication::NoIndication:
            break;
        }
    }
    return steps;
}

// Gives the status lamp first, then each output lamp. There is no panel, sound or TX period step
// among them, so a caller that wants those changed has to do it itself.
DisplaySteps GrayAllLampSteps()
{
    const QString meaning = QStringLiteral("link failed");
    DisplaySteps steps{lampStep(LampColour::Gray, meaning)};
    for (int output = 0; output < kOutputCount; ++output)
        steps << outputStep(output, LampColour::Gray, meaning);
    return steps;
}
