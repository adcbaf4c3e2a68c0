// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one status report does to the monitor's window: lamp colours, status texts, sounds
// and the TX period steps, in the order they happen.
//
// Responsibilities:
//  - the four state cases (disarmed or armed, RX or TX) as fixed sequences of steps, the
//    tone digit used at its place in the two armed cases only;
//  - the six output lamps by their indication, with the open and closed colours chosen
//    from armed, and the alarm for each output in fault;
//  - the words each lamp gives assistive tools for its fill ("OUT-3: closed, armed").
// The steps stop at the first bad digit met, where the cycle ends with its error box; the
// window runs the steps before it and nothing after.

#include "rgb.h"
#include "status_report.h"

#include <QList>
#include <QString>

enum class LampColour
{
    Gray,
    Green,
    PaleGreen,
    Amber,
    PaleAmber,
    Red,
};

Rgb LampRgb(LampColour colour);

// A lamp's fill and what it means in words; the lamp's name goes in front of the words.
struct LampLook
{
    LampColour colour = LampColour::Gray;
    QString meaning; // "TX, armed", "closed, disarmed", "link failed"

    friend bool operator==(const LampLook &, const LampLook &) = default;
};

// "PTT: TX, armed", "OUT-3: closed, armed"
QString LampDescription(const QString &lampName, const LampLook &look);
inline const QString kStatusLampName = QStringLiteral("PTT");
// output: 0 for OUT-1 .. 5 for OUT-6.
QString OutputLampName(int output);

inline const QString kLongToneRxSound = QStringLiteral("T1_Long.wav");
inline const QString kLongToneTxSound = QStringLiteral("T6_Long.wav");
inline const QString kAlarmSound = QStringLiteral("Alm.wav");

enum class StateCase
{
    DisarmedRx,
    ArmedRx,
    DisarmedTx,
    ArmedTx,
};

// Bits 2 and 3 of the state digit play no part.
StateCase StateCaseOf(int stateDigit);

struct DisplayStep
{
    enum class Kind
    {
        StatusLamp,       // look, rgb, description
        OutputLamp,       // index: the output, look, rgb, description
        Panel,            // index: the panel, text
        Sound,            // text: the file name
        StartTxPeriod,    // start the TX period if none is under way and show the TX time
        EndTxPeriod,      //
        CheckTimeoutTone, // sounds the timeout tone when it is due
        BadDigit,         // badCharacter: the cycle stops here
    };
    Kind kind = Kind::BadDigit;
    int index = -1;
    LampLook look;
    Rgb rgb;             // the look's colour, as the lamp is filled
    QString description; // the lamp's name and the look's meaning, for assistive tools
    QString text;
    char badCharacter = 0;

    friend bool operator==(const DisplayStep &, const DisplayStep &) = default;
};
using DisplaySteps = QList<DisplayStep>;

// The steps of the state case of `status`. sequenceTones: the option as it is now.
DisplaySteps StateSteps(const SequencerStatus &status, bool sequenceTones);
// The steps for OUT-1 to OUT-6; an output that gives no indication has none.
DisplaySteps OutputSteps(const SequencerStatus &status, bool sequenceTones);
// Every lamp gray, after the link is declared failed.
DisplaySteps GrayAllLampSteps();
