// SPDX-License-Identifier: GPL-3.0-or-later
// What publishing the station costs the monitor: the same monitor run side by side, each
// against its own emulator, without publication and with it to a broker that is up, the
// same broker 300 ms away each way (slow), one that refuses the connection (down), one that never
// answers (a full listening queue on 127.0.0.1, as a blackholed address looks), and one restarted
// half-way. The boxes go through TX, a feedback fault and back every few seconds, so statuses and
// events are published all along. Prints CPU time, peak memory, the gaps between poll commands and
// the ticks lost for each, and how many statuses and events the broker passed on; then how
// long a window on the remote station (Dulcavel --remote, made here) takes to show each
// change of the box the monitor with the broker up polls. Figures only: nothing here passes
// or fails.
//
//   mqtt_publication_bench [--seconds N] [--monitor PATH]
// Run it under a display (see run_mqtt_publication.sh for Xvfb).

#include "Main_Form_LEDs.h"
#include "colours.h"
#include "emulator.h"
#include "loopback_door.h"
#include "monitor_program.h"
#include "mqtt_broker.h"
#include "poll_figures.h"
#include "process_figures.h"
#include "remote_watch.h"
#include "shape.h"
#include "status_display.h"
#include "test_station.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// What the boxes report in turn, a step every two seconds: armed RX, TX, a fault in TX,
// back to RX.
const std::array<QByteArray, 4> kReports{"M122222200\n", "M344444400\n", "M344844400\n",
                                         "M122222200\n"};
// What the remote window's status lamp and OUT-4 show for each of them.
const std::array<std::pair<LampColour, LampColour>, 4> kLooks{{
    {LampColour::Green, LampColour::Green},
    {LampColour::Amber, LampColour::Amber},
    {LampColour::Amber, LampColour::Red},
    {LampColour::Green, LampColour::Green},
}};

enum class Broker
{
    None,
    Up,
    Slow,
    Down,
    Unanswered,
    Restarted,
};

struct Run : PollFigures
{
    QString name;
    Broker broker = Broker::None;
    QTemporaryDir station;
    SequencerEmulator box;
    QElapsedTimer clock;
    QProcess process;
    QString topic;

    double cpuSeconds = 0;
    double peakMiB = 0;
    QString error;
};

void analyse(Run &run)
{
    static_cast<PollFigures &>(run) = PollFiguresOf(run.box.trace());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 60;
    QString monitor = QStringLiteral(ZENTROVA_MONITOR_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (args[i] == QLatin1String("--monitor") && i + 1 < args.size()) {
            monitor = args[++i];
        } else {
            std::fprintf(stderr, "usage: mqtt_publication_bench [--seconds N] [--monitor PATH]\n");
            return 2;
        }
    }
    if (seconds < 10)
        seconds = 10;

    TestBroker broker;
    TestBroker restarted;
    if (!broker.start() || !restarted.start()) {
        std::fprintf(stderr, "cannot start mosquitto: %s%s\n", qPrintable(broker.error()),
                     qPrintable(restarted.error()));
        return 1;
    }
    // Never opened: a connection to it stays in progress until the monitor gives it up.
    const LoopbackDoor unanswered(broker.port(), LoopbackDoor::Start::Shut);
    const LoopbackDoor slow(broker.port(), LoopbackDoor::Start::Open, std::chrono::milliseconds(300));
    TestBroker gone;
    if (!gone.start()) {
        std::fprintf(stderr, "cannot start mosquitto: %s\n", qPrintable(gone.error()));
        return 1;
    }
    gone.stop(); // its port now refuses

    const std::array<std::pair<const char *, Broker>, 6> kinds{{
        {"off", Broker::None},
        {"broker up", Broker::Up},
        {"slow", Broker::Slow},
        {"broker down", Broker::Down},
        {"no answer", Broker::Unanswered},
        {"restarted", Broker::Restarted},
    }};
    std::vector<std::unique_ptr<Run>> runs;
    for (const auto &[name, kind] : kinds) {
        auto run = std::make_unique<Run>();
        run->name = QString::fromLatin1(name);
        run->broker = kind;
        run->topic = QStringLiteral("bench/%1").arg(runs.size());
        if (!run->station.isValid() ||
            !run->box.start(run->station.filePath(QStringLiteral("COM1")))) {
            std::fprintf(stderr, "cannot start the emulator: %s\n",
                         qPrintable(run->box.errorString()));
            return 1;
        }
        run->box.setStatusReport(kReports[0]);
        // Each its own client id: one broker takes one connection per id.
        QByteArray ini = "[MQTT]\nTopic=" + run->topic.toUtf8() + "\nClientId=bench-" +
                         QByteArray::number(qsizetype(runs.size())) + "\n";
        QStringList arguments;
        switch (kind) {
        case Broker::None:
            break;
        case Broker::Up:
            arguments << QStringLiteral("--mqtt") << broker.url();
            break;
        case Broker::Slow:
            arguments << QStringLiteral("--mqtt")
                      << QStringLiteral("mqtt://127.0.0.1:%1").arg(slow.port());
            break;
        case Broker::Down:
            arguments << QStringLiteral("--mqtt") << gone.url();
            break;
        case Broker::Unanswered:
            arguments << QStringLiteral("--mqtt")
                      << QStringLiteral("mqtt://127.0.0.1:%1").arg(unanswered.port());
            break;
        case Broker::Restarted:
            arguments << QStringLiteral("--mqtt") << restarted.url();
            break;
        }
        QFile file(run->station.filePath(QStringLiteral("Dulcavel.ini")));
        if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
            return 1;
        file.close();
        run->clock.start();
        run->box.clearTrace();
        run->process.setWorkingDirectory(run->station.path());
        run->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run->process.setStandardOutputFile(QProcess::nullDevice());
        run->process.start(monitor, arguments);
        runs.push_back(std::move(run));
    }
    for (auto &run : runs) {
        if (!run->process.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(monitor),
                         qPrintable(run->process.errorString()));
            return 1;
        }
    }
    MqttObserver observer;
    if (!observer.start(broker.port(), QStringLiteral("bench/#")))
        return 1;

    // The window on the station published to the broker that is up, in a folder of its own.
    QTemporaryDir elsewhere;
    QString error;
    const std::optional<RemoteAddress> address =
        ParseRemoteUrl(broker.url() + QStringLiteral("/") + runs[1]->topic, error);
    if (!address || !elsewhere.isValid()) {
        std::fprintf(stderr, "no remote window: %s\n", qPrintable(error));
        return 1;
    }
    RecordingMessageBoxes boxes;
    RemoteWatch watch(*address, MqttSettings());
    RunSetup setup;
    setup.remote = &watch;
    MonitorProgram remote(&watch.line(), nullptr, Station(elsewhere.path()), {}, setup);
    const TMain_Form &window = remote.window();

    std::printf("polling for %d s, %zu monitors and a remote window at once...\n", seconds,
                runs.size());
    std::fflush(stdout);
    std::size_t step = 0;
    QElapsedTimer sinceStep;
    bool awaited = false;
    std::vector<qint64> mirrorMs;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        step = (step + 1) % kReports.size();
        for (auto &run : runs)
            run->box.setStatusReport(kReports[step]);
        sinceStep.start();
        awaited = true;
    });
    steps.start(2000);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const auto [statusLamp, out4] = kLooks[step];
        if (awaited && window.PTT_LED->brushColor() == toQColor(LampRgb(statusLamp)) &&
            window.outputLamps()[3]->brushColor() == toQColor(LampRgb(out4))) {
            mirrorMs.push_back(sinceStep.elapsed());
            awaited = false;
        }
    });
    look.start(2);
    QTimer::singleShot(seconds * 1000 / 3, [&] { restarted.stop(); });
    QTimer::singleShot(seconds * 1000 / 2, [&] { restarted.restart(); });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();

    for (auto &run : runs) {
        if (run->process.state() != QProcess::Running) {
            run->error = QStringLiteral("ended early with status %1").arg(run->process.exitCode());
        } else {
            run->cpuSeconds = cpuSecondsOf(run->process.processId());
            run->peakMiB = peakMiBOf(run->process.processId());
        }
        run->box.setFaults({.silent = true});
        analyse(*run);
    }
    for (auto &run : runs) {
        run->process.terminate();
        if (!run->process.waitForFinished(5000)) {
            run->process.kill();
            run->process.waitForFinished(2000);
        }
        run->box.stop();
    }

    const Run &off = *runs.front();
    std::printf("\n%-12s %9s %7s %9s %8s %8s %6s %6s %9s %7s\n", "", "CPU (s)", "x off", "peak MiB",
                "p99 ms", "max ms", "lost", "polls", "statuses", "events");
    for (const auto &run : runs) {
        const QString topic = run->topic;
        const bool seen = run->broker == Broker::Up || run->broker == Broker::Slow;
        const qsizetype statuses =
            seen ? observer.messagesOn(topic + QStringLiteral("/status")).size() : 0;
        const qsizetype events =
            seen ? observer.messagesOn(topic + QStringLiteral("/event")).size() : 0;
        std::printf("%-12s %9.2f %7.2f %9.1f %8.0f %8.0f %6lld %6lld %9lld %7lld\n",
                    qPrintable(run->name), run->cpuSeconds,
                    off.cpuSeconds > 0 ? run->cpuSeconds / off.cpuSeconds : 0.0, run->peakMiB,
                    run->gapP99, run->gapMax, static_cast<long long>(run->lostTicks),
                    static_cast<long long>(run->polls), static_cast<long long>(statuses),
                    static_cast<long long>(events));
        if (!run->error.isEmpty())
            std::printf("  %s: %s\n", qPrintable(run->name), qPrintable(run->error));
    }
    std::printf("\n(statuses and events: what a subscriber to the broker that is up, reached "
                "straight or slowly, received)\n");
    std::printf("target: no tick lost and the p99 gap of \"off\" whatever the broker does\n");
    std::sort(mirrorMs.begin(), mirrorMs.end());
    std::printf("\nremote window showing the box's change (ms): %zu changes, median %.0f, p99 "
                "%.0f, max %.0f\n",
                mirrorMs.size(), percentile(mirrorMs, 0.5), percentile(mirrorMs, 0.99),
                mirrorMs.empty() ? 0.0 : double(mirrorMs.back()));
    std::printf("target: within 500 ms\n");
    std::fflush(stdout);
    return 0;
}
