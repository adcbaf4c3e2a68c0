// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever arrives in a poll tick goes through DecodeStatusReport. It must never read past
// the text, must accept exactly the texts that begin with "M" and carry a line feed 11th,
// and what it decodes must say the report again: written back as digits it decodes to the
// same status, and the poll's first bad digit is one the report really holds.

#include "contract.h"
#include "first_bad_digit.h"
#include "status_report.h"

#include <QHash>

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace {

// The report a status stands for, with every good digit in upper case.
QByteArray reencode(const SequencerStatus &status, char tenth)
{
    const auto digit = [](int value, char original) {
        return value == SequencerStatus::kBad ? original : "0123456789ABCDEF"[value];
    };
    QByteArray report("M");
    report += digit(status.stateDigit, status.stateChar);
    for (std::size_t i = 0; i < status.outputDigits.size(); ++i)
        report += digit(status.outputDigits[i], status.outputChars[i]);
    report += digit(status.toneDigit, status.toneChar);
    report += tenth;
    report += '\n';
    return report;
}

bool sameStatus(const SequencerStatus &a, const SequencerStatus &b)
{
    return a.stateDigit == b.stateDigit && a.outputDigits == b.outputDigits &&
           a.toneDigit == b.toneDigit;
}

// The output codes of the report format; any other digit, a bad one included, shows none.
OutputIndication expectedIndication(int digit)
{
    static const QHash<int, OutputIndication> codes{{1, OutputIndication::OutputOff},
                                                    {2, OutputIndication::OutputOpen},
                                                    {4, OutputIndication::OutputClosed},
                                                    {8, OutputIndication::OutputFault}};
    return codes.value(digit, OutputIndication::NoIndication);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes exact(data, size);
    const QByteArray &text = exact.bytes();
    const std::optional<SequencerStatus> status = DecodeStatusReport(text);

    const bool isReport = text.size() >= kStatusReportLength && text.at(0) == 'M' &&
                          text.at(kStatusReportLength - 1) == '\n';
    CONTRACT(status.has_value() == isReport, text);
    if (!status)
        return 0;

    // Every digit is the value of the character at its place, or bad with that character.
    CONTRACT(status->stateDigit == HexDigitValue(text.at(1)), text);
    CONTRACT(status->stateChar == text.at(1), text);
    for (int i = 0; i < kOutputCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        CONTRACT(status->outputDigits[slot] == HexDigitValue(text.at(2 + i)), text);
        CONTRACT(status->outputChars[slot] == text.at(2 + i), text);
        CONTRACT(status->outputIndication(i) == expectedIndication(status->outputDigits[slot]),
                 text);
    }
    CONTRACT(status->toneDigit == HexDigitValue(text.at(8)), text);

    // Written back, it decodes to the same digits; what follows the 11th character is never
    // part of it.
    const QByteArray again = reencode(*status, text.at(9));
    const std::optional<SequencerStatus> redecoded = DecodeStatusReport(again);
    CONTRACT(redecoded && sameStatus(*redecoded, *status), text);
    QByteArray expected = text.left(kStatusReportLength);
    for (int i = 1; i <= 8; ++i)
        if (HexDigitValue(expected.at(i)) != SequencerStatus::kBad)
            expected[i] = char(std::toupper(static_cast<unsigned char>(expected.at(i))));
    CONTRACT(again == expected, text);
    const std::optional<SequencerStatus> cut = DecodeStatusReport(text.left(kStatusReportLength));
    CONTRACT(cut && sameStatus(*cut, *status), text);

    // The bad digit the poll would name is one of those the cycle uses, and it is bad.
    const std::optional<char> bad = FirstBadDigitInUse(*status);
    const bool stateBad = status->stateDigit == SequencerStatus::kBad;
    bool anyInUseBad = stateBad || (status->armed() && status->toneDigit == SequencerStatus::kBad);
    for (int digit : status->outputDigits)
        anyInUseBad = anyInUseBad || digit == SequencerStatus::kBad;
    CONTRACT(bad.has_value() == anyInUseBad, text);
    if (bad) {
        CONTRACT(HexDigitValue(*bad) == SequencerStatus::kBad, text);
        CONTRACT(text.left(9).mid(1).contains(*bad), text);
        const QString message = BadDigitMessage(*bad);
        CONTRACT(message.startsWith(QLatin1String("'$")), text);
        CONTRACT(message.endsWith(QLatin1String("' is not a valid integer value.")), text);
        CONTRACT(message.size() == 34, text);
    }
    return 0;
}
