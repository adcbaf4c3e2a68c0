// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sequencer's answer to the poll command "M" CR LF, and what it says.
//
// A status report is 11 characters, counted from 1:
//   1      "M"
//   2      state digit: bit 0 armed, bit 1 transmitting (bits 2 and 3 unused)
//   3..8   one output digit each for OUT-1 .. OUT-6: 1 off, 2 open, 4 closed, 8 fault,
//          any other value gives no indication
//   9      tone digit: bit 3 is the long-tone flag
//   10     not looked at
//   11     line feed
// Digits are single hexadecimal characters in either case. A character that is not one is
// kept as "bad" rather than rejected: whether it matters depends on which digits the poll
// goes on to use, so the decision stays with the poll.

#include "sequencer_box.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// The text as it came off the line; only its first 11 characters are looked at.
using StatusReport = QByteArray;

inline constexpr int kStatusReportLength = 11;

enum class OutputIndication
{
    NoIndication,
    OutputOff,
    OutputOpen,
    OutputClosed,
    OutputFault,
};

struct SequencerStatus
{
    static constexpr int kBad = -1;

    // 0..15, or kBad.
    int stateDigit = kBad;
    std::array<int, kOutputCount> outputDigits{kBad, kBad, kBad, kBad, kBad, kBad};
    int toneDigit = kBad;
    // The characters behind the digits, so a bad one can be named to the user.
    char stateChar = 0;
    std::array<char, kOutputCount> outputChars{};
    char toneChar = 0;

    // Meaningful only while the digit they come from is not bad.
    bool armed() const { return (stateDigit & 1) != 0; }
    bool transmitting() const { return (stateDigit & 2) != 0; }
    bool longTone() const { return (toneDigit & 8) != 0; }
    // output: 0 for OUT-1 .. 5 for OUT-6.
    OutputIndication outputIndication(int output) const;
};

// A report when the text has at least 11 characters, the first is "M" and the eleventh a line
// feed; later characters are ignored. Never fails on a bad digit: it is marked instead.
std::optional<SequencerStatus> DecodeStatusReport(const StatusReport &text);

// The value of one hexadecimal digit character, or SequencerStatus::kBad.
int HexDigitValue(char c);

// The error shown for a bad digit: "'$X' is not a valid integer value."
QString BadDigitMessage(char badCharacter);
