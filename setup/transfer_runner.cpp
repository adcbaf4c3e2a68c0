// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer_runner.h"

#include "serial_line.h"

#include <cmath>

TransferRunner::TransferRunner(double waitScale, QObject *parent)
    : QObject(parent)
    , m_waitScale(waitScale > 0 ? waitScale : 1.0)
{
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &TransferRunner::runSteps);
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
    m_advance = std::move(advance);
    m_done = std::move(done);
    runSteps();
    return true;
}

void TransferRunner::runSteps()
{
    using K = TransferStep::Kind;
    while (m_next < m_script.size()) {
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
            m_wait.start(static_cast<int>(std::lround(step.waitMs * m_waitScale)));
            return;
        }
    }
    // Cleared before the caller hears of the end, so a result handler may start anew.
    m_port = nullptr;
    const QByteArray answer = m_answer;
    auto done = std::move(m_done);
    m_advance = nullptr;
    m_done = nullptr;
    if (done)
        done(answer);
}
