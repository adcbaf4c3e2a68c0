// SPDX-License-Identifier: GPL-3.0-or-later
// The event log file is outside input: anyone can edit it, a full disk can cut a line. Each
// of its lines goes through ParseEventLine, which must never read past the line, and what it
// accepts must be written back as a line that reads as the same event.
// The same bytes, cut into 11-character texts, are also played to the event detector as a
// box would send them: its events must come out in time order, each output's fault raised
// and cleared by turns, TX began and ended by turns, and a bad report stand for one or more.

#include "contract.h"
#include "event_detector.h"
#include "first_bad_digit.h"
#include "monitor_event.h"

#include <QTimeZone>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

void parseLines(const QByteArray &input)
{
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            end = input.size();
        const ExactBytes line(input.constData() + start, std::size_t(end - start));
        if (const std::optional<MonitorEvent> event = ParseEventLine(line.bytes())) {
            const QByteArray again = FormatEventLine(*event);
            const std::optional<MonitorEvent> back = ParseEventLine(again);
            CONTRACT(back.has_value(), input);
            CONTRACT(*back == *event, input);
            CONTRACT(FormatEventLine(*back) == again, input);
            CONTRACT(again.count('\n') == 1, input);
        }
        start = end + 1;
    }
}

void playToTheDetector(const QByteArray &input)
{
    using Kind = MonitorEvent::Kind;
    EventDetector detector;
    QDateTime now(QDate(2026, 1, 1), QTime(0, 0), QTimeZone(3600));
    qint64 monotonicMs = 0;
    std::array<bool, 6> fault{};
    bool tx = false;
    QDateTime last = now;
    const auto check = [&](const MonitorEvents &events) {
        for (const MonitorEvent &event : events) {
            CONTRACT(event.when >= last, input);
            last = event.when;
            if (event.kind == Kind::FaultRaised || event.kind == Kind::FaultCleared) {
                CONTRACT(event.output >= 1 && event.output <= 6, input);
                bool &on = fault[std::size_t(event.output - 1)];
                // A flapping output's folded line may say what the line before said.
                CONTRACT(event.count > 0 || on == (event.kind == Kind::FaultCleared), input);
                on = event.kind == Kind::FaultRaised;
            }
            if (event.kind == Kind::TxBegan || event.kind == Kind::TxEnded) {
                CONTRACT(tx == (event.kind == Kind::TxEnded), input);
                tx = !tx;
            }
            if (event.kind == Kind::BadReport)
                CONTRACT(event.count >= 1, input);
        }
    };
    check(detector.started({now, monotonicMs}, 1));
    for (qsizetype at = 0; at + 12 <= input.size(); at += 12) {
        // The first byte of each piece is the time since the last one, up to 2.55 s.
        now = now.addMSecs(static_cast<unsigned char>(input[at]) * 10);
        monotonicMs += static_cast<unsigned char>(input[at]) * 10;
        const QByteArray text = input.mid(at + 1, 11);
        if (static_cast<unsigned char>(input[at]) % 7 == 0) {
            check(detector.miss({now, monotonicMs}, 1, MissOutcome{true, true}));
        } else if (const std::optional<SequencerStatus> status = DecodeStatusReport(text)) {
            check(detector.report({now, monotonicMs}, 1, *status, FirstBadDigitInUse(*status),
                                  text[9] == 'A'));
        } else {
            check(detector.notAReport({now, monotonicMs}, text));
        }
    }
    check(detector.ended({now, monotonicMs}, 1));
    CONTRACT(!tx, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes input(data, size);
    parseLines(input.bytes());
    playToTheDetector(input.bytes());
    return 0;
}
