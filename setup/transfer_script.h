// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The read and write transfers of the setup tool as plain step lists, and the progress
// bar's stepping rule.
//
// Responsibilities:
//  - spell out each transfer as the fixed sequence of port operations, progress steps and
//    waits the box is given to answer: there is no handshake, so the order and the lengths
//    of the waits are the protocol;
//  - say where the progress bar goes on each step, wrapping to its start rather than
//    running past its end.
// A transfer's outcome is decided from what its Receive took by the settings image's own
// readers: DecodeSettingsAnswer for a read, AnswerCarriesImage for a write.
// The lists hold no port and no clock: a runner carries them out one step at a time.

#include "settings_image.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TransferStep
{
    enum class Kind
    {
        Open,    // open the port (reopen when open)
        Purge,   // discard both queues
        Send,    // write `text`
        Receive, // take what has arrived: the answer
        Close,   // close the port
        Advance, // move the progress bar one step
        Wait,    // give the box `waitMs` milliseconds
    };

    Kind kind = Kind::Open;
    QByteArray text;
    int waitMs = 0;

    bool operator==(const TransferStep &) const = default;
};

using TransferScript = QList<TransferStep>;

inline constexpr int kReadProgressStep = 20;
inline constexpr int kWriteProgressStep = 17;

// The box needs this long to take new settings before the next command.
inline constexpr int kWriteSettleMs = 5500;
// "S" answers within this long of the command in a read; "R" is given this long after it.
inline constexpr int kReadAnswerMs = 5500;
inline constexpr int kCloseExchangeMs = 1500;
// The read-back of a write allows the answer this long.
inline constexpr int kReadBackMs = 1000;

// The read from opening the port to closing it; its one Receive takes the answer to "S".
TransferScript ReadScript();
// The write from opening the port to closing it, sending `writeCommand` first; its one
// Receive takes the read-back answer.
TransferScript WriteScript(const QByteArray &writeCommand);

// What is left of `script` when it is cut short before its step `next`: the exchange is
// closed with "R" CR LF unless none was opened or the last command sent was "R" already,
// then the port is closed. No progress step, no Receive.
TransferScript InterruptedEnd(const TransferScript &script, qsizetype next);
// True when the step before `next` is the wait the box is given after the write command:
// cut short, the box may be left half way through taking its new settings.
bool SettlingAfterWriteCommand(const TransferScript &script, qsizetype next);

// Where a progress bar at `position` goes when it advances by `step`: a step that would
// carry it past `maximum` starts it over at `minimum`. A position outside the range
// (a bar never set) counts as `minimum`.
int StepProgress(int position, int step, int minimum = 0, int maximum = 100);

// What the result field and the version field show. Their blanks are part of them: the
// read's "In Progress " has none before, the write's has one on each side.
inline constexpr char kReadInProgressText[] = "In Progress ";
inline constexpr char kWriteInProgressText[] = " In Progress ";
inline constexpr char kSuccessText[] = " Success ";
inline constexpr char kFailureText[] = " Failure ";
inline constexpr char kUnknownVersionText[] = " Unknown ";
