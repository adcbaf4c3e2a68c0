// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_image.h"

namespace {

// Translates between the box's text answer, a SequencerSettings record and the 32-digit image that
// a write command carries. Decoding cuts two-digit fields out of the answer and turns them into
// list indices, states and flags; encoding packs a record into the same field order. A round trip
// need not give the same digits back: unused bits and the receive bit of an OFF output are
// dropped, which SettingsFromFileImage relies on to refuse such images. No state is kept between
// calls.
constexpr int kAnswerLength = 37;

QString answerField(const QByteArray &answer, int field)
{
    return ImageField(answer.mid(kAnswerImageAt, kImageLength), field);
}

QByteArray hex2(int value)
{
    // The clamp keeps each field at two digits, so later fields stay in place: 8 gives "08", 300
    // gives "FF", -1 gives "00".
    return QByteArray::number(std::clamp(value, 0, 0xFF), 16).toUpper().rightJustified(2, '0');
}

std::optional<int> indexField(const QByteArray &answer, int field, int last)
{
    const std::optional<int> number = FieldNumber(answerField(answer, field));
    if (!number || *number > last)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<int> HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return std::nullopt;
}

QString HexToBitString(const QString &text, HexMessage *message)
{
    static const char *const kNibbles[16] = {"0000", "0001", "0010", "0011", "0100", "0101",
                                             "0110", "0111", "1000", "1001", "1010", "1011",
                                             "1100", "1101", "1110", "1111"};
    QString bits;
    for (const QChar c : text) {
        const std::optional<int> value = HexDigit(c);
        if (!value) {
            if (message)
                message->notHexadecimal(QString::fromLatin1(kNotHexText));
            // The bits gathered so far are dropped, so FieldBitSet reads a bad field as all clear.
            // It converts the field anew for each bit, so one bad field can be reported several
            // times.
            return {};
        }
        bits += QLatin1String(kNibbles[*value]);
    }
    return bits;
}

bool FieldBitSet(const QString &field, int bit, HexMessage *message)
{
    const QString bits = HexToBitString(field, message);
    // "05" becomes "00000101": bit 0 is at index 7 and bit 2 at index 5.
    const int at = 7 - bit; // character 8 - n, counted from 1
    return at >= 0 && at < bits.size() && bits.at(at) == u'1';
}

QString ImageField(const QByteArray &image, int field)
{
    // Past the end this gives a short or empty text, which FieldNumber refuses by its size.
    return QString::fromLatin1(image.mid(2 * field, 2));
}

std::optional<int> FieldNumber(const QString &field)
{
    if (field.size() != 2)
        return std::nullopt;
    int value = 0;
    for (const QChar c : field) {
        const std::optional<int> digit = HexDigit(c);
        if (!digit)
            return std::nullopt;
        value = value * 16 + *digit;
    }
    return value;
}

bool AnswerIsValid(const QByteArray &answer)
{
    // The size test comes first so that at() stays in range. Extra bytes after the line feed are
    // accepted.
    return answer.size() >= kAnswerLength && answer.at(kAnswerLength - 1) == '\n';
}

QString FirmwareVersion(const QByteArray &answer)
{
    return QString::fromLatin1(answer.mid(1, 2));
}

std::optional<DecodedAnswer> DecodeSettingsAnswer(const QByteArray &answer, HexMessage *message)
{
    if (!AnswerIsValid(answer))
        return std::nullopt;

    DecodedAnswer decoded;
    SequencerSettings &s = decoded.settings;
    for (int k = 0; k < kDelayCount; ++k) {
        const auto tx = indexField(answer, kFirstTxDelayField + k, kLastDelayIndex);
        // The RX fields run from the OUT-6 / OUT-5 pair down to OUT-2 / OUT-1.
        const auto rx = indexField(answer, kFirstRxDelayField + k, kLastDelayIndex);
        // One bad delay index rejects the whole answer, while a bad digit in a bit field is only
        // reported.
        if (!tx || !rx)
            return std::nullopt;
        s.TxDelay[k] = *tx;
        s.RxDelay[kDelayCount - 1 - k] = *rx;
    }

    decoded.FirmwareVersion = FirmwareVersion(answer);

    const QString receiveState = answerField(answer, kReceiveStateField);
    for (int k = 0; k < kOutputCount; ++k)
        s.OutputState[k] = FieldBitSet(receiveState, k, message) ? OutputState::NormallyClosed
                                                                 : OutputState::NormallyOpen;

    // Bits 1 to 4 name the first Off output (OUT-3 to OUT-6); the lowest set bit wins and
    // the others are never looked at.
    const QString inUse = answerField(answer, kOutputsInUseField);
    // Must follow the receive-state loop, which would overwrite Off. "02" has bit 1 set, so OUT-3
    // to OUT-6 become Off; "20" has none of these bits, so all six stay in use.
    for (int bit = 1; bit <= 4; ++bit) {
        if (FieldBitSet(inUse, bit, message)) {
            for (int k = bit + 1; k < kOutputCount; ++k)
                s.OutputState[k] = OutputState::Off;
            break;
        }
    }

    const QString feedback = answerField(answer, kFeedbackField);
    for (int k = 0; k < kOutputCount; ++k)
        s.FeedbackEnabled[k] = FieldBitSet(feedback, k, message);

    s.PttLogic = FieldBitSet(answerField(answer, kPttField), 0, message) ? PttLogic::CurrentKeyed
                                                                         : PttLogic::NoCurrentKeyed;

    const QString tones = answerField(answer, kToneField);
    s.SwitchingTones = FieldBitSet(tones, 0, message);
    s.TimeoutTone = FieldBitSet(tones, 1, message);
    s.FeedbackAlarmTone = FieldBitSet(tones, 2, message);

    s.TimeoutDelay.reset();
    // With the tone off the field is not even checked, and TimeoutDelay stays empty.
    if (s.TimeoutTone) {
        s.TimeoutDelay = indexField(answer, kTimeoutField, kLastTimeoutIndex);
        if (!s.TimeoutDelay)
            return std::nullopt;
    }
    return decoded;
}

QByteArray EncodeSettingsImage(const SequencerSettings &settings)
{
    int receiveState = 0;
    int feedback = 0;
    for (int k = 0; k < kOutputCount; ++k) {
        if (settings.OutputState[k] == OutputState::NormallyClosed)
            receiveState |= 1 << k;
        if (settings.FeedbackEnabled[k])
            feedback |= 1 << k;
    }

    // From OUT-6 down to OUT-3, each Off output replaces the code: the lowest one decides.
    int inUse = 0x20;
    // With OUT-4 and OUT-6 Off, k = 5 gives 0x10, then k = 3 replaces it with 0x04, which decodes
    // with OUT-5 Off too. OUT-1 and OUT-2 have no code: Off there is written as normally open.
    for (int k = kOutputCount - 1; k >= 2; --k)
        if (settings.OutputState[k] == OutputState::Off)
            inUse = 1 << (k - 1);

    const int tones = (settings.SwitchingTones ? 1 : 0) | (settings.TimeoutTone ? 2 : 0) |
                      (settings.FeedbackAlarmTone ? 4 : 0);

    QByteArray image = hex2(receiveState);
    for (int k = 0; k < kDelayCount; ++k)
        image += hex2(settings.TxDelay[k]);
    // Highest pair first, mirroring the index reversal in DecodeSettingsAnswer.
    for (int k = kDelayCount - 1; k >= 0; --k)
        image += hex2(settings.RxDelay[k]);
    image += hex2(inUse);
    image += hex2(settings.PttLogic == PttLogic::CurrentKeyed ? 1 : 0);
    image += hex2(feedback);
    image += hex2(tones);
    // The default record's TimeoutDelay must hold a value: value() is evaluated on every call and
    // throws when empty.
    image += hex2(settings.TimeoutDelay.value_or(SequencerSettings{}.TimeoutDelay.value()));
    return image;
}

QByteArray WriteCommandChecksum(const QByteArray &image)
{
    unsigned sum = 0;
    // Character codes are summed, not digit values, so letter case changes the result. For the
    // image 00080808080808080808082001000705, 32 times 48 is 1536, a multiple of 256, which leaves
    // the digit sum 95, or "5F".
    for (const char c : image)
        sum += static_cast<unsigned char>(c);
    return hex2(static_cast<int>(sum % 256));
}

QByteArray BuildWriteCommand(const QByteArray &image)
{
    // The checksum covers the image alone, not the leading "U".
    return QByteArrayLiteral("U") + image + WriteCommandChecksum(image) + QByteArrayLiteral("\r\n");
}

bool AnswerCarriesImage(const QByteArray &answer, const QByteArray &image)
{
    // Bytes are compared exactly, so an answer with lower-case letters does not match an image
    // from EncodeSettingsImage.
    return image.size() == kImageLength && answer.size() >= kAnswerImageAt + kImageLength &&
           answer.mid(kAnswerImageAt, kImageLength) == image;
}
