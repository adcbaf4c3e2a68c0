// SPDX-License-Identifier: GPL-3.0-or-later
// AnswerCarriesImage decides whether a write took: it compares what the box sent back with
// the image the tool sent. The promises: true exactly when characters 4 to 35 of the answer
// are the image, character for character and case included; never true for a short answer
// or an image that is not 32 characters; and it never reads outside either text.
// The input is split in two at a point its first byte chooses: the answer, then the image.

#include "contract.h"
#include "settings_image.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    // Each in a block of its own, so a read past either is a heap overflow ASan sees.
    const ExactBytes exactAnswer(data + 1, split);
    const ExactBytes exactImage(data + 1 + split, size - 1 - split);
    const QByteArray &answer = exactAnswer.bytes();
    const QByteArray &image = exactImage.bytes();

    // The rule as the box's line is read, position by position counted from 1: answer
    // characters 4 to 35 are image characters 1 to 32.
    bool expected = image.size() == 32 && answer.size() >= 35;
    for (qsizetype position = 4; expected && position <= 35; ++position)
        expected = answer.at(position - 1) == image.at(position - 4);
    CONTRACT(AnswerCarriesImage(answer, image) == expected, input);

    // Built as a box would send it: any three characters, the image, anything after. It
    // carries the image; with any one character of the image changed it does not.
    if (image.size() == 32) {
        const QByteArray built = answer.left(3).leftJustified(3, 'S') + image + answer.mid(3);
        CONTRACT(AnswerCarriesImage(built, image), input);
        const auto at = qsizetype(split % 32);
        QByteArray wrong = built;
        wrong[3 + at] = char(wrong.at(3 + at) ^ char(1 << (split % 8)));
        CONTRACT(!AnswerCarriesImage(wrong, image), input);
        CONTRACT(!AnswerCarriesImage(built.left(34), image), input);
    }

    // An answer always carries the image it holds, whatever stands around it.
    if (answer.size() >= 35) {
        const QByteArray held = answer.mid(3, 32);
        CONTRACT(AnswerCarriesImage(answer, held), input);
        CONTRACT(!AnswerCarriesImage(answer.left(34), held), input);
        // One character of another case, or another character, is a different image.
        for (qsizetype i = 0; i < held.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(held.at(i));
            if (!std::isalpha(c))
                continue;
            QByteArray flipped = held;
            flipped[i] = char(std::islower(c) ? std::toupper(c) : std::tolower(c));
            CONTRACT(!AnswerCarriesImage(answer, flipped), input);
            break;
        }
        QByteArray changed = held;
        changed[0] = char(held.at(0) ^ 0x01);
        CONTRACT(!AnswerCarriesImage(answer, changed), input);
    }
    return 0;
}
