// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer_script.h"

#include <algorithm>

namespace {

const QByteArray kSettingsRequest = QByteArrayLiteral("S\r\n");
const QByteArray kEndExchange = QByteArrayLiteral("R\r\n");

TransferStep step(TransferStep::Kind kind)
{
    return TransferStep{kind, {}, 0};
}

TransferStep send(const QByteArray &text)
{
    return TransferStep{TransferStep::Kind::Send, text, 0};
}

TransferStep wait(int ms)
{
    return TransferStep{TransferStep::Kind::Wait, {}, ms};
}

} // namespace

TransferScript ReadScript()
{
    using K = TransferStep::Kind;
    // The purge comes before the request so that noise already on the line cannot shift
    // the answer's character positions.
    return {
        step(K::Open),       step(K::Purge),         send(kSettingsRequest), step(K::Advance),
        wait(kReadAnswerMs), step(K::Receive),       step(K::Advance),       send(kEndExchange),
        step(K::Advance),    wait(kCloseExchangeMs), step(K::Close),         step(K::Advance),
    };
}

TransferScript WriteScript(const QByteArray &writeCommand)
{
    using K = TransferStep::Kind;
    // Whatever the box says to the command or to the first "R" is thrown away before the
    // read-back, so only the answer to "S" is compared.
    return {
        step(K::Open),          send(writeCommand), step(K::Advance),       wait(kWriteSettleMs),
        send(kEndExchange),     step(K::Advance),   wait(kCloseExchangeMs), step(K::Purge),
        send(kSettingsRequest), step(K::Advance),   wait(kReadBackMs),      step(K::Receive),
        step(K::Advance),       send(kEndExchange), step(K::Close),
    };
}

namespace {

// The last text sent before step `next`; empty when none was.
QByteArray lastSent(const TransferScript &script, qsizetype next)
{
    for (qsizetype i = std::min(next, script.size()) - 1; i >= 0; --i)
        if (script.at(i).kind == TransferStep::Kind::Send)
            return script.at(i).text;
    return {};
}

} // namespace

TransferScript InterruptedEnd(const TransferScript &script, qsizetype next)
{
    const QByteArray last = lastSent(script, next);
    TransferScript end;
    if (!last.isEmpty() && last != kEndExchange)
        end.append(send(kEndExchange));
    end.append(step(TransferStep::Kind::Close));
    return end;
}

bool SettlingAfterWriteCommand(const TransferScript &script, qsizetype next)
{
    return next > 0 && next <= script.size() &&
           script.at(next - 1).kind == TransferStep::Kind::Wait &&
           lastSent(script, next).startsWith('U');
}

int StepProgress(int position, int step, int minimum, int maximum)
{
    if (position < minimum || position > maximum)
        position = minimum;
    const int next = position + step;
    return next > maximum ? minimum : next;
}
