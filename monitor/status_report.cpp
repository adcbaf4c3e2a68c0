// SPDX-License-Identifier: GPL-3.0-or-later
#include "status_report.h"

// Decodes the text of a status report into digits and gives an output digit its meaning.
// DecodeStatusReport checks the length, the first character and the line feed, then passes each
// digit through HexDigitValue, which returns kBad for anything not hexadecimal.
OutputIndication SequencerStatus::outputIndication(int output) const
{
    switch (outputDigits.at(static_cast<std::size_t>(output))) {
    case 1:
        return OutputIndication::OutputOff;
    case 2:
        return OutputIndication::OutputOpen;
    case 4:
        return OutputIndication::OutputClosed;
    case 8:
        return OutputIndication::OutputFault;
    // The digit is matched whole, not bit by bit: 12 is not closed plus fault. A kBad digit lands
    // here too, so a caller that must tell it apart tests for it first.
    default:
        return OutputIndication::NoIndication;
    }
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return SequencerStatus::kBad;
}

std::optional<SequencerStatus> DecodeStatusReport(const StatusReport &text)
{
    // The length is tested first because at() needs a valid index.
    if (text.size() < kStatusReportLength || text.at(0) != 'M' ||
        text.at(kStatusReportLength - 1) != '\n')
        return std::nullopt;

    SequencerStatus status;
    status.stateChar = text.at(1);
    status.stateDigit = HexDigitValue(status.stateChar);
    for (int i = 0; i < kOutputCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        status.outputChars[slot] = text.at(2 + i);
        status.outputDigits[slot] = HexDigitValue(status.outputChars[slot]);
    }
    status.toneChar = text.at(8);
    status.toneDigit = HexDigitValue(status.toneChar);
    return status;
}

QString BadDigitMessage(char badCharacter)
{
    // The byte is shown as the 8-bit character it is; QChar keeps a NUL from ending the text.
    const QChar shown(static_cast<uchar>(badCharacter));
    return QStringLiteral("'$") + shown + QStringLiteral("' is not a valid integer value.");
}
