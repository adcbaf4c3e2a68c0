// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TransferRunner: carries out a transfer script on a serial line without holding up the
// window thread.
//
// Responsibilities:
//  - run the steps in their order: every step up to the next wait at once, each wait as one
//    single-shot timer, so the windows keep painting while the box is given its time and no
//    step ever overlaps another;
//  - hand the progress steps and, at the end, the text taken by the script's Receive to the
//    caller's functions;
//  - keep each wait at least as long as the script says (precise timers: a coarse one may
//    fire early), scaled only by the factor it is made with, and count it from when the
//    command before it has left the line, not from when it was queued;
//  - end at once, the port closed, when the line hangs up (ending() LineFailed);
//  - when interrupted, close the box's exchange as it expects before the port is closed,
//    giving the box the rest of its time to take new settings first (ending() Interrupted).

#include "transfer_script.h"

#include <QObject>
#include <QTimer>

#include <functional>

class SerialLine;

class TransferRunner : public QObject
{
    Q_OBJECT
public:
    // waitScale: every wait is multiplied by it (1 outside tests), so tests can play the
    // scripts against the emulator in a fraction of the real time.
    explicit TransferRunner(double waitScale = 1.0, QObject *parent = nullptr);

    // Starts `script` on `port`; `advance` runs for each progress step, `done` once with the
    // answer after the last step. A call while a script runs is refused (returns false).
    bool start(const TransferScript &script, SerialLine &port, std::function<void()> advance,
               std::function<void(const QByteArray &answer)> done);
    bool running() const { return m_port != nullptr; }

    enum class Ending
    {
        Completed,   // every step ran
        Interrupted, // interrupt() cut it short
        LineFailed,  // the line hung up; lineFailure() says why
    };
    // How the last script ended (or the running one is ending), and for LineFailed the
    // line's reason in the system's words.
    Ending ending() const { return m_ending; }
    QString lineFailure() const { return m_lineFailure; }
    // True when the write command of the last script had gone out.
    bool writeCommandSent() const { return m_writeCommandSent; }

    // Cuts the running script short: "R" CR LF (unless the exchange is closed already) and
    // Close, then `done` with what was taken so far. Inside the wait the box is given after
    // the write command, that wait runs out first; a second call ends it at once.
    void interrupt();
    // True while an interrupted run gives the box the rest of its time for new settings.
    bool settling() const { return m_settling; }
    // Called with each step just before it is carried out, for a caller that tells the user
    // what happens; none by default.
    void setStepWatcher(std::function<void(const TransferStep &)> watcher)
    {
        m_watcher = std::move(watcher);
    }

    double waitScale() const { return m_waitScale; }

private:
    void runSteps();
    void watchLine();
    void finish();

    double m_waitScale = 1.0;
    TransferScript m_script;
    qsizetype m_next = 0;
    SerialLine *m_port = nullptr;
    QByteArray m_answer;
    std::function<void()> m_advance;
    std::function<void(const QByteArray &)> m_done;
    std::function<void(const TransferStep &)> m_watcher;
    QTimer m_wait;
    QTimer m_lineWatch; // looks for a hang-up while a wait runs
    Ending m_ending = Ending::Completed;
    QString m_lineFailure;
    bool m_writeCommandSent = false;
    bool m_settling = false;
    // A step may run an event loop (the port's warning box): an interrupt that comes then
    // waits until the step is done.
    bool m_inSteps = false;
    int m_pendingInterrupts = 0;
};
