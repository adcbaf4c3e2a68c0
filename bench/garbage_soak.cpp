// SPDX-License-Identifier: GPL-3.0-or-later
// garbage_soak: the monitor polling a box that talks nonsense, for a set time, then sense
// again. Prints figures; it is a benchmark, not a test, and decides nothing by itself.
//   garbage_soak [--seconds N]      (default 180; longer on request)
//
// The monitor's real window, real serial component and real message boxes run on the
// offscreen platform in a child process, against the emulator on a pseudo-terminal. The
// box goes through phases in turn: random bytes, partial reports, floods, silence and bursts
// of bad digits, each followed by valid reports. A "user" dismisses an error box now and
// then, as one would. The parent process watches the child, so a crash is counted rather
// than ending the run.
//
// Figures: crashes (must be 0); memory at the start of the garbage, at the end and at its
// peak, and the growth; the most modal boxes up at once and how many were left up at the
// end (at most one); for each return to valid reports, the ticks from the first valid
// report on the line to the link shown OK with that report's lamps (at most 2), worst and
// mean. Before it returns, the box finishes the answers it still has queued (a box answering
// each poll with more than a tick's worth of bytes falls behind); that time, and the ticks
// from the end of the garbage with it, are printed beside.

#include "Main_Form_LEDs.h"
#include "emulator.h"
#include "monitor_program.h"
#include "poll_cycle.h"
#include "shape.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kGarbagePhaseMs = 6000;
constexpr int kValidPhaseMs = 2000;
constexpr int kDismissEveryMs = 3000;
// What the box reports under the garbage (disarmed, every output open): never one of the
// reports a return to sense uses, so a return can be told from what the garbage left.
const QByteArray kGarbageBaseReport = QByteArrayLiteral("M022222200\n");

qint64 statusFieldKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs the event loop, and with it the monitor's timers, for `ms`.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the box has put nothing on the line for a while (at most 5 s).
void drainLine(SequencerEmulator &box)
{
    QElapsedTimer waited;
    waited.start();
    qsizetype sent = box.sent().size();
    int quietMs = 0;
    while (quietMs < 150 && waited.elapsed() < 5000) {
        runFor(25);
        const qsizetype now = box.sent().size();
        quietMs = now == sent ? quietMs + 25 : 0;
        sent = now;
    }
}

int modalBoxesUp()
{
    int up = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            ++up;
    return up;
}

void dismissBoxes()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            box->done(QMessageBox::Ok);
}

struct Phase
{
    const char *name;
    std::function<void(SequencerEmulator &, QRandomGenerator &)> start;
};

// Back to a box that answers as it should.
void behave(SequencerEmulator &box)
{
    box.setFaults({});
    box.setPaced(true);
    box.setStatusReport(kGarbageBaseReport);
}

QByteArray randomBytes(QRandomGenerator &random, int count)
{
    QByteArray bytes(count, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// A report with one bad character somewhere among its digits.
QByteArray badDigitReport(QRandomGenerator &random)
{
    static const char kBad[] = {'G', 'z', ' ', '$', '\0', '\xFF', '\r', 'M'};
    QByteArray report = kGarbageBaseReport;
    report[1 + random.bounded(8)] = kBad[random.bounded(int(sizeof kBad))];
    return report;
}

const std::vector<Phase> &phases()
{
    static const std::vector<Phase> list = {
        {"random bytes",
         [](SequencerEmulator &box, QRandomGenerator &) { box.setFaults({.garbage = true}); }},
        {"partial reports",
         [](SequencerEmulator &box, QRandomGenerator &random) {
             // Half a report, or a whole one cut in two across the ticks.
             if (random.bounded(2) == 0)
                 box.setStatusReport(kGarbageBaseReport.left(1 + random.bounded(9)));
             else
                 box.setFaults({.splitReplyGapMs = 60 + int(random.bounded(80))});
         }},
        {"floods",
         [](SequencerEmulator &box, QRandomGenerator &random) {
             box.setPaced(false);
             box.setFaults({.extraBytes = randomBytes(random, 16 * 1024)});
         }},
        {"silence",
         [](SequencerEmulator &box, QRandomGenerator &) { box.setFaults({.silent = true}); }},
        {"bad digits",
         [](SequencerEmulator &box, QRandomGenerator &random) {
             box.setStatusReport(badDigitReport(random));
         }},
    };
    return list;
}

// The two valid reports the returns to sense take in turn, so a return shows something no
// garbage could have left on the lamps: armed receiving with every output open, then armed
// transmitting with every output closed.
const QByteArray kReturnReports[2] = {QByteArrayLiteral("M122222200\n"),
                                      QByteArrayLiteral("M344444400\n")};

using LampColours = std::array<QColor, 7>;

LampColours lampColours(const TMain_Form &form)
{
    LampColours colours;
    colours[0] = form.PTT_LED->brushColor();
    const auto lamps = form.outputLamps();
    for (std::size_t i = 0; i < lamps.size(); ++i)
        colours[i + 1] = lamps[i]->brushColor();
    return colours;
}

struct Tick
{
    qint64 msecs;
    bool showsReturn; // link OK in panel 0 and the lamps of the return report
};

// When the box had put `report` whole on the line, first at or after `from`; -1 if never.
qint64 firstWholeReport(const QList<SequencerEmulator::TraceEntry> &trace, const QByteArray &report,
                        qint64 from)
{
    QByteArray sent;
    for (const SequencerEmulator::TraceEntry &entry : trace) {
        if (entry.fromHost || entry.msecs < from)
            continue;
        sent += entry.bytes;
        if (sent.contains(report))
            return entry.msecs;
    }
    return -1;
}

int runChild(int seconds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "garbage_soak";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QTemporaryDir station;
    if (!station.isValid() || !QDir::setCurrent(station.path())) {
        std::fprintf(stderr, "garbage_soak: no station folder\n");
        return 1;
    }
    SequencerEmulator box;
    if (!box.start(QDir(station.path()).filePath(QStringLiteral("COM1")))) {
        std::fprintf(stderr, "garbage_soak: %s\n", qPrintable(box.errorString()));
        return 1;
    }
    QElapsedTimer clock; // started right after the box's, so its trace times and ours agree
    clock.start();

    MonitorProgram program;
    const TMain_Form &form = program.window();
    const QString linkOk = LinkPanelText(1, true);
    LampColours returnColours[2];
    int returnIndex = 0;
    std::vector<Tick> ticks;
    // Connected after the window's own handler, so it sees what each tick did.
    QObject::connect(&program.core().Timer1, &QTimer::timeout, [&] {
        ticks.push_back({clock.elapsed(), form.panelText(0) == linkOk &&
                                              lampColours(form) == returnColours[returnIndex]});
    });

    QRandomGenerator random(QRandomGenerator::global()->generate());
    int maxBoxesUp = 0;
    int boxesShown = 0;
    int boxesUp = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int up = modalBoxesUp();
        maxBoxesUp = std::max(maxBoxesUp, up);
        boxesShown += std::max(0, up - boxesUp);
        boxesUp = up;
    });
    watch.start();
    QTimer user;
    user.setInterval(kDismissEveryMs);
    QObject::connect(&user, &QTimer::timeout, [&] {
        dismissBoxes();
        boxesUp = modalBoxesUp();
    });

    // Bursts of bad digits: a different bad character every half second of that phase.
    QTimer burst;
    burst.setInterval(500);
    QObject::connect(&burst, &QTimer::timeout,
                     [&] { box.setStatusReport(badDigitReport(random)); });

    // The box shares this process and keeps a trace of the line; cleared every second it
    // stays small, so the memory figures are the monitor's.
    QTimer forget;
    forget.setInterval(1000);
    QObject::connect(&forget, &QTimer::timeout, [&] { box.clearTrace(); });

    // A settled link on each return report first: what the lamps show for it.
    for (int i = 0; i < 2; ++i) {
        box.setStatusReport(kReturnReports[i]);
        runFor(1500);
        returnColours[i] = lampColours(form);
    }

    const qint64 rssAtStart = statusFieldKb("VmRSS");
    const qint64 endMs = clock.elapsed() + qint64(seconds) * 1000;
    std::vector<int> recoveryTicks;
    std::vector<int> drainMs;
    std::vector<int> fromGarbageEnd;
    std::vector<int> worstAfter(phases().size(), 0);
    int recoveriesFailed = 0;
    std::size_t phase = 0;
    std::vector<int> phaseCount(phases().size(), 0);
    user.start();
    while (clock.elapsed() < endMs) {
        behave(box);
        phases()[phase].start(box, random);
        ++phaseCount[phase];
        if (phase == phases().size() - 1)
            burst.start();
        forget.start();
        runFor(kGarbagePhaseMs);
        forget.stop();
        burst.stop();

        // The garbage stops. A box that answered every poll with more than a tick's worth of
        // bytes still has answers queued on its line; it finishes them, answering nothing
        // new, before it talks sense again, so the first valid report stands on a line of
        // its own and the count below is the monitor's, not the backlog's.
        const qint64 garbageEnd = clock.elapsed();
        const std::size_t tickAtGarbageEnd = ticks.size();
        box.setFaults({.silent = true});
        box.clearTrace(); // keeps what is looked through below short
        drainLine(box);

        // Sense again: from the first valid report on the line, the ticks until it shows.
        returnIndex = 1 - returnIndex;
        behave(box);
        box.setStatusReport(kReturnReports[returnIndex]);
        const qint64 returnAt = clock.elapsed();
        const std::size_t tickFrom = ticks.size();
        runFor(kValidPhaseMs);
        drainMs.push_back(int(returnAt - garbageEnd));
        for (std::size_t i = tickAtGarbageEnd; i < ticks.size(); ++i)
            if (ticks[i].showsReturn) {
                fromGarbageEnd.push_back(int(i - tickAtGarbageEnd + 1));
                break;
            }
        const qint64 firstValid =
            firstWholeReport(box.trace(), kReturnReports[returnIndex], returnAt);
        int counted = 0;
        bool shown = false;
        for (std::size_t i = tickFrom; i < ticks.size() && firstValid >= 0; ++i) {
            if (ticks[i].msecs < firstValid)
                continue;
            ++counted;
            if (ticks[i].showsReturn) {
                shown = true;
                break;
            }
        }
        if (shown) {
            recoveryTicks.push_back(counted);
            worstAfter[phase] = std::max(worstAfter[phase], counted);
        } else
            ++recoveriesFailed;
        phase = (phase + 1) % phases().size();
    }
    user.stop();
    watch.stop();

    const qint64 rssAtEnd = statusFieldKb("VmRSS");
    const qint64 peak = statusFieldKb("VmHWM");
    std::printf("seconds of garbage and return  %d\n", seconds);
    for (std::size_t i = 0; i < phases().size(); ++i)
        std::printf("phase %-22s %d times, worst return %d ticks\n", phases()[i].name,
                    phaseCount[i], worstAfter[i]);
    std::printf("poll ticks                     %zu\n", ticks.size());
    std::printf("memory at start of garbage     %lld kB\n", (long long)rssAtStart);
    std::printf("memory at end                  %lld kB\n", (long long)rssAtEnd);
    std::printf("memory peak                    %lld kB\n", (long long)peak);
    std::printf("memory growth (end - start)    %lld kB\n", (long long)(rssAtEnd - rssAtStart));
    std::printf("peak growth (peak - start)     %lld kB\n", (long long)(peak - rssAtStart));
    std::printf("error boxes shown              %d\n", boxesShown);
    std::printf("modal boxes up at once, most   %d  (at most 1)\n", maxBoxesUp);
    std::printf("modal boxes left up at end     %d  (at most 1)\n", modalBoxesUp());
    std::printf("returns to valid reports       %zu\n", recoveryTicks.size() + recoveriesFailed);
    std::printf("returns not shown within %d ms %d  (must be 0)\n", kValidPhaseMs,
                recoveriesFailed);
    if (!recoveryTicks.empty()) {
        const int worst = *std::max_element(recoveryTicks.begin(), recoveryTicks.end());
        double sum = 0;
        for (int t : recoveryTicks)
            sum += t;
        std::printf("ticks first valid -> link OK   worst %d, mean %.2f  (at most 2)\n", worst,
                    sum / double(recoveryTicks.size()));
    }
    if (!drainMs.empty())
        std::printf("box finishing its queued answers worst %d ms\n",
                    *std::max_element(drainMs.begin(), drainMs.end()));
    if (!fromGarbageEnd.empty())
        std::printf("ticks end of garbage -> link OK worst %d (queued answers included)\n",
                    *std::max_element(fromGarbageEnd.begin(), fromGarbageEnd.end()));
    std::fflush(stdout);
    dismissBoxes();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 180;
    bool child = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--child") == 0) {
            child = true;
        } else {
            std::fprintf(stderr, "usage: garbage_soak [--seconds N]\n");
            return 2;
        }
    }
    if (child)
        return runChild(seconds);

    // The soak runs in a child, so a crash of the monitor is a figure, not the end.
    QCoreApplication app(argc, argv);
    QProcess soak;
    soak.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    soak.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--child"), QStringLiteral("--seconds"), QString::number(seconds)});
    if (!soak.waitForStarted()) {
        std::fprintf(stderr, "garbage_soak: %s\n", qPrintable(soak.errorString()));
        return 1;
    }
    std::printf("garbage_soak: the monitor against a garbage-talking box for %d s\n", seconds);
    std::fflush(stdout);
    const bool finished = soak.waitForFinished((seconds + 120) * 1000);
    const QByteArray figures = soak.readAllStandardOutput();
    std::fwrite(figures.constData(), 1, size_t(figures.size()), stdout);
    int crashes = 0;
    if (!finished) {
        soak.kill();
        soak.waitForFinished();
        std::printf("the monitor stopped answering (hung)\n");
        crashes = 1;
    } else if (soak.exitStatus() == QProcess::CrashExit || soak.exitCode() != 0) {
        crashes = 1;
    }
    std::printf("crashes                        %d  (must be 0)\n", crashes);
    return 0;
}
