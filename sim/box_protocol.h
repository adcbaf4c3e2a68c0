// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sequencer box's half of the line protocol, without a line: a command, what the box
// holds and the faults it plays give its reply and what it holds next. No clock, no pty.
//
// A command is one line the box took, without its line end:
//   "S"                  -> "S" + version (2) + image (32 hex digits) + CR LF
//   "M"                  -> the status report as stored ("M" + 9 digits + LF)
//   "U" + image (32) + checksum (2: upper-case hex of the image's byte sum, mod 256)
//                        -> no reply; with the right checksum the image is stored
//   "R", anything else   -> no reply ("R" ends an exchange)
// Faults change the replies (silence, lower-case hex, extra bytes, every other poll, writes
// ignored, random bytes) or only their timing (delay, a pause inside), which the line that
// carries them applies.

#include <QByteArray>
#include <QList>

struct BoxState
{
    QByteArray version = "12";
    QByteArray image = "00080808080808080808082001000705";
    QByteArray report = QByteArrayLiteral("M122222200\n");
    quint64 polls = 0;         // polls seen while every other one is ignored
    quint32 noise = 20240611u; // the random-bytes fault's generator, never 0

    bool operator==(const BoxState &) const = default;
};

struct BoxFaults
{
    bool silent = false;               // take every command, answer nothing
    int replyDelayMs = 0;              // wait before answering
    bool lowerCaseHex = false;         // settings answer in lower-case hex
    int splitReplyGapMs = 0;           // pause in the middle of each answer
    QByteArray extraBytes = {};        // appended to each answer
    bool answerEveryOtherPoll = false; // ignore every second "M"
    bool ignoreWrites = false;         // take "U" commands without storing them
    bool garbage = false;              // answer every command with 1 to 40 random bytes

    bool operator==(const BoxFaults &) const = default;
};

struct BoxStep
{
    QByteArray reply; // empty: the box says nothing
    BoxState next;
};

// Two upper-case hex digits of the low byte, as the box writes a checksum.
QByteArray HexByte(unsigned value);

BoxStep boxStep(const QByteArray &command, const BoxState &state, const BoxFaults &faults);

// Cuts what the box takes into commands: a line ends at LF and loses the CR before it; a
// line longer than any command is line noise, dropped; empty lines are no commands.
class CommandSplitter
{
public:
    QList<QByteArray> take(const QByteArray &bytes);
    void clear() { m_line.clear(); }

private:
    QByteArray m_line;
};
