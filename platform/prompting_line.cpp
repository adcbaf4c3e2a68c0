// SPDX-License-Identifier: GPL-3.0-or-later
#include "prompting_line.h"

#include "message_boxes.h"

// Repeats a serial line's failed open for as long as the user answers Retry; Send and Receive
// enter the same loop when they find the line closed.
bool AskRetryOpen(const QString &failureText, MessageBoxes *boxes)
{
    MessageBoxes &shown = boxes ? *boxes : messageBoxes();
    return shown.warningAbortRetry(QStringLiteral("Warning"), failureText) ==
           MessageBoxes::WarningAnswer::Retry;
}

PromptingLine::PromptingLine(SerialLine &line, MessageBoxes *boxes)
    : m_line(line)
    , m_boxes(boxes)
{
}

bool PromptingLine::Open()
{
    if (m_asking)
        return false;
    m_asking = true;
    while (!m_line.Open()) {
        if (!AskRetryOpen(m_line.OpenFailureText(), m_boxes))
            break;
    }
    m_asking = false;
    // Asked of the line itself: a timer running during the box may have opened it through
    // OpenQuietly, even if the user chose Abort.
    return m_line.Opened();
}

qint64 PromptingLine::Send(const QByteArray &text)
{
    if (!m_line.Opened() && !Open())
        return 0;
    return m_line.Send(text);
}

QByteArray PromptingLine::Receive()
{
    if (!m_line.Opened() && !Open())
        return {};
    return m_line.Receive();
}
