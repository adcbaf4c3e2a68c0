// SPDX-License-Identifier: GPL-3.0-or-later
// The whole poll tick of the monitor with its real window, fed whatever the line might hold. The
// input is a run of ticks: a length byte (its top bit: the user dismisses the error box
// first), then that many bytes waiting on the line for the tick. The promises: a tick never
// fails and never reads outside what it took; it sends at most two poll commands; the miss
// count stays under ten; a good report puts the link up at once and asks for the next; the
// only box a tick ever raises is the bad-digit box, one at a time, with its text; and a
// report with a bad digit in use raises it, naming the character a plain reading of the
// report's rule (below, written apart from the monitor's decoder) finds first.

#include "Main_Form_LEDs.h"
#include "contract.h"
#include "message_boxes.h"
#include "monitor_program.h"
#include "poll_cycle.h"
#include "scripted_port.h"
#include "status_report.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// Boxes as the real ones behave, counted: a no-wait box stays up until dismissed and
// refuses a second; any other kind during a tick is a box the poll must never show.
class CountingBoxes final : public MessageBoxes
{
public:
    bool up = false;
    int noWaitShown = 0;
    int otherBoxes = 0;
    QString lastText;
    QString lastTitle;

    WarningAnswer warningAbortRetry(const QString &, const QString &) override
    {
        ++otherBoxes;
        return WarningAnswer::Abort;
    }
    void stopWait(const QString &, const QString &) override { ++otherBoxes; }
    bool stopNoWait(const QString &title, const QString &text) override
    {
        if (up)
            return false;
        up = true;
        ++noWaitShown;
        lastText = text;
        lastTitle = title;
        return true;
    }
    void information(const QString &, const QString &) override { ++otherBoxes; }
    SaveFailedAnswer saveFailed(const QString &, const QString &) override
    {
        ++otherBoxes;
        return SaveFailedAnswer::Stay;
    }
};

// One window for the whole run, as the monitor has one for its whole life: each input goes
// on from the state the last one left. All live until the process ends (libFuzzer leaves
// through exit()).
QApplication *g_app = nullptr;
CountingBoxes *g_boxes = nullptr;
ScriptedPort *g_port = nullptr;
MonitorProgram *g_program = nullptr;

// The report's rule, read plainly: "M", a state digit, six output digits, a tone digit, any
// character, a line feed; digits are hexadecimal in either case.
bool isReport(const QByteArray &text)
{
    return text.size() == 11 && text.at(0) == 'M' && text.at(10) == '\n';
}

bool isDigit(char c)
{
    return std::string_view("0123456789ABCDEFabcdef").find(c) != std::string_view::npos;
}

// The first bad character the poll meets: the state digit; the tone digit, only while the
// state says armed (bit 0 set); then OUT-1 to OUT-6.
std::optional<char> expectedBadCharacter(const QByteArray &text)
{
    const char state = text.at(1);
    if (!isDigit(state))
        return state;
    const bool armed = std::string_view("13579BDFbdf").find(state) != std::string_view::npos;
    if (armed && !isDigit(text.at(8)))
        return text.at(8);
    for (qsizetype i = 2; i <= 7; ++i)
        if (!isDigit(text.at(i)))
            return text.at(i);
    return std::nullopt;
}

QString expectedBoxText(char bad)
{
    return QStringLiteral("'$") + QChar(static_cast<uchar>(bad)) +
           QStringLiteral("' is not a valid integer value.");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QApplication(*argc, *argv);
    g_boxes = new CountingBoxes;
    setMessageBoxes(g_boxes);
    // The line as the fuzzer lays it out: exactly the bytes given wait for the tick. It
    // lives for the whole run, so it keeps no log.
    g_port = new ScriptedPort;
    g_port->logging = false;
    // Start-up takes its options from an empty station folder, so it takes the defaults and
    // shows no box. The timer is stopped: the fuzzer ticks.
    static QTemporaryDir station;
    g_program = new MonitorProgram(g_port, nullptr, Station(station.path()));
    g_program->core().Timer1.stop();
    if (g_boxes->otherBoxes != 0 || !g_port->Opened()) {
        std::fprintf(stderr, "fuzz_poll_tick: the window did not start cleanly\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes exact(data, size);
    const QByteArray &input = exact.bytes();

    ScriptedPort &port = *g_port;
    const TMain_Form &form = g_program->window();
    StationCore &core = g_program->core();
    g_boxes->otherBoxes = 0;

    std::size_t at = 0;
    while (at < size) {
        const unsigned header = data[at++];
        if (header & 0x80)
            g_boxes->up = false;
        const std::size_t length = std::min<std::size_t>(header & 0x7F, size - at);
        port.waiting = QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(length));
        at += length;

        const QByteArray text = port.waiting;
        const int pollsBefore = port.polls;
        const int shownBefore = g_boxes->noWaitShown;
        const bool boxWasUp = g_boxes->up;
        core.Timer1_Process();
        const int polls = port.polls - pollsBefore;

        CONTRACT(polls <= 2, input);
        CONTRACT(port.otherSends == 0, input);
        CONTRACT(g_boxes->otherBoxes == 0, input);
        CONTRACT(core.missCount() >= 0 && core.missCount() < kMissesToFail, input);

        if (text.size() != kStatusReportLength) {
            CONTRACT(polls >= 1, input); // a miss always asks again
            CONTRACT(g_boxes->noWaitShown == shownBefore, input);
        } else if (!isReport(text)) {
            CONTRACT(polls == 0, input); // eleven bytes that are no report: dropped
            CONTRACT(g_boxes->noWaitShown == shownBefore, input);
        } else {
            CONTRACT(core.linkUp() && core.missCount() == 0, input);
            CONTRACT(form.panelText(0) == LinkPanelText(1, true), input);
            if (const std::optional<char> bad = expectedBadCharacter(text)) {
                CONTRACT(polls == 0, input);
                // A box comes unless one is still up; never a second one on top.
                CONTRACT(g_boxes->noWaitShown == shownBefore + (boxWasUp ? 0 : 1), input);
                if (!boxWasUp) {
                    CONTRACT(g_boxes->lastText == expectedBoxText(*bad), input);
                    CONTRACT(g_boxes->lastTitle == kMonitorTitle, input);
                }
            } else {
                CONTRACT(polls == 1, input);
                CONTRACT(g_boxes->noWaitShown == shownBefore, input);
            }
        }
    }
    return 0;
}
