// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the monitor polling the emulator, with its window and headless, side by side with
// a minimal Qt window doing the same 100 ms poll: all run at once, each against its own
// emulator on a pseudo-terminal, for the same span. Prints CPU time (clock ticks and the
// scheduler's count), peak memory, threads, start-up to first poll and the gaps between
// poll commands for each, and the ratios to the minimal window. It measures two spans, each
// with programs started afresh: an idle machine, then every CPU kept busy, so the ticks
// compete for a CPU as on a loaded station (--idle or --busy measures one of them). Figures
// only: nothing here passes or fails.
//
//   monitor_poll_bench [--seconds N] [--idle | --busy] [--monitor PATH] [--minimal PATH]
// Run it under a display (see run_monitor_poll.sh for Xvfb).

#include "emulator.h"
#include "poll_figures.h"
#include "process_figures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {


struct Figures : PollFigures
{
    QString name;
    double cpuSeconds = 0;
    double cpuAtSettle = 0; // CPU time once start-up is over, to show the poll's own cost
    double schedSeconds = 0;
    double schedAtSettle = 0;
    double peakMiB = 0;
    int threads = 0;
    QString error;
};

struct Run
{
    QString name;
    QString program;
    QStringList arguments;
    QTemporaryDir station;
    SequencerEmulator box;
    QElapsedTimer clock; // started with the emulator, so the trace and launch share it
    qint64 launchMs = 0;
    QProcess process;
};

void analyse(const Run &run, Figures &f)
{
    static_cast<PollFigures &>(f) = PollFiguresOf(run.box.trace());
    // From launch.
    if (f.firstPollMs)
        *f.firstPollMs -= run.launchMs;
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}

// Starts the three programs, lets them poll for `seconds` and prints their figures; false
// when one cannot be started.
bool measure(int seconds, bool busy, const QString &monitor, const QString &minimal)
{
    // The yardstick last: every ratio is to it.
    std::vector<std::unique_ptr<Run>> runs;
    for (const auto &[name, program, arguments] :
         {std::tuple{QStringLiteral("Dulcavel"), monitor, QStringList()},
          std::tuple{QStringLiteral("headless"), monitor,
                     QStringList{QStringLiteral("--headless"), QStringLiteral("--no-sound")}},
          std::tuple{QStringLiteral("minimal"), minimal, QStringList()}}) {
        auto run = std::make_unique<Run>();
        run->name = name;
        run->program = program;
        run->arguments = arguments;
        runs.push_back(std::move(run));
    }

    std::atomic<bool> spinning{busy};
    std::vector<std::thread> spinners;
    // Stopped on every way out, a failed start included.
    const auto stopSpinning = [&] {
        spinning = false;
        for (std::thread &spinner : spinners)
            spinner.join();
        spinners.clear();
    };
    const std::unique_ptr<void, std::function<void(void *)>> spinnersStop(
        &spinning, [&](void *) { stopSpinning(); });
    if (busy) {
        const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cpus; ++i)
            spinners.emplace_back([&spinning] {
                volatile unsigned long n = 0;
                while (spinning.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }

    for (auto &run : runs) {
        if (!run->station.isValid() ||
            !run->box.start(run->station.filePath(QStringLiteral("COM1")))) {
            std::fprintf(stderr, "cannot start the emulator for %s: %s\n", qPrintable(run->name),
                         qPrintable(run->box.errorString()));
            return false;
        }
        run->clock.start();
        run->box.clearTrace();
        run->process.setWorkingDirectory(run->station.path());
        run->process.setStandardOutputFile(QProcess::nullDevice());
        run->process.setStandardErrorFile(QProcess::nullDevice());
        run->launchMs = run->clock.elapsed();
        run->process.start(run->program, run->arguments);
    }
    for (auto &run : runs) {
        if (!run->process.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(run->program),
                         qPrintable(run->process.errorString()));
            return false;
        }
    }

    std::printf("polling for %d s, all programs at once%s...\n", seconds,
                busy ? ", every CPU busy" : "");
    std::fflush(stdout);
    std::vector<Figures> figures(runs.size());
    const int settleMs = std::min(5000, seconds * 1000 / 4);
    QTimer::singleShot(settleMs, [&] {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            figures[i].cpuAtSettle = cpuSecondsOf(runs[i]->process.processId());
            figures[i].schedAtSettle = schedSecondsOf(runs[i]->process.processId());
        }
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();

    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run &run = *runs[i];
        Figures &f = figures[i];
        f.name = run.name;
        if (run.process.state() != QProcess::Running) {
            f.error = QStringLiteral("ended early with status %1").arg(run.process.exitCode());
        } else {
            f.cpuSeconds = cpuSecondsOf(run.process.processId());
            f.schedSeconds = schedSecondsOf(run.process.processId());
            f.peakMiB = peakMiBOf(run.process.processId());
            f.threads = threadsOf(run.process.processId());
        }
        run.box.setFaults({.silent = true});
        analyse(run, f);
    }
    stopSpinning();
    for (auto &run : runs) {
        run->process.terminate();
        if (!run->process.waitForFinished(5000)) {
            run->process.kill();
            run->process.waitForFinished(2000);
        }
        run->box.stop();
    }

    const Figures &b = figures.back();
    const auto num = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
    const auto first = [](const Figures &f) {
        return f.firstPollMs ? QString::number(*f.firstPollMs) : QStringLiteral("none");
    };
    // label, then for each program its figure and, but for the yardstick, the ratio to it.
    const auto row = [&](const char *label, const auto &figure, const auto &value, bool withRatio) {
        std::printf("%-32s", label);
        for (const Figures &f : figures) {
            std::printf(" %10s", qPrintable(figure(f)));
            if (&f != &b)
                std::printf(" %6s", withRatio ? qPrintable(ratio(value(f), value(b))) : "");
        }
        std::printf("\n");
    };
    std::printf("\n%-32s", "");
    for (const Figures &f : figures)
        std::printf(" %10s%s", qPrintable(f.name), &f != &b ? "  ratio" : "");
    std::printf("\n");
    const auto steadyCpu = [](const Figures &f) { return f.cpuSeconds - f.cpuAtSettle; };
    const auto steadySched = [](const Figures &f) { return f.schedSeconds - f.schedAtSettle; };
    row(
        "CPU time, whole run (s, stat)", [&](const Figures &f) { return num(f.cpuSeconds, 2); },
        [](const Figures &f) { return f.cpuSeconds; }, true);
    row(
        "CPU after start-up (s, stat)", [&](const Figures &f) { return num(steadyCpu(f), 2); },
        steadyCpu, true);
    row(
        "CPU, whole run (s, schedstat)", [&](const Figures &f) { return num(f.schedSeconds, 3); },
        [](const Figures &f) { return f.schedSeconds; }, true);
    row(
        "CPU after start-up (schedstat)", [&](const Figures &f) { return num(steadySched(f), 3); },
        steadySched, true);
    row(
        "peak memory (MiB)", [&](const Figures &f) { return num(f.peakMiB, 1); },
        [](const Figures &f) { return f.peakMiB; }, true);
    row(
        "threads at the end", [](const Figures &f) { return QString::number(f.threads); },
        [](const Figures &f) { return double(f.threads); }, false);
    row(
        "start-up to first poll (ms)", first,
        [](const Figures &f) { return f.firstPollMs ? double(*f.firstPollMs) : 0.0; }, true);
    row(
        "poll commands sent", [](const Figures &f) { return QString::number(f.polls); },
        [](const Figures &f) { return double(f.polls); }, false);
    row(
        "gap between polls, median (ms)", [&](const Figures &f) { return num(f.gapMedian, 0); },
        [](const Figures &f) { return f.gapMedian; }, false);
    row(
        "gap between polls, p99 (ms)", [&](const Figures &f) { return num(f.gapP99, 0); },
        [](const Figures &f) { return f.gapP99; }, true);
    row(
        "gap between polls, max (ms)", [&](const Figures &f) { return num(f.gapMax, 0); },
        [](const Figures &f) { return f.gapMax; }, false);
    row(
        "ticks lost", [](const Figures &f) { return QString::number(f.lostTicks); },
        [](const Figures &f) { return double(f.lostTicks); }, false);
    for (const Figures &f : figures) {
        if (!f.error.isEmpty())
            std::printf("%s: %s\n", qPrintable(f.name), qPrintable(f.error));
    }
    std::printf("(start-up is the first %.1f s)\n", settleMs / 1000.0);
    std::printf("\ngoals, to the minimal window: CPU <= 1.05 x, peak memory <= 1.10 x, start-up "
                "<= 1.1 x, no tick lost, p99 gap <= 1.05 x with every CPU busy\n");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    std::vector<bool> spans{false, true};
    QString monitor = QStringLiteral(ZENTROVA_MONITOR_PROGRAM);
    QString minimal = QStringLiteral(ZENTROVA_MINIMAL_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toInt();
        else if (a == QLatin1String("--idle"))
            spans = {false};
        else if (a == QLatin1String("--busy"))
            spans = {true};
        else if (a == QLatin1String("--monitor") && i + 1 < args.size())
            monitor = args[++i];
        else if (a == QLatin1String("--minimal") && i + 1 < args.size())
            minimal = args[++i];
        else {
            std::fprintf(stderr, "usage: monitor_poll_bench [--seconds N] [--idle | --busy] "
                                 "[--monitor PATH] [--minimal PATH]\n");
            return 2;
        }
    }
    if (seconds <= 0)
        seconds = 60;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0)
            std::printf("\n");
        if (!measure(seconds, spans[i], monitor, minimal))
            return 1;
    }
    return 0;
}
