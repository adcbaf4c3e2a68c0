// SPDX-License-Identifier: GPL-3.0-or-later
#include "box_protocol.h"

namespace {

// Longer than any command the box knows.
constexpr qsizetype kLineCap = 256;

// xorshift32: enough to make line noise, and the whole generator is one number of state.
quint32 nextNoise(quint32 &state)
{
    // Zero would map to itself for ever; a nonzero state never becomes zero.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

QByteArray HexByte(unsigned value)
{
    return QByteArray::number(value & 0xFFu, 16).toUpper().rightJustified(2, '0');
}

BoxStep boxStep(const QByteArray &command, const BoxState &state, const BoxFaults &faults)
{
    // Starting from a copy of the state, with no reply, lets an early return mean "nothing said".
    BoxStep step{QByteArray(), state};
    if (command.isEmpty())
        return step;
    BoxState &next = step.next;
    QByteArray reply;
    if (faults.garbage) {
        // Tested before the command is looked at, so under this fault even "U" stores nothing and
        // "R" gets an answer.
        const int length = 1 + int(nextNoise(next.noise) % 40);
        for (int i = 0; i < length; ++i)
            reply += char(nextNoise(next.noise) & 0xFF);
    } else if (command == "S") {
        reply = 'S' + state.version + (faults.lowerCaseHex ? state.image.toLower() : state.image) +
                "\r\n" + faults.extraBytes;
    } else if (command == "M") {
        // The old count decides: poll 0 is answered, 1 ignored, 2 answered. With the fault off,
        // the count stands still.
        if (faults.answerEveryOtherPoll && (next.polls++ % 2) == 1)
            return step;
        reply = state.report + faults.extraBytes;
    } else if (command.startsWith('U') && command.size() == 35) {
        const QByteArray image = command.mid(1, 32);
        unsigned sum = 0;
        for (char c : image)
            sum += uchar(c);
        // The stored image changes only on an exact upper-case match. The default image's codes
        // sum to 1631, which is 95 modulo 256, so its checksum is "5F".
        if (command.mid(33, 2) == HexByte(sum % 256) && !faults.ignoreWrites)
            next.image = image;
        return step;
    } else {
        return step;
    }
    // Silence withholds only the reply; the poll count and noise state have already moved on.
    if (!faults.silent)
        step.reply = reply;
    return step;
}

QList<QByteArray> CommandSplitter::take(const QByteArray &bytes)
{
    QList<QByteArray> commands;
    for (char c : bytes) {
        if (c == '\n') {
            QByteArray command = m_line;
            m_line.clear();
            if (command.endsWith('\r'))
                command.chop(1);
            if (!command.isEmpty())
                commands << command;
            continue;
        }
        // An unfinished line stays here between calls, so a command may arrive in pieces. The cap
        // bounds it when no LF comes: the 257th byte empties it.
        m_line += c;
        if (m_line.size() > kLineCap)
            m_line.clear();
    }
    return commands;
}
