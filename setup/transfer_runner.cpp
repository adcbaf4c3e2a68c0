// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer_runner.h"

#include "serial_line.h"

#include <cmath>
#include <utility>

namespace {

// A line that hangs up during a wait is noticed within this long, not at the wait's end.
constexpr int kLineWatchMs = 50;

} // namespace

TransferRunner::TransferRunner(double waitScale, QObject *parent)
    : QObject(parent)
    , m_waitScale(waitScale > 0 ? waitScale : 1.0)
{
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &TransferRunner::runSteps);
    m_lineWatch.setInterval(kLineWatchMs);
    connect(&m_lineWatch, &QTimer::timeout, this, &TransferRunner::watchLine);
}

bool TransferRunner::start(const TransferScript &script, SerialLine &port,
                           std::function<void()> advance,
                           std::function<void(const QByteArray &)> done)
{
    if (running())
        return false;
    m_script = script;
    m_next = 0;
    m_port = &port;
    m_answer.clear();
    m_ending = Ending::Completed;
    m_settling = false;
    m_pendingInterrupts = 0;
    m_lineFailure.clear();
    m_writeCommandSent = false;
    m_advance = std::move(advance);
    m_done = std::move(done);
    runSteps();
    return true;
}

void TransferRunner::interrupt()
{
    if (!running())
        return;
    if (m_inSteps) {
        ++m_pendingInterrupts;
        return;
    }
    if (m_ending == Ending::Interrupted) {
        // Asked again: the box's time is not waited out any longer.
        if (m_wait.isActive()) {
            m_wait.stop();
            m_lineWatch.stop();
            runSteps();
        }
        return;
    }
    m_ending = Ending::Interrupted;
    const bool settling = m_wait.isActive() && SettlingAfterWriteCommand(m_script, m_next);
    m_script = InterruptedEnd(m_script, m_next);
    m_next = 0;
    m_settling = settling;
    if (settling)
        return; // the rest runs when the box has had its time
    m_wait.stop();
    m_lineWatch.stop();
    runSteps();
}

void TransferRunner::watchLine()
{
    if (!m_port || !m_port->HungUp())
        return;
    m_wait.stop();
    m_lineWatch.stop();
    runSteps();
}

void TransferRunner::runSteps()
{
    using K = TransferStep::Kind;
    m_settling = false;
    m_inSteps = true;
    while (m_next < m_script.size()) {
        if (m_pendingInterrupts > 0) {
            m_inSteps = false;
            for (int n = std::exchange(m_pendingInterrupts, 0); n > 0; --n)
                interrupt();
            return;
        }
        // A line that has gone takes nothing more: the port is closed and the run ends.
        if (m_port->HungUp() && m_ending != Ending::LineFailed) {
            m_ending = Ending::LineFailed;
            m_lineFailure = m_port->FailureText();
            m_script = {TransferStep{K::Close, {}, 0}};
            m_next = 0;
        }
        const TransferStep &step = m_script.at(m_next++);
        if (m_watcher)
            m_watcher(step);
        switch (step.kind) {
        case K::Open:
            m_port->Open();
            break;
        case K::Purge:
            m_port->Purge();
            break;
        case K::Send:
            m_port->Send(step.text);
            if (step.text.startsWith('U'))
                m_writeCommandSent = true;
            break;
        case K::Receive:
            m_answer = m_port->Receive();
            break;
        case K::Close:
            m_port->Close();
            break;
        case K::Advance:
            if (m_advance)
                m_advance();
            break;
        case K::Wait:
            // Counted from when the command before it has left the line: at 2400 baud a
            // write command is a sixth of a second on the wire.
            m_wait.start(static_cast<int>(std::lround(step.waitMs * m_waitScale)) +
                         m_port->MsUntilSent());
            m_lineWatch.start();
            m_inSteps = false;
            for (int n = std::exchange(m_pendingInterrupts, 0); n > 0; --n)
                interrupt();
            return;
        }
    }
    m_inSteps = false;
    finish();
}

void TransferRunner::finish()
{
    m_lineWatch.stop();
    // Cleared before the caller hears of the end, so a result handler may start anew.
    m_port = nullptr;
    const QByteArray answer = m_answer;
    auto done = std::move(m_done);
    m_advance = nullptr;
    m_done = nullptr;
    if (done)
        done(answer);
}
