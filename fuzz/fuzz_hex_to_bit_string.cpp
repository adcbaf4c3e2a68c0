// SPDX-License-Identifier: GPL-3.0-or-later
// HexToBitString and the field readers built on it take the characters of a settings answer
// as they came off the line. The promises: a text of hexadecimal digits in either case gives
// four "0"/"1" characters a digit that spell the digits again; anything else gives an empty
// result and the message exactly once; an empty text gives nothing and no message. A field
// that reads as a number tests each bit as that number has it, and a refused one tests clear.

#include "contract.h"
#include "recording_hex_message.h"
#include "settings_image.h"

#include <cstddef>
#include <cstdint>

namespace {

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The digits a bit string spells, upper case.
QString digitsOf(const QString &bits)
{
    QString digits;
    for (qsizetype i = 0; i + 4 <= bits.size(); i += 4) {
        int value = 0;
        for (qsizetype j = i; j < i + 4; ++j)
            value = value * 2 + (bits.at(j) == u'1' ? 1 : 0);
        digits += QLatin1Char("0123456789ABCDEF"[value]);
    }
    return digits;
}

void checkLineText(const QString &text, const QByteArray &input)
{
    bool allHex = true;
    for (const QChar c : text)
        allHex = allHex && isHexDigit(c.unicode());

    RecordingHexMessage message;
    const QString bits = HexToBitString(text, &message);
    if (text.isEmpty()) {
        CONTRACT(bits.isEmpty() && message.shown() == 0, input);
        return;
    }
    if (!allHex) {
        CONTRACT(bits.isEmpty(), input);
        CONTRACT(message.shown() == 1, input);
        CONTRACT(message.last() == QLatin1String(kNotHexText), input);
        return;
    }
    CONTRACT(message.shown() == 0, input);
    CONTRACT(bits.size() == 4 * text.size(), input);
    for (const QChar c : bits)
        CONTRACT(c == u'0' || c == u'1', input);
    CONTRACT(digitsOf(bits) == text.toUpper(), input);
}

void checkField(const QString &field, const QByteArray &input)
{
    const std::optional<int> number = FieldNumber(field);
    bool twoHexDigits = field.size() == 2;
    for (const QChar c : field)
        twoHexDigits = twoHexDigits && isHexDigit(c.unicode());
    CONTRACT(number.has_value() == twoHexDigits, input);
    if (number)
        CONTRACT(*number >= 0 && *number <= 0xFF, input);

    for (int bit = 0; bit < 8; ++bit) {
        RecordingHexMessage message;
        const bool set = FieldBitSet(field, bit, &message);
        if (number) {
            CONTRACT(set == (((*number >> bit) & 1) != 0), input);
            CONTRACT(message.shown() == 0, input);
        } else if (!twoHexDigits && message.shown() > 0) {
            CONTRACT(!set, input);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    // The setup tool reads the line as 8-bit characters.
    const QString line = QString::fromLatin1(input);
    checkLineText(line, input);
    checkField(line.left(2), input);
    for (qsizetype i = 0; i + 2 <= line.size() && i < 64; i += 2)
        checkField(line.mid(i, 2), input);

    // Any 16-bit text as well: whatever upper-casing does to it, only the sixteen digit
    // characters may come out as bits.
    if (size % 2 == 0) {
        const QString wide(reinterpret_cast<const QChar *>(input.constData()), input.size() / 2);
        RecordingHexMessage message;
        const QString bits = HexToBitString(wide, &message);
        CONTRACT(bits.isEmpty() == (message.shown() == 1 || wide.isEmpty()), input);
        CONTRACT(message.shown() <= 1, input);
        for (const QChar c : bits)
            CONTRACT(c == u'0' || c == u'1', input);
        CONTRACT(bits.size() % 4 == 0, input);
    }
    return 0;
}
