// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the monitor polling the emulator, side by side with a minimal Qt window doing the
// same 100 ms poll: both run at once, each against its own emulator on a pseudo-terminal,
// for the same span. Prints CPU time, peak memory, start-up to first poll and the gaps
// between poll commands for each, and the ratios. Figures only: nothing here passes or fails.
//
//   monitor_poll_bench [--seconds N] [--monitor PATH] [--minimal PATH]
// Run it under a display (see run_monitor_poll.sh for Xvfb).

#include "emulator.h"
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
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTickMs = 100;
const QByteArray kPoll("M\r\n");

struct Figures
{
    QString name;
    double cpuSeconds = 0;
    double cpuAtSettle = 0; // CPU time once start-up is over, to show the poll's own cost
    double peakMiB = 0;
    std::optional<qint64> firstPollMs; // from launch
    qint64 polls = 0;
    double gapMedian = 0;
    double gapP99 = 0;
    double gapMax = 0;
    qint64 lostTicks = 0; // ticks that sent nothing: each gap beyond 1.5 ticks
    QString error;
};

struct Run
{
    QString name;
    QString program;
    QTemporaryDir station;
    SequencerEmulator box;
    QElapsedTimer clock; // started with the emulator, so the trace and launch share it
    qint64 launchMs = 0;
    QProcess process;
};

double percentile(std::vector<qint64> sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(p * double(sorted.size() - 1) + 0.5);
    return double(sorted[std::min(index, sorted.size() - 1)]);
}

void analyse(const Run &run, Figures &f)
{
    // The box takes the program's bytes at the wire's pace, often one a trace entry, so a
    // poll is found in the whole stream and timed by the entry that holds its first byte.
    QByteArray stream;
    std::vector<qint64> byteMs;
    for (const SequencerEmulator::TraceEntry &entry : run.box.trace()) {
        if (!entry.fromHost)
            continue;
        stream += entry.bytes;
        byteMs.insert(byteMs.end(), std::size_t(entry.bytes.size()), entry.msecs);
    }
    std::vector<qint64> times;
    for (qsizetype at = stream.indexOf(kPoll); at >= 0; at = stream.indexOf(kPoll, at + kPoll.size()))
        times.push_back(byteMs[std::size_t(at)]);
    f.polls = qint64(times.size());
    if (times.empty())
        return;
    f.firstPollMs = times.front() - run.launchMs;
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const qint64 gap = times[i] - times[i - 1];
        // Two polls in one tick (a link declaration) are not a gap between ticks.
        if (gap == 0)
            continue;
        gaps.push_back(gap);
        if (gap > kTickMs * 3 / 2)
            f.lostTicks += (gap + kTickMs / 2) / kTickMs - 1;
    }
    std::sort(gaps.begin(), gaps.end());
    f.gapMedian = percentile(gaps, 0.5);
    f.gapP99 = percentile(gaps, 0.99);
    f.gapMax = gaps.empty() ? 0 : double(gaps.back());
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    QString monitor = QStringLiteral(ZENTROVA_MONITOR_PROGRAM);
    QString minimal = QStringLiteral(ZENTROVA_MINIMAL_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toInt();
        else if (a == QLatin1String("--monitor") && i + 1 < args.size())
            monitor = args[++i];
        else if (a == QLatin1String("--minimal") && i + 1 < args.size())
            minimal = args[++i];
        else {
            std::fprintf(stderr, "usage: monitor_poll_bench [--seconds N] [--monitor PATH] "
                                 "[--minimal PATH]\n");
            return 2;
        }
    }
    if (seconds <= 0)
        seconds = 60;

    std::array<std::unique_ptr<Run>, 2> runs;
    runs[0] = std::make_unique<Run>();
    runs[0]->name = QStringLiteral("Dulcavel");
    runs[0]->program = monitor;
    runs[1] = std::make_unique<Run>();
    runs[1]->name = QStringLiteral("minimal");
    runs[1]->program = minimal;

    for (auto &run : runs) {
        if (!run->station.isValid() ||
            !run->box.start(run->station.filePath(QStringLiteral("COM1")))) {
            std::fprintf(stderr, "cannot start the emulator for %s: %s\n", qPrintable(run->name),
                         qPrintable(run->box.errorString()));
            return 1;
        }
        run->clock.start();
        run->box.clearTrace();
        run->process.setWorkingDirectory(run->station.path());
        run->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run->process.setStandardOutputFile(QProcess::nullDevice());
        run->launchMs = run->clock.elapsed();
        run->process.start(run->program, {});
    }
    for (auto &run : runs) {
        if (!run->process.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(run->program),
                         qPrintable(run->process.errorString()));
            return 1;
        }
    }

    std::printf("polling for %d s, both programs at once...\n", seconds);
    std::fflush(stdout);
    std::array<Figures, 2> figures;
    const int settleMs = std::min(5000, seconds * 1000 / 4);
    QTimer::singleShot(settleMs, [&] {
        for (std::size_t i = 0; i < runs.size(); ++i)
            figures[i].cpuAtSettle = cpuSecondsOf(runs[i]->process.processId());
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
            f.peakMiB = peakMiBOf(run.process.processId());
        }
        run.box.setFaults({.silent = true});
        analyse(run, f);
    }
    for (auto &run : runs) {
        run->process.terminate();
        if (!run->process.waitForFinished(5000)) {
            run->process.kill();
            run->process.waitForFinished(2000);
        }
        run->box.stop();
    }

    const Figures &m = figures[0];
    const Figures &b = figures[1];
    const auto row = [](const char *label, const QString &x, const QString &y, const QString &r) {
        std::printf("%-32s %12s %12s %8s\n", label, qPrintable(x), qPrintable(y), qPrintable(r));
    };
    const auto num = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
    const auto first = [](const Figures &f) {
        return f.firstPollMs ? QString::number(*f.firstPollMs) : QStringLiteral("none");
    };
    std::printf("\n");
    row("", m.name, b.name, QStringLiteral("ratio"));
    row("CPU time, whole run (s)", num(m.cpuSeconds, 2), num(b.cpuSeconds, 2),
        ratio(m.cpuSeconds, b.cpuSeconds));
    const double mSteady = m.cpuSeconds - m.cpuAtSettle;
    const double bSteady = b.cpuSeconds - b.cpuAtSettle;
    row("CPU time after start-up (s)", num(mSteady, 2), num(bSteady, 2), ratio(mSteady, bSteady));
    row("peak memory (MiB)", num(m.peakMiB, 1), num(b.peakMiB, 1), ratio(m.peakMiB, b.peakMiB));
    row("start-up to first poll (ms)", first(m), first(b),
        m.firstPollMs && b.firstPollMs ? ratio(double(*m.firstPollMs), double(*b.firstPollMs))
                                       : QStringLiteral("-"));
    row("poll commands sent", QString::number(m.polls), QString::number(b.polls), QString());
    row("gap between polls, median (ms)", num(m.gapMedian, 0), num(b.gapMedian, 0), QString());
    row("gap between polls, p99 (ms)", num(m.gapP99, 0), num(b.gapP99, 0), QString());
    row("gap between polls, max (ms)", num(m.gapMax, 0), num(b.gapMax, 0), QString());
    row("ticks lost", QString::number(m.lostTicks), QString::number(b.lostTicks), QString());
    for (const Figures &f : figures) {
        if (!f.error.isEmpty())
            std::printf("%s: %s\n", qPrintable(f.name), qPrintable(f.error));
    }
    std::printf("(start-up is the first %.1f s)\n", settleMs / 1000.0);
    std::printf("\ntarget: CPU time and peak memory within 1.20 x the minimal window, no tick "
                "lost\n");
    std::fflush(stdout);
    return 0;
}
