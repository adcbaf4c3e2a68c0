// SPDX-License-Identifier: GPL-3.0-or-later
// Measures what the monitor's sounds cost: the monitor polls the emulator, which reports
// an output in fault in every report, with the sequence tones on, so the alarm is asked for
// ten times a second. Each case runs the monitor for the same span and prints its CPU time
// after start-up and its peak memory:
//   - tones off (the poll alone, for comparison);
//   - no sound device (no card, no sound server), a small Alm.wav;
//   - a sound device (a private PulseAudio server with a null sink), a small Alm.wav;
//   - a sound device and a 60 MB Alm.wav;
//   - no sound device and a 60 MB Alm.wav.
// Figures only: nothing here passes or fails.
//
//   sound_cpu_bench [--seconds N] [--monitor PATH]
// The monitor runs on Qt's offscreen platform: the figures are about sound, not drawing.

#include "emulator.h"
#include "process_figures.h"
#include "sound_server.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Armed RX, OUT-1 in fault, the others open, no long tone.
const QByteArray kFaultReport("M182222200\n");
constexpr qint64 kBigAlarmBytes = 60'000'000;

// A 16-bit stereo 44.1 kHz wav of about `bytes` bytes: a 880 Hz tone.
bool writeAlarm(const QString &path, qint64 bytes)
{
    constexpr int rate = 44100;
    const qint64 frames = std::max<qint64>(1, (bytes - 44) / 4);
    QByteArray head;
    QDataStream out(&head, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + frames * 4);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * 4)
        << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    QByteArray block;
    QDataStream tone(&block, QIODevice::WriteOnly);
    tone.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < rate; ++i) {
        const auto v = qint16(std::lround(8000 * std::sin(2 * M_PI * 880 * i / rate)));
        tone << v << v;
    }
    for (qint64 left = frames * 4; left > 0; left -= block.size()) {
        const qint64 n = std::min<qint64>(left, block.size());
        if (file.write(block.constData(), n) != n)
            return false;
    }
    return file.flush();
}

struct Case
{
    const char *name;
    bool tones;
    bool device;
    qint64 alarmBytes;
};

struct Result
{
    double cpuSeconds = -1;
    double peakMiB = 0;
    QString error;
};

// A private sound server with a null sink, as a desktop's would be.
class SoundServer
{
public:
    bool start(const QString &folder)
    {
        m_socket = folder + QStringLiteral("/native");
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        startPrivateSoundServer(m_process, folder, m_socket);
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (QFile::exists(m_socket))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~SoundServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    QString socket() const { return m_socket; }

private:
    QProcess m_process;
    QString m_socket;
};

Result runCase(const Case &c, const QString &monitor, int seconds)
{
    Result result;
    QTemporaryDir station;
    SequencerEmulator box;
    if (!station.isValid() || !box.start(station.filePath(QStringLiteral("COM1")))) {
        result.error = QStringLiteral("cannot start the emulator: ") + box.errorString();
        return result;
    }
    box.setStatusReport(kFaultReport);
    QFile options(station.filePath(QStringLiteral("Dulcavel.cfg")));
    if (!options.open(QIODevice::WriteOnly) ||
        options.write(QByteArray("100\r\n100\r\n1\r\nBench\r\n") + (c.tones ? "True" : "False") +
                      "\r\nFalse\r\n0\r\n") < 0) {
        result.error = QStringLiteral("cannot write the options file");
        return result;
    }
    options.close();
    if (!writeAlarm(station.filePath(QStringLiteral("Alm.wav")), c.alarmBytes)) {
        result.error = QStringLiteral("cannot write Alm.wav");
        return result;
    }

    // Every sound client here talks to this case's server or to none, and never starts one.
    const QString sound = station.filePath(QStringLiteral("sound"));
    QDir().mkpath(sound);
    QFile client(sound + QStringLiteral("/client.conf"));
    if (!client.open(QIODevice::WriteOnly) || client.write("autospawn = no\n") < 0) {
        result.error = QStringLiteral("cannot write the sound client's setup");
        return result;
    }
    client.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), client.fileName());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), sound + QStringLiteral("/client-runtime"));
    std::unique_ptr<SoundServer> server;
    if (c.device) {
        server = std::make_unique<SoundServer>();
        if (!server->start(sound)) {
            result.error = QStringLiteral("cannot start pulseaudio");
            return result;
        }
        QFile alsa(sound + QStringLiteral("/asound.conf"));
        if (!alsa.open(QIODevice::WriteOnly) ||
            alsa.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n") < 0) {
            result.error = QStringLiteral("cannot write the ALSA setup");
            return result;
        }
        alsa.close();
        env.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsa.fileName());
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + server->socket());
    } else {
        // The machine's own ALSA setup, with no card and no server behind it.
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + sound + QStringLiteral("/nobody"));
    }

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(station.path());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(monitor, {});
    if (!process.waitForStarted(5000)) {
        result.error = QStringLiteral("cannot start ") + monitor;
        return result;
    }
    const int settleMs = std::min(5000, seconds * 1000 / 4);
    double atSettle = 0;
    QTimer::singleShot(settleMs, [&] { atSettle = cpuSecondsOf(process.processId()); });
    QEventLoop loop;
    QTimer::singleShot(settleMs + seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    if (process.state() != QProcess::Running) {
        result.error = QStringLiteral("ended early with status %1").arg(process.exitCode());
    } else {
        result.cpuSeconds = cpuSecondsOf(process.processId()) - atSettle;
        result.peakMiB = peakMiBOf(process.processId());
    }
    box.setFaults({.silent = true});
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    box.stop();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 20;
    QString monitor = QStringLiteral(ZENTROVA_MONITOR_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--monitor") && i + 1 < args.size())
            monitor = args[++i];
        else {
            std::fprintf(stderr, "usage: sound_cpu_bench [--seconds N] [--monitor PATH]\n");
            return 2;
        }
    }
    if (seconds <= 0)
        seconds = 20;

    const Case cases[] = {
        {"tones off, no sound device", false, false, 48'000},
        {"tones on, no sound device", true, false, 48'000},
        {"tones on, sound device", true, true, 48'000},
        {"tones on, sound device, 60 MB Alm.wav", true, true, kBigAlarmBytes},
        {"tones on, no sound device, 60 MB Alm.wav", true, false, kBigAlarmBytes},
    };
    std::printf("%s\na fault in every report, %d s a case after start-up\n\n", qPrintable(monitor),
                seconds);
    std::printf("%-44s %14s %12s %12s\n", "", "CPU time (s)", "of a core", "peak (MiB)");
    std::fflush(stdout);
    for (const Case &c : cases) {
        const Result r = runCase(c, monitor, seconds);
        if (!r.error.isEmpty()) {
            std::printf("%-44s %s\n", c.name, qPrintable(r.error));
        } else {
            std::printf("%-44s %14.2f %11.1f%% %12.1f\n", c.name, r.cpuSeconds,
                        100.0 * r.cpuSeconds / seconds, r.peakMiB);
        }
        std::fflush(stdout);
    }
    return 0;
}
