// SPDX-License-Identifier: GPL-3.0-or-later
// DecodeSettingsAnswer takes whatever the box sent after "S" CR LF. The promises: only an
// answer with a line feed 37th is decoded; what it decodes keeps the window's invariants
// (OUT-1 and OUT-2 never off, every output after an off one off too, indices 0 to 19, a
// timeout index exactly when the timeout tone is on); nothing past the 37th character counts;
// and the settings written back as an image decode to themselves without a message, in a
// write command whose checksum adds up.

#include "contract.h"
#include "recording_hex_message.h"
#include "settings_image.h"
#include "settings_invariants.h"

#include <cstddef>
#include <cstdint>

namespace {

bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes exact(data, size);
    const QByteArray &answer = exact.bytes();
    RecordingHexMessage message;
    const std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer, &message);

    const bool valid = answer.size() >= 37 && answer.at(36) == '\n';
    CONTRACT(AnswerIsValid(answer) == valid, answer);
    if (!valid) {
        CONTRACT(!decoded && message.shown() == 0, answer);
        return 0;
    }

    // Characters after the 37th are never looked at.
    RecordingHexMessage cutMessage;
    const std::optional<DecodedAnswer> cut = DecodeSettingsAnswer(answer.left(37), &cutMessage);
    CONTRACT(cut.has_value() == decoded.has_value(), answer);
    CONTRACT(cutMessage.shown() == message.shown(), answer);
    if (!decoded)
        return 0;
    CONTRACT(cut->settings == decoded->settings, answer);

    const SequencerSettings &settings = decoded->settings;
    // The box gives a timeout delay exactly when its timeout tone is on.
    CONTRACT(keepsWindowInvariants(settings), answer);
    CONTRACT(settings.TimeoutDelay.has_value() == settings.TimeoutTone, answer);
    CONTRACT(decoded->FirmwareVersion == QString::fromLatin1(answer.mid(1, 2)), answer);

    // Back to an image: 32 upper-case digits that decode to the same settings, silently.
    const QByteArray image = EncodeSettingsImage(settings);
    CONTRACT(image.size() == 32, answer);
    for (char c : image)
        CONTRACT(isUpperHex(c), answer);
    const QByteArray echoed = answer.left(3) + image + "\r\n";
    RecordingHexMessage echoMessage;
    const std::optional<DecodedAnswer> again = DecodeSettingsAnswer(echoed, &echoMessage);
    CONTRACT(again && echoMessage.shown() == 0, answer);
    CONTRACT(again->settings == settings, answer);
    CONTRACT(again->FirmwareVersion == decoded->FirmwareVersion, answer);
    CONTRACT(EncodeSettingsImage(again->settings) == image, answer);
    CONTRACT(AnswerCarriesImage(echoed, image), answer);

    // The write command that image would go out in.
    const QByteArray command = BuildWriteCommand(image);
    CONTRACT(command.size() == 37 && command.startsWith('U') && command.endsWith("\r\n"), answer);
    CONTRACT(command.mid(1, 32) == image, answer);
    unsigned sum = 0;
    for (char c : image)
        sum += static_cast<unsigned char>(c);
    CONTRACT(command.mid(33, 2).toUInt(nullptr, 16) == sum % 256, answer);
    CONTRACT(isUpperHex(command.at(33)) && isUpperHex(command.at(34)), answer);
    return 0;
}
