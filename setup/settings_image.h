// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sequencer's settings as a record and the three text forms in which they cross the
// serial line.
//
// The settings image is 32 characters: sixteen fields of two hexadecimal digits, most
// significant first, written upper case and read in either case. Field by field (two
// characters each): receive-state bits (bit k-1 set = OUT-k normally closed), the five TX
// delay indices from the OUT-1/OUT-2 pair up, the five RX delay indices from the OUT-6/OUT-5
// pair down, the outputs-in-use code (bit L-1 set, L the last output in use), the PTT code
// ("01" current-keyed, "00" not), the feedback bits (bit k-1 = OUT-k), the tone bits
// (bit 0 switching, bit 1 timeout, bit 2 feedback alarm) and the timeout index.
//
// The box's answer to "S" CR LF: position 1 anything, 2-3 the firmware version, 4-35 the
// image, 36 anything, 37 a line feed (the only validity mark; later characters are ignored).
// The write command: "U", the image, a two-digit checksum (the image's character codes
// summed modulo 256), CR, LF: 37 characters.
//
// Nothing here touches a widget, the port or a clock. A field that is not hexadecimal is
// reported through the caller's HexMessage, and nowhere when the caller gives none (the
// setup window's shows it in a box).

#include "sequencer_box.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

enum class OutputState
{
    NormallyOpen,
    NormallyClosed,
    Off
};
enum class PttLogic
{
    CurrentKeyed,
    NoCurrentKeyed
};

inline constexpr int kDelayCount = 5;
// The delay and timeout lists both hold items 0 to 19.
inline constexpr int kLastDelayIndex = 19;
inline constexpr int kLastTimeoutIndex = 19;

// The image: sixteen fields of two hexadecimal digits. An answer carries it from its
// character 4 on (index 3), a write command from its character 2.
inline constexpr int kImageLength = 32;
inline constexpr int kImageFieldCount = 16;
inline constexpr int kAnswerImageAt = 3;
// Image field numbers (0-based pairs of characters).
inline constexpr int kReceiveStateField = 0;
inline constexpr int kFirstTxDelayField = 1;
inline constexpr int kFirstRxDelayField = 6; // RxDelay for the OUT-6 / OUT-5 pair
inline constexpr int kOutputsInUseField = 11;
inline constexpr int kPttField = 12;
inline constexpr int kFeedbackField = 13;
inline constexpr int kToneField = 14;
inline constexpr int kTimeoutField = 15;

// Every setting of the box. Arrays are indexed from 0: OutputState[0] is OUT-1,
// TxDelay[0] and RxDelay[0] belong to the OUT-1 / OUT-2 pair. The defaults are the setup
// tool's start-up settings.
struct SequencerSettings
{
    std::array<::OutputState, kOutputCount> OutputState{
        ::OutputState::NormallyOpen, ::OutputState::NormallyOpen, ::OutputState::NormallyOpen,
        ::OutputState::NormallyOpen, ::OutputState::NormallyOpen, ::OutputState::NormallyOpen};
    std::array<int, kDelayCount> TxDelay{8, 8, 8, 8, 8};
    std::array<int, kDelayCount> RxDelay{8, 8, 8, 8, 8};
    ::PttLogic PttLogic = ::PttLogic::CurrentKeyed;
    std::array<bool, kOutputCount> FeedbackEnabled{};
    bool SwitchingTones = true;
    bool TimeoutTone = true;
    bool FeedbackAlarmTone = true;
    // Absent when the box's answer did not carry it (timeout tone off): the window then
    // keeps the timeout it shows.
    std::optional<int> TimeoutDelay = 5;

    bool operator==(const SequencerSettings &) const = default;
};

struct DecodedAnswer
{
    SequencerSettings settings;
    QString FirmwareVersion; // answer positions 2-3 as they stand
};

// Where "This is not hexadecimal number" goes.
class HexMessage
{
public:
    virtual ~HexMessage() = default;
    virtual void notHexadecimal(const QString &text) = 0;
};

inline constexpr auto kNotHexText = "This is not hexadecimal number";
// The title of the setup tool's own boxes.
inline constexpr auto kSetupTitle = "Vornex";

// The value of one hexadecimal digit of either case; nullopt for any other character.
std::optional<int> HexDigit(QChar c);

// Each hexadecimal digit of `text` (either case) as four characters "0"/"1", most
// significant first. At the first other character the result is empty and the message is
// given once. An empty text gives "" and no message.
QString HexToBitString(const QString &text, HexMessage *message = nullptr);

// Bit n (0 = least significant) of a two-digit field. A field HexToBitString refuses
// tests clear, after its message.
bool FieldBitSet(const QString &field, int bit, HexMessage *message = nullptr);

// The field as a hexadecimal number, digits of either case; nullopt unless it is exactly
// two hexadecimal digits.
std::optional<int> FieldNumber(const QString &field);

// Field `field` of an image, its two characters as they stand (fewer past a short image).
QString ImageField(const QByteArray &image, int field);

// True when the 37th character is a line feed.
bool AnswerIsValid(const QByteArray &answer);

// The firmware version an answer carries: its characters 2 and 3 as they stand, one
// character per byte whatever the bytes are.
QString FirmwareVersion(const QByteArray &answer);

// Decodes a valid answer (see AnswerIsValid; any other is refused). A bad bit field shows its
// message once per bit taken from it and counts as all clear, and decoding goes on. The answer is
// refused as a whole (nullopt) when a delay field, or the timeout field when the timeout tone is
// on, is not two hexadecimal digits or holds an index above 19: loading it would leave a list with
// no item, and a later write would send a field the box never gave. The delay fields are checked
// before anything else, so such an answer shows no message; the timeout field is judged after the
// tone bits, whose messages may then have been shown. A TimeoutDelay is carried only when the
// timeout tone is on.
std::optional<DecodedAnswer> DecodeSettingsAnswer(const QByteArray &answer,
                                                  HexMessage *message = nullptr);

// The 32-character image of `settings`, upper case. An Off output adds no receive-state
// bit whatever else it held; a missing TimeoutDelay is written as the start-up index 5.
QByteArray EncodeSettingsImage(const SequencerSettings &settings);

// Two upper-case hexadecimal digits: the image's character codes summed modulo 256.
QByteArray WriteCommandChecksum(const QByteArray &image);

// "U", the image, its checksum, CR, LF.
QByteArray BuildWriteCommand(const QByteArray &image);

// True when answer characters 4 to 35 equal the image exactly, case included; a shorter
// answer gives false. This is what makes a write a success: the read-back carries, character
// for character, the image sent.
bool AnswerCarriesImage(const QByteArray &answer, const QByteArray &image);
