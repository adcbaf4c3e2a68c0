// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CommandMode: the setup tool's transfers from the command line, with no window and no
// display: read the box into a settings file, write a file to the box, or compare them.
//
// Responsibilities:
//  - run the same transfer scripts as the window's buttons on the line it is given (the
//    serial component, which asks nothing), with the same waits and the same decisions
//    (DecodeSettingsAnswer, AnswerCarriesImage);
//  - check a file completely before the port is touched, so a box is never written from a
//    file that failed a check, and write a file only after a read succeeded, whole or not
//    at all;
//  - report a port that cannot be opened at once, and say every step: on a terminal as one
//    line that changes, otherwise one line per step, then the outcome;
//  - open the port once, and end a transfer that a signal interrupts by closing the box's
//    exchange and the port as the box expects; never let a closed pipe end one half way;
//  - trust no field of the box's answer that is not hexadecimal: the copy would be wrong;
//  - end with 0 on success, 1 when the transfer failed, 2 for a bad file; a compare as diff
//    does: 0 same, 1 differs, 2 trouble (a bad file or a failed transfer).
// Text from a file or from the line reaches `err` with its control characters escaped.
// Progress and outcome go to `err`; the differences a compare finds go to `out`.

#include "transfer_script.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QTextStream;
class SerialLine;

enum class CommandAction
{
    Read,
    Write,
    Compare
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadInput = 2;
// A compare's: the box differs from the file; the compare could not be made.
inline constexpr int kExitDiffers = 1;
inline constexpr int kExitTrouble = 2;

class CommandMode
{
public:
    // terminal: progress as one line rewritten in place. line: where the box is; waitScale:
    // the transfer's waits multiplied by it (1 outside tests).
    CommandMode(QTextStream &out, QTextStream &err, bool terminal, SerialLine &line,
                double waitScale = 1.0);

    // Runs the action on COM<port> to its end (running an event loop while the box is
    // given its time) and returns the exit status.
    int run(CommandAction action, const QString &file, int port);

private:
    int read(const QString &file, int port);
    int write(const QString &file, int port);
    int compare(const QString &file, int port);

    // Runs the script on COM<port>; nullopt, after saying why, when the port cannot be opened,
    // the line failed or a signal (Ctrl+C, Ctrl+\ (SIGQUIT), SIGTERM, SIGHUP) ended it.
    std::optional<QByteArray> transfer(const TransferScript &script, int port);
    // The read: the decoded answer, or nullopt after saying why; `answer` is what it took.
    std::optional<DecodedAnswer> readBox(int port, QByteArray &answer);

    void step(int port, const TransferStep &step);
    // The last line: over the progress line on a terminal.
    void outcome(const QString &text);

    QTextStream &m_out;
    QTextStream &m_err;
    bool m_terminal;
    SerialLine &m_serial;
    double m_waitScale;
    QString m_line; // the progress line so far (terminal)
    bool m_lineAfterWait = false;
};
