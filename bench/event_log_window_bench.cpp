// SPDX-License-Identifier: GPL-3.0-or-later
// event_log_window_bench: what the Event Log window costs the poll when the log is that of a
// flapping box. Prints figures; it decides nothing.
//   event_log_window_bench [--seconds N] [--megabytes M]     (defaults 20 and 5)
//
// The monitor's real window and serial component poll the emulator on a pseudo-terminal,
// paced as a real box, whose OUT-3 feedback flaps on every report. The station's log is
// made first: M megabytes of a box that flapped thirty events a second, ending now, so the
// last hour is full of them. The run polls N seconds with the Event Log window closed, then
// N seconds from opening it on that log (today's table and the last hour's timeline), then
// N seconds more with it open, and prints for each the polls the box received against the ten a
// second the poll makes, the longest gap between two and the process's CPU time (the emulator's
// thread included). Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "Event_Log_Form.h"
#include "Main_Form_LEDs.h"
#include "emulator.h"
#include "event_log_file.h"
#include "monitor_event.h"
#include "monitor_program.h"
#include "poll_cycle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The log of a box whose feedback wires flapped, thirty lines a second up to now.
bool writeFlappingLog(const QString &path, qint64 bytes)
{
    QByteArray text = kEventLogHeader;
    QList<QByteArray> lines;
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime utcNow = now.toUTC();
    const QDateTime localNow = utcNow.toOffsetFromUtc(now.offsetFromUtc());
    qint64 size = text.size();
    for (int i = 0; size < bytes; ++i) {
        MonitorEvent event;
        event.when = localNow.addMSecs(-qint64(i) * 33);
        event.output = 1 + (i / 2) % 6;
        event.kind =
            i % 2 == 0 ? MonitorEvent::Kind::FaultCleared : MonitorEvent::Kind::FaultRaised;
        if (i % 97 == 0) {
            event.kind = MonitorEvent::Kind::LinkFail;
            event.port = 1;
        }
        lines << FormatEventLine(event);
        size += lines.back().size();
    }
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        text += *it;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct Phase
{
    qint64 polls = 0;
    qint64 longestGapMs = 0;
    double cpu = 0;
};

// start: what the phase begins with, inside the time measured.
Phase measure(SequencerEmulator &box, int seconds, const std::function<void()> &start = {})
{
    box.clearTrace();
    const double cpuBefore = cpuSeconds();
    if (start)
        QTimer::singleShot(0, start);
    runFor(seconds * 1000);
    Phase phase;
    phase.cpu = cpuSeconds() - cpuBefore;
    // The box takes the program's bytes a character at a time: a poll is found in the whole
    // stream and timed by the entry that holds its first byte.
    QByteArray stream;
    QList<qint64> byteMs;
    for (const SequencerEmulator::TraceEntry &entry : box.trace()) {
        if (!entry.fromHost)
            continue;
        stream += entry.bytes;
        for (qsizetype i = 0; i < entry.bytes.size(); ++i)
            byteMs << entry.msecs;
    }
    std::optional<qint64> last;
    for (qsizetype at = stream.indexOf(kPollCommand); at >= 0;
         at = stream.indexOf(kPollCommand, at + kPollCommand.size())) {
        ++phase.polls;
        if (last)
            phase.longestGapMs = qMax(phase.longestGapMs, byteMs[at] - *last);
        last = byteMs[at];
    }
    return phase;
}

void print(const char *name, const Phase &phase, int seconds)
{
    std::printf("%-26s polls %5lld of %d   longest gap %5lld ms   CPU %5.1f %%\n", name,
                static_cast<long long>(phase.polls), seconds * 10,
                static_cast<long long>(phase.longestGapMs), 100.0 * phase.cpu / seconds);
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20;
    int megabytes = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atoi(argv[i + 1]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QTemporaryDir station;
    if (!station.isValid() || !QDir::setCurrent(station.path())) {
        std::fprintf(stderr, "event_log_window_bench: no station folder\n");
        return 1;
    }
    if (!writeFlappingLog(QDir(station.path()).filePath(kEventLogFileName),
                          qint64(megabytes) * 1024 * 1024)) {
        std::fprintf(stderr, "event_log_window_bench: the log cannot be written\n");
        return 1;
    }
    SequencerEmulator box;
    box.setPaced(true);
    if (!box.start(QDir(station.path()).filePath(QStringLiteral("COM1")))) {
        std::fprintf(stderr, "event_log_window_bench: %s\n", qPrintable(box.errorString()));
        return 1;
    }
    // A loose wire: OUT-3 in fault on every other report.
    bool fault = false;
    QTimer flap;
    flap.setInterval(100);
    QObject::connect(&flap, &QTimer::timeout, [&] {
        fault = !fault;
        box.setStatusReport(fault ? QByteArrayLiteral("M122822200\n")
                                  : QByteArrayLiteral("M122422200\n"));
    });
    flap.start();

    MonitorProgram program;
    TMain_Form &form = program.window();
    runFor(1000); // past start-up
    std::printf("log %d MB of a flapping box, %d s each\n", megabytes, seconds);
    print("window closed", measure(box, seconds), seconds);

    // Opening the window and reading the log count in the phase, as they would on a station.
    QElapsedTimer shown;
    qint64 shownMs = -1;
    const Phase open = measure(box, seconds, [&] {
        shown.start();
        form.EventLog1Click();
        QObject::connect(form.eventLogWindow(), &TEvent_Log_Form::dayShown,
                         [&] { shownMs = shown.elapsed(); });
    });
    print("log window opened", open, seconds);
    print("log window open, read", measure(box, seconds), seconds);
    std::printf("the day's %lld events shown %lld ms after the click; timeline holds %lld\n",
                static_cast<long long>(form.eventLogWindow()->tableEvents().size()),
                static_cast<long long>(shownMs),
                static_cast<long long>(form.eventLogWindow()->timelineEvents().size()));
    return 0;
}
