// SPDX-License-Identifier: GPL-3.0-or-later
// The sound player against a real audio path: a private PulseAudio server with a null
// sink on its own socket, ALSA's "default" routed to it, and the sink's monitor recorded
// with parecord; the files in the codings users have, made by sox. Also servers that
// never answer or hang up at once, and whole processes that must exit promptly and print
// nothing.

#include "sound.h"
#include "sound_server.h"
#include "test_files.h"
#include "watched_terminal.h"
#include "wav_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

constexpr int kRate = 22050;

void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

QByteArray fmtChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    QByteArray c("fmt ");
    put32(c, 16);
    put16(c, tag);
    put16(c, channels);
    put32(c, rate);
    put32(c, rate * channels * bits / 8);
    put16(c, quint16(channels * bits / 8));
    put16(c, bits);
    return c;
}

QByteArray chunk(const char *name, const QByteArray &body, quint32 declared = 0)
{
    QByteArray c(name, 4);
    put32(c, declared ? declared : quint32(body.size()));
    c += body;
    if (body.size() % 2 && !declared)
        c += '\0';
    return c;
}

QByteArray riff(const QByteArray &chunks)
{
    QByteArray b("RIFF");
    put32(b, quint32(chunks.size() + 4));
    return b + "WAVE" + chunks;
}

// One stretch of a test sound: a sine at `hz` for `seconds`.
struct Segment
{
    double hz;
    double seconds;
};

// The test sound most cases play: a low start, a long middle and a high end, so the
// recording shows that the start, the middle and the end each came out, once and in order.
const std::vector<Segment> kMarked = {{440, 0.1}, {880, 0.3}, {1320, 0.1}};
// The pitches a recording is sorted into; anything else counts as noise.
const std::vector<double> kPitches = {220, 440, 660, 880, 1320};

// The frames of `segments` at half of full scale, as floats in [-1, 1], every channel alike.
std::vector<float> toneFrames(const std::vector<Segment> &segments, int channels, int rate)
{
    std::vector<float> frames;
    double phase = 0;
    for (const Segment &segment : segments) {
        const int count = int(std::lround(segment.seconds * rate));
        for (int i = 0; i < count; ++i) {
            const float v = float(0.5 * std::sin(phase));
            phase += 2 * M_PI * segment.hz / rate;
            for (int c = 0; c < channels; ++c)
                frames.push_back(v);
        }
    }
    return frames;
}

// The same in a plain PCM wav of our own making; 8-bit samples are unsigned, 16-bit signed.
QByteArray toneWav(const std::vector<Segment> &segments, int bits = 16, int channels = 1,
                   int rate = kRate)
{
    QByteArray samples;
    for (const float v : toneFrames(segments, channels, rate)) {
        if (bits == 8)
            samples += char(quint8(128 + std::lround(v * 127)));
        else
            put16(samples, quint16(qint16(std::lround(v * 32767))));
    }
    return riff(fmtChunk(1, quint16(channels), quint32(rate), quint16(bits)) +
                chunk("data", samples));
}

QByteArray toneWav(double hz, double seconds, int bits = 16, int channels = 1, int rate = kRate)
{
    return toneWav({{hz, seconds}}, bits, channels, rate);
}

// Has sox, a coder of its own, write `segments` at `rate` into `path` in the coding its
// options `coding` name. True when the file was made.
bool soxWav(const QString &path, const QStringList &coding, int rate, int channels,
            const std::vector<Segment> &segments)
{
    const std::vector<float> frames = toneFrames(segments, channels, rate);
    QByteArray raw;
    for (const float v : frames) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        raw.append(bytes, 4);
    }
    QProcess sox;
    sox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sox.start(QStringLiteral("sox"),
              QStringList{QStringLiteral("-D"), QStringLiteral("-t"), QStringLiteral("raw"),
                          QStringLiteral("-e"), QStringLiteral("floating-point"),
                          QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-L"),
                          QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                          QString::number(channels), QStringLiteral("-")} +
                  coding + QStringList{path});
    if (!sox.waitForStarted(5000))
        return false;
    sox.write(raw);
    sox.closeWriteChannel();
    return sox.waitForFinished(30000) && sox.exitStatus() == QProcess::NormalExit &&
           sox.exitCode() == 0 && QFile::exists(path);
}

// One loud stretch of a recording at one pitch.
struct Stretch
{
    double pitch;   // the one of kPitches it was sorted into
    double seconds; // how long it was heard
    double hz;      // measured over the whole stretch, from its zero crossings
};

// What a stretch of recording holds.
struct Heard
{
    std::vector<Stretch> stretches;
    double quietAtEnd = 0; // seconds of silence after the last loud window
    int peak = 0;

    QList<double> pitches() const
    {
        QList<double> list;
        for (const Stretch &s : stretches)
            list << s.pitch;
        return list;
    }
    double secondsAt(double pitch) const
    {
        double total = 0;
        for (const Stretch &s : stretches)
            total += s.pitch == pitch ? s.seconds : 0;
        return total;
    }
    QString describe() const
    {
        QStringList parts;
        for (const Stretch &s : stretches)
            parts << QStringLiteral("%1 Hz for %2 s (measured %3 Hz)")
                         .arg(s.pitch)
                         .arg(s.seconds, 0, 'f', 2)
                         .arg(s.hz, 0, 'f', 1);
        return parts.isEmpty() ? QStringLiteral("silence") : parts.join(QStringLiteral(", "));
    }
};

// Sorts 20 ms windows into loud ones at a pitch and quiet ones. A window across the change
// of two pitches may be sorted either way or into none, so single windows are not counted
// as stretches of their own, nor short loud stretches at no known pitch.
Heard listen(const QByteArray &raw)
{
    const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype n = raw.size() / 2;
    const qsizetype window = kRate / 50;
    const auto crossings = [s](qsizetype from, qsizetype to) {
        int count = 0;
        for (qsizetype i = from + 1; i < to; ++i)
            count += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
        return count;
    };
    struct Window
    {
        double pitch; // 0: quiet or noise
        qsizetype at;
    };
    std::vector<Window> windows;
    Heard heard;
    for (qsizetype at = 0; at + window <= n; at += window) {
        double sum = 0;
        for (qsizetype i = at; i < at + window; ++i) {
            sum += double(s[i]) * s[i];
            heard.peak = std::max(heard.peak, std::abs(int(s[i])));
        }
        double pitch = 0;
        if (std::sqrt(sum / double(window)) > 2000) {
            const double hz = crossings(at, at + window) / 2.0 / (double(window) / kRate);
            for (const double p : kPitches) {
                if (std::abs(hz - p) < p * 0.15)
                    pitch = p;
            }
            if (pitch == 0)
                pitch = -1; // loud, at no pitch we know
        }
        windows.push_back({pitch, at});
    }
    for (std::size_t i = 0; i < windows.size();) {
        std::size_t j = i;
        while (j < windows.size() && windows[j].pitch == windows[i].pitch)
            ++j;
        const double pitch = windows[i].pitch;
        // Where one sound cuts off another, the two may sound together for a window or
        // two: such a short loud stretch at no known pitch is the switch, not a sound.
        const std::size_t shortest = pitch < 0 ? 5 : 2;
        if (pitch != 0 && j - i >= shortest) {
            const qsizetype from = windows[i].at;
            const qsizetype to = windows[j - 1].at + window;
            const double seconds = double(to - from) / kRate;
            const double hz = crossings(from, to) / 2.0 / seconds;
            if (!heard.stretches.empty() && heard.stretches.back().pitch == pitch) {
                Stretch &last = heard.stretches.back();
                last.hz = (last.hz * last.seconds + hz * seconds) / (last.seconds + seconds);
                last.seconds += seconds;
            } else {
                heard.stretches.push_back({pitch, seconds, hz});
            }
        }
        i = j;
    }
    for (auto it = windows.rbegin(); it != windows.rend() && it->pitch == 0; ++it)
        heard.quietAtEnd += double(window) / kRate;
    return heard;
}

// Checks that a recording holds kMarked once: each part, in order, for at least half its
// length, the long middle within 3 % of its pitch (a lost start or end loses a whole part,
// a sound played twice or at the wrong speed shows as more parts or the wrong pitches).
// Right after a cut the start may sound together with the end of the sound cut off, so
// there its length is not judged.
bool heardMarkedOnce(const Heard &heard, QString &why, bool afterCut = false)
{
    const QList<double> expected = {440, 880, 1320};
    if (heard.pitches() != expected) {
        why = QStringLiteral("heard %1").arg(heard.describe());
        return false;
    }
    for (std::size_t i = 0; i < kMarked.size(); ++i) {
        const Stretch &s = heard.stretches[i];
        const bool middle = i == 1;
        if ((s.seconds < kMarked[i].seconds / 2 && !(afterCut && i == 0)) ||
            (middle && std::abs(s.hz - kMarked[i].hz) > kMarked[i].hz * 0.03)) {
            why = QStringLiteral("heard %1").arg(heard.describe());
            return false;
        }
    }
    return true;
}

// A sound server that takes connections and never says a word, or hangs up on each.
class FrozenServer
{
public:
    explicit FrozenServer(const QString &path)
    {
        ::unlink(QFile::encodeName(path).constData());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 64) == 0;
    }
    ~FrozenServer()
    {
        for (int fd : m_held)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isListening() const { return m_listening; }
    // Takes the connections waiting, keeping them open or hanging up at once; how many were
    // ever taken.
    int acceptWaiting(bool hangUp = false)
    {
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ++m_accepted;
            if (hangUp)
                ::close(fd);
            else
                m_held.push_back(fd);
        }
        return m_accepted;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
    int m_accepted = 0;
    std::vector<int> m_held;
};

// Generous time-outs: a working player needs a fraction of them, and running out counts as
// a failure.
constexpr int kRecordingStartMs = 10000;
constexpr int kHearingMs = 15000;

// The sink's monitor as 16-bit mono at kRate, read as it arrives.
class Recorder
{
public:
    // `sink`: the output whose monitor is recorded.
    explicit Recorder(const QString &sink = QStringLiteral("zsink"))
        : m_sink(sink)
    {
    }
    bool start()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_data += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral("parecord"),
                        {QStringLiteral("--device=%1.monitor").arg(m_sink), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!m_process.waitForStarted(kRecordingStartMs))
            return false;
        // A null sink delivers nothing until the stream is running: wait for real data.
        return QTest::qWaitFor([this] { return m_data.size() >= kRate / 5 * 2; },
                               kRecordingStartMs);
    }
    ~Recorder()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    qsizetype mark() const { return m_data.size(); }
    QByteArray since(qsizetype from) const { return m_data.mid(from); }
    // Waits until `seconds` of sound have come in after `from`, then gives them; nothing when
    // they did not come.
    std::optional<QByteArray> after(qsizetype from, double seconds)
    {
        const qsizetype want = from + qsizetype(seconds * kRate) * 2;
        if (!QTest::qWaitFor([&] { return m_data.size() >= want; },
                             int(seconds * 1000) + kHearingMs))
            return std::nullopt;
        return m_data.mid(from, want - from);
    }
    // Waits until a sound has come in after `from` and ended: a loud stretch at `lastPitch`
    // (any, when 0) followed by half a second of silence. Gives what came in; nothing when
    // no such end came.
    std::optional<Heard> untilEnd(qsizetype from, double lastPitch = 0)
    {
        Heard heard;
        const bool ended = QTest::qWaitFor(
            [&] {
                heard = listen(since(from));
                return !heard.stretches.empty() && heard.quietAtEnd >= 0.5 &&
                       (lastPitch == 0 || heard.stretches.back().pitch == lastPitch);
            },
            kHearingMs);
        if (!ended)
            return std::nullopt;
        return heard;
    }

private:
    QString m_sink;
    QProcess m_process;
    QByteArray m_data;
};

// Runs pactl on the private server; its output, or nothing when it failed.
std::optional<QByteArray> pactl(const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// One more output on the private server, a null sink of its own, gone with this object.
// `exact`: it takes the test sounds' own shape (16-bit mono at kRate), so what it plays is
// the file's samples unchanged, and it never rewinds: a server that rewinds its output to
// start a new stream sooner mixes the stream's first milliseconds into what its recording
// has already been given, so the recording loses them, which is no fault of the player.
class ExtraOutput
{
public:
    ExtraOutput(const QString &name, const QString &description, bool exact = false)
        : m_name(name)
    {
        QStringList arguments = {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                 QStringLiteral("sink_name=") + name,
                                 QStringLiteral("sink_properties=device.description=") +
                                     description};
        if (exact)
            arguments << QStringLiteral("rate=%1").arg(kRate) << QStringLiteral("channels=1")
                      << QStringLiteral("format=s16le") << QStringLiteral("norewinds=1");
        if (const std::optional<QByteArray> module = pactl(arguments))
            m_module = module->trimmed();
    }
    ~ExtraOutput() { unplug(); }
    bool isThere() const { return !m_module.isEmpty(); }
    QString name() const { return m_name; }
    void unplug()
    {
        if (!m_module.isEmpty())
            pactl({QStringLiteral("unload-module"), QString::fromLatin1(m_module)});
        m_module.clear();
    }
    // How many streams play to it now; -1 when the server would not say.
    int streams() const
    {
        const std::optional<QByteArray> sinks = pactl({"list", "short", "sinks"});
        const std::optional<QByteArray> inputs = pactl({"list", "short", "sink-inputs"});
        if (!sinks || !inputs)
            return -1;
        QByteArray index;
        for (const QByteArray &line : sinks->split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() > 1 && fields.at(1) == m_name.toUtf8())
                index = fields.at(0);
        }
        int count = 0;
        for (const QByteArray &line : inputs->split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            count += fields.size() > 1 && fields.at(1) == index ? 1 : 0;
        }
        return count;
    }

private:
    QString m_name;
    QByteArray m_module;
};

// The samples of a 16-bit mono wav of our own making.
std::vector<qint16> samplesOf(const QByteArray &wav)
{
    const qsizetype data = wav.indexOf("data") + 8;
    std::vector<qint16> samples;
    for (qsizetype at = data; at + 1 < wav.size(); at += 2)
        samples.push_back(qFromLittleEndian<qint16>(wav.constData() + at));
    return samples;
}

// Whether the recording holds the file's samples once and whole: quiet before them, every
// sample within a few steps of the file's from the first to the last, and quiet after. A
// start that was cut off leaves the file's first samples missing, so no place in the
// recording matches from the file's first sample on.
bool heardWhole(const QByteArray &raw, const std::vector<qint16> &file, QString &why)
{
    const auto *r = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype n = raw.size() / 2;
    const qsizetype length = qsizetype(file.size());
    qsizetype onset = 0;
    while (onset < n && std::abs(int(r[onset])) < 1000)
        ++onset;
    if (onset == n) {
        why = QStringLiteral("nothing was heard");
        return false;
    }
    // The file's first loud sample is its second; the place that fits best lies near.
    qsizetype best = -1;
    qint64 bestError = std::numeric_limits<qint64>::max();
    for (qsizetype at = std::max<qsizetype>(0, onset - 20); at <= onset; ++at) {
        if (at + length > n)
            break;
        qint64 error = 0;
        for (qsizetype i = 0; i < length; ++i)
            error += std::abs(int(r[at + i]) - int(file[std::size_t(i)]));
        if (error < bestError) {
            bestError = error;
            best = at;
        }
    }
    if (best < 0) {
        why = QStringLiteral("the recording ends %1 samples into the sound").arg(n - onset);
        return false;
    }
    constexpr int kSteps = 64;
    for (qsizetype i = 0; i < length; ++i) {
        const int recorded = r[best + i];
        const int expected = file[std::size_t(i)];
        if (std::abs(recorded - expected) > kSteps) {
            why = QStringLiteral("sample %1 of %2 is %3, the file's is %4")
                      .arg(i)
                      .arg(length)
                      .arg(recorded)
                      .arg(expected);
            return false;
        }
    }
    for (qsizetype i = std::max<qsizetype>(0, best - kRate / 10); i < best; ++i) {
        if (std::abs(int(r[i])) > kSteps) {
            why = QStringLiteral("sound %1 samples before the file's start").arg(best - i);
            return false;
        }
    }
    for (qsizetype i = best + length; i < std::min(n, best + length + kRate / 2); ++i) {
        if (std::abs(int(r[i])) > kSteps) {
            why = QStringLiteral("sound %1 samples after the file's end").arg(i - best - length);
            return false;
        }
    }
    return true;
}

// Puts the file a case plays in the working folder: nothing for empty content, a fifo for
// "fifo", a folder for "folder", else a file holding `content`.
bool placeSoundFile(const QString &name, const QByteArray &content)
{
    if (content == "fifo")
        return ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0 || errno == EEXIST;
    if (content == "folder")
        return QDir().mkpath(name);
    return content.isEmpty() || writeFile(name, content);
}

// One recording of the sink runs from the first case that listens until the server stops,
// so a case does not wait for a recording to start.
std::unique_ptr<Recorder> g_recorder;

// The running recording; null when it would not start.
Recorder *recorder()
{
    if (!g_recorder) {
        g_recorder = std::make_unique<Recorder>();
        if (!g_recorder->start())
            g_recorder.reset();
    }
    return g_recorder.get();
}

// Plays `name` on `player` and gives what the sink's monitor heard until the sound ended
// on `lastPitch`; nothing when the recording did not start or no sound ended.
std::optional<Heard> hear(SoundPlayer &player, const QString &name, double lastPitch = 0)
{
    Recorder *sink = recorder();
    if (!sink)
        return std::nullopt;
    const qsizetype from = sink->mark();
    player.play(name);
    return sink->untilEnd(from, lastPitch);
}

// Everything the process writes to stderr while it lives, read back as it goes.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path)
        : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        m_ok = m_saved >= 0 && fd >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    bool isCapturing() const { return m_ok; }
    QList<QByteArray> lines() const
    {
        QList<QByteArray> lines = readFile(m_path).split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    // The lines that name `path`.
    QList<QByteArray> linesAbout(const QString &path) const
    {
        QList<QByteArray> found;
        for (const QByteArray &line : lines()) {
            if (line.contains(QFile::encodeName(path) + ':'))
                found << line;
        }
        return found;
    }

private:
    QString m_path;
    int m_saved = -1;
    bool m_ok = false;
};

// Counts the times a file is opened, by anyone.
class OpenCounter
{
public:
    explicit OpenCounter(const QString &path)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_ok = m_fd >= 0 &&
               ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_ok; }
    // Opens since the last call.
    int take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return opens;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// Points this process's sound clients at the server on `path` until the case ends.
class ScopedPulseServer
{
public:
    explicit ScopedPulseServer(const QString &path)
        : m_previous(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", ("unix:" + path).toLocal8Bit());
    }
    ~ScopedPulseServer() { qputenv("PULSE_SERVER", m_previous); }

private:
    QByteArray m_previous;
};

// Runs `work` on a thread of its own and waits up to `ms` for it; false when it did not
// finish (the thread is then left to run on, as it may never return).
bool finishesWithin(std::function<void()> work, int ms)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done] {
        work();
        *done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done->load(); }, ms);
    if (finished)
        thread.join();
    else
        thread.detach();
    return finished;
}

} // namespace

class tst_Sound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void decodeWav_data();
    void decodeWav();
    void decodedLevels_data();
    void decodedLevels();
    void decodedSizeIsBounded_data();
    void decodedSizeIsBounded();

    void playsAtItsPitch_data();
    void playsAtItsPitch();
    void workingFolderFirstThenInstalled_data();
    void workingFolderFirstThenInstalled();
    void unplayableFileIsSilent_data();
    void unplayableFileIsSilent();
    void unplayableFileSaysWhyOnce_data();
    void unplayableFileSaysWhyOnce();
    void decodedOnceUntilTheFileChanges();
    void newSoundCutsOffTheOnePlaying();
    void serverStartedLateIsFound();
    void noDeviceIsTriedOnlyNowAndThen();
    void serverThatNeverAnswersHoldsNothingUp();
    void processExitsPromptlyAndQuietly_data();
    void processExitsPromptlyAndQuietly();

    void firstAlarmOfARunIsWhole();
    void alarmAfterTheDeviceClosedIsWhole();
    void listsTheServersOutputs();
    void listingWithoutAnAnsweringServer_data();
    void listingWithoutAnAnsweringServer();
    void chosenOutputTakesTheSounds();
    void goneDeviceIsSilentAndSaidOnce_data();
    void goneDeviceIsSilentAndSaidOnce();

private:
    bool startServer();
    void stopServer();

    QTemporaryDir m_dir;
    QString m_previousDir;
    std::unique_ptr<QProcess> m_server;
    QString m_socket;
    QString m_alsaConf;
};

bool tst_Sound::startServer()
{
    m_server = std::make_unique<QProcess>();
    m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
    QFile::remove(m_socket);
    startPrivateSoundServer(*m_server, m_dir.path(), m_socket);
    if (!m_server->waitForStarted(5000))
        return false;
    return QTest::qWaitFor(
        [] {
            QProcess query;
            query.setStandardOutputFile(QProcess::nullDevice());
            query.setStandardErrorFile(QProcess::nullDevice());
            query.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            return query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit &&
                   query.exitCode() == 0;
        },
        10000);
}

void tst_Sound::stopServer()
{
    g_recorder.reset();
    if (!m_server)
        return;
    m_server->terminate();
    if (!m_server->waitForFinished(5000))
        m_server->kill();
    m_server->waitForFinished(1000);
    m_server.reset();
}

void tst_Sound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("home")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runtime")));
    m_socket = m_dir.filePath(QStringLiteral("native"));

    // Every client in this process and its children talks to our server only, never starts
    // one of its own, and keeps its files in the scratch folder rather than in $HOME.
    const QString clientConf = m_dir.filePath(QStringLiteral("client.conf"));
    QVERIFY(writeFile(clientConf, "autospawn = no\n"));
    m_alsaConf = m_dir.filePath(QStringLiteral("asound.conf"));
    // The server's outputs by name through the pulse plugin, as the system's ALSA setup
    // offers them.
    QVERIFY(writeFile(m_alsaConf, "pcm.!default { type pulse }\nctl.!default { type pulse }\n"
                                  "pcm.pulse { @args [ DEVICE ] @args.DEVICE { type string "
                                  "default \"\" } type pulse device $DEVICE hint { show on "
                                  "description \"PulseAudio Sound Server\" } }\n"));
    qputenv("PULSE_CLIENTCONFIG", clientConf.toLocal8Bit());
    qputenv("PULSE_COOKIE", m_dir.filePath(QStringLiteral("cookie")).toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", m_dir.filePath(QStringLiteral("client-runtime")).toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toLocal8Bit());
    qputenv("ALSA_CONFIG_PATH", m_alsaConf.toLocal8Bit());

    QVERIFY2(startServer(), "the private PulseAudio server did not start");

    // The player looks in the working directory, as the monitor does in its station folder.
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(writeFile(QStringLiteral("Alm.wav"), toneWav(kMarked)));
}

void tst_Sound::cleanupTestCase()
{
    stopServer();
    if (!m_previousDir.isEmpty())
        QDir::setCurrent(m_previousDir);
}

void tst_Sound::decodeWav_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("channels"); // 0: refused
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");

    const QByteArray eight(8, '\x80');
    QTest::newRow("16-bit mono") << toneWav(440, 0.02) << 1 << kRate << 441;
    QTest::newRow("8-bit stereo") << riff(fmtChunk(1, 2, 11025, 8) + chunk("data", eight)) << 2
                                  << 11025 << 4;
    QByteArray extensible = fmtChunk(0xFFFE, 2, 44100, 16);
    extensible[4] = 40; // chunk length
    extensible += QByteArray::fromHex("1600"
                                      "1000"
                                      "03000000"
                                      "0100000000001000800000aa00389b71");
    QTest::newRow("extensible with PCM inside")
        << riff(extensible + chunk("data", eight)) << 2 << 44100 << 2;
    QTest::newRow("odd-length chunk before fmt is skipped with its pad byte")
        << riff(chunk("LIST", "abc") + fmtChunk(1, 1, 8000, 16) + chunk("data", eight)) << 1 << 8000
        << 4;
    QTest::newRow("data cut short: what is there plays")
        << riff(fmtChunk(1, 1, 8000, 16) + chunk("data", eight, 1000)) << 1 << 8000 << 4;
    QTest::newRow("half a frame at the end is dropped")
        << riff(fmtChunk(1, 2, 8000, 16) + chunk("data", QByteArray(10, '\0'))) << 2 << 8000 << 2;
    QTest::newRow("24-bit") << riff(fmtChunk(1, 1, 8000, 24) + chunk("data", QByteArray(9, 0))) << 1
                            << 8000 << 3;
    QTest::newRow("32-bit float") << riff(fmtChunk(3, 1, 8000, 32) + chunk("data", eight)) << 1
                                  << 8000 << 2;
    QTest::newRow("three channels are mixed into one")
        << riff(fmtChunk(1, 3, 8000, 16) + chunk("data", QByteArray(12, 0))) << 1 << 8000 << 2;

    QTest::newRow("rate 0") << riff(fmtChunk(1, 1, 0, 16) + chunk("data", eight)) << 0 << 0 << 0;
    QTest::newRow("rate 500 Hz") << riff(fmtChunk(1, 1, 500, 16) + chunk("data", eight)) << 0 << 0
                                 << 0;
    QTest::newRow("unknown coding")
        << riff(fmtChunk(0x2222, 1, 8000, 16) + chunk("data", eight)) << 0 << 0 << 0;
    QTest::newRow("no data chunk") << riff(fmtChunk(1, 1, 8000, 16)) << 0 << 0 << 0;
    QTest::newRow("empty data chunk")
        << riff(fmtChunk(1, 1, 8000, 16) + chunk("data", {})) << 0 << 0 << 0;
    QTest::newRow("fmt chunk cut short") << riff(fmtChunk(1, 1, 8000, 16).left(14)) << 0 << 0 << 0;
    QTest::newRow("not RIFF") << QByteArray("RIFX\0\0\0\0WAVE", 12) << 0 << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << 0 << 0 << 0;
    QTest::newRow("a text file") << QByteArray("just some words, not a sound\n") << 0 << 0 << 0;
}

void tst_Sound::decodeWav()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, channels);
    const auto decoded =
        ::decodeWav(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (channels == 0) {
        QVERIFY(std::holds_alternative<WavFailure>(decoded));
        QVERIFY(!std::get<WavFailure>(decoded).reason.empty());
        return;
    }
    QVERIFY2(std::holds_alternative<WavSound>(decoded),
             std::holds_alternative<WavFailure>(decoded)
                 ? std::get<WavFailure>(decoded).reason.c_str()
                 : "");
    const WavSound &sound = std::get<WavSound>(decoded);
    QCOMPARE(sound.channels, channels);
    QTEST(sound.sampleRate, "rate");
    QTEST(int(sound.frameCount()), "frames");
}

void tst_Sound::decodedLevels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("samples");
    QByteArray pcm16;
    put16(pcm16, 0x4000);
    put16(pcm16, 0x8000);
    put16(pcm16, 0x7FFF);
    QTest::newRow("16-bit comes through unchanged")
        << riff(fmtChunk(1, 1, 8000, 16) + chunk("data", pcm16))
        << QList<int>{16384, -32768, 32767};
    QTest::newRow("8-bit is unsigned")
        << riff(fmtChunk(1, 1, 8000, 8) + chunk("data", QByteArray("\xC0\x00\x80\xFF", 4)))
        << QList<int>{16384, -32768, 0, 32512};
    QTest::newRow("24-bit keeps its top 16 bits")
        << riff(fmtChunk(1, 1, 8000, 24) + chunk("data", QByteArray::fromHex("000040"
                                                                             "000080"
                                                                             "ffff7f")))
        << QList<int>{16384, -32768, 32767};
    QByteArray floats;
    for (const float v : {0.5f, -0.25f, 1.5f, -2.0f}) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        floats.append(bytes, 4);
    }
    QTest::newRow("float is scaled, and clipped beyond full scale")
        << riff(fmtChunk(3, 1, 8000, 32) + chunk("data", floats))
        << QList<int>{16384, -8192, 32767, -32768};
    QByteArray stereo;
    for (const quint16 v : {quint16(0x1000), quint16(0x2000)})
        put16(stereo, v);
    QTest::newRow("stereo stays interleaved")
        << riff(fmtChunk(1, 2, 8000, 16) + chunk("data", stereo)) << QList<int>{4096, 8192};
    QByteArray three;
    for (const quint16 v : {quint16(0x1000), quint16(0x2000), quint16(0x3000)})
        put16(three, v);
    QTest::newRow("three channels: their mean")
        << riff(fmtChunk(1, 3, 8000, 16) + chunk("data", three)) << QList<int>{8192};
}

void tst_Sound::decodedLevels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, samples);
    const auto decoded =
        ::decodeWav(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QVERIFY(std::holds_alternative<WavSound>(decoded));
    const WavSound &sound = std::get<WavSound>(decoded);
    QCOMPARE(QList<int>(sound.samples.begin(), sound.samples.end()), samples);
}

void tst_Sound::decodedSizeIsBounded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    // A bound of 1 MiB of samples: 524288 frames of 16-bit mono, 262144 of stereo.
    const auto silence = [](int channels, int frames) {
        return riff(fmtChunk(1, quint16(channels), 8000, 16) +
                    chunk("data", QByteArray(frames * channels * 2, 0)));
    };
    QTest::newRow("mono at the bound") << silence(1, 524288) << true;
    QTest::newRow("mono one frame over") << silence(1, 524289) << false;
    QTest::newRow("stereo at the bound") << silence(2, 262144) << true;
    QTest::newRow("stereo one frame over") << silence(2, 262145) << false;
    // Four channels are mixed into one: the bound counts what is kept.
    QTest::newRow("four channels, kept as mono at the bound") << silence(4, 524288) << true;
}

void tst_Sound::decodedSizeIsBounded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    const auto decoded =
        ::decodeWav(std::string_view(bytes.constData(), std::size_t(bytes.size())), 1 << 20);
    QCOMPARE(std::holds_alternative<WavSound>(decoded), accepted);
    if (!accepted)
        QCOMPARE(std::get<WavFailure>(decoded).reason,
                 std::string("Too long for an alert sound (more than 1 MiB of samples)"));
}

void tst_Sound::playsAtItsPitch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("coding"); // sox's options; empty: our own 16-bit writer
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");

    const QStringList pcm16 = {QStringLiteral("-e"), QStringLiteral("signed-integer"),
                               QStringLiteral("-b"), QStringLiteral("16")};
    QTest::newRow("Alm.wav, our own 16-bit mono") << "Alm.wav" << QStringList() << kRate << 1;
    for (const int rate : {8000, 22050, 44100, 48000}) {
        for (const int channels : {1, 2}) {
            const QString name = QStringLiteral("Pcm16_%1_%2.wav").arg(rate).arg(channels);
            QTest::addRow("16-bit %s at %d Hz", channels == 1 ? "mono" : "stereo", rate)
                << name << pcm16 << rate << channels;
        }
    }
    QTest::newRow("8-bit mono at 22050 Hz")
        << "U8.wav" << QStringList{"-e", "unsigned-integer", "-b", "8"} << 22050 << 1;
    QTest::newRow("8-bit stereo at 11025 Hz")
        << "U8Stereo.wav" << QStringList{"-e", "unsigned-integer", "-b", "8"} << 11025 << 2;
    QTest::newRow("24-bit at 44100 Hz")
        << "Pcm24.wav" << QStringList{"-e", "signed-integer", "-b", "24"} << 44100 << 1;
    QTest::newRow("32-bit float stereo at 48000 Hz")
        << "Float.wav" << QStringList{"-e", "floating-point", "-b", "32"} << 48000 << 2;
    QTest::newRow("mu-law at 8000 Hz")
        << "Ulaw.wav" << QStringList{"-e", "u-law", "-b", "8"} << 8000 << 1;
    QTest::newRow("A-law at 8000 Hz")
        << "Alaw.wav" << QStringList{"-e", "a-law", "-b", "8"} << 8000 << 1;
    QTest::newRow("IMA ADPCM at 22050 Hz")
        << "Ima.wav" << QStringList{"-e", "ima-adpcm"} << 22050 << 1;
}

void tst_Sound::playsAtItsPitch()
{
    QFETCH(QString, name);
    QFETCH(QStringList, coding);
    QFETCH(int, rate);
    QFETCH(int, channels);
    if (!coding.isEmpty())
        QVERIFY2(soxWav(name, coding, rate, channels, kMarked), "sox could not write the file");
    const std::optional<Heard> heard = hear(systemSoundPlayer(), name, 1320);
    QVERIFY2(heard, "no sound came and ended");
    QString why;
    QVERIFY2(heardMarkedOnce(*heard, why), qPrintable(why));
}

void tst_Sound::workingFolderFirstThenInstalled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("hz");
    QTest::newRow("in both: the working folder's") << "Alm.wav" << 1320.0;
    QTest::newRow("installed only") << "T6_Long.wav" << 660.0;
}

void tst_Sound::workingFolderFirstThenInstalled()
{
    QFETCH(QString, name);
    QFETCH(double, hz);
    const QString installed = m_dir.filePath(QStringLiteral("installed"));
    QVERIFY(QDir().mkpath(installed));
    QVERIFY(writeFile(installed + QStringLiteral("/Alm.wav"), toneWav(220, 0.4)));
    QVERIFY(writeFile(installed + QStringLiteral("/T6_Long.wav"), toneWav(660, 0.4)));
    QVERIFY(!QFile::exists(QStringLiteral("T6_Long.wav")));
    auto player = makeAlsaSoundPlayer({QString(), installed});

    const std::optional<Heard> heard = hear(*player, name);
    QVERIFY2(heard, "no sound came and ended");
    QVERIFY2(heard->secondsAt(220) == 0, qPrintable(heard->describe()));
    QVERIFY2(heard->pitches().last() == hz, qPrintable(heard->describe()));
}

void tst_Sound::unplayableFileIsSilent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << "Missing.wav" << QByteArray();
    QTest::newRow("not a wav") << "Text.wav" << QByteArray("T1_Long\n");
    QTest::newRow("unknown coding")
        << "Unknown.wav"
        << riff(fmtChunk(0x2222, 1, kRate, 16) + chunk("data", QByteArray(30000, 'x')));
    // Opening a fifo for reading would wait for a writer that never comes.
    QTest::newRow("a fifo by that name") << "Fifo.wav" << QByteArray("fifo");
}

void tst_Sound::unplayableFileIsSilent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QVERIFY(placeSoundFile(name, content));
    Recorder *sink = recorder();
    QVERIFY2(sink, "the recording did not start");
    const qsizetype from = sink->mark();
    systemSoundPlayer().play(name);
    const std::optional<QByteArray> recorded = sink->after(from, 0.8);
    QVERIFY2(recorded, "the recording stalled");
    const Heard heard = listen(*recorded);
    QVERIFY2(heard.peak < 100, qPrintable(QString::number(heard.peak)));
}

void tst_Sound::unplayableFileSaysWhyOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // empty: nothing is said
    QTest::newRow("missing") << "Gone.wav" << QByteArray() << QString();
    QTest::newRow("a text file") << "Words.wav" << QByteArray("T1_Long\n")
                                 << "Format not recognised";
    QTest::newRow("an empty file") << "Empty.wav" << QByteArray("empty") << "The file is empty";
    QTest::newRow("a fifo") << "Pipe.wav" << QByteArray("fifo")
                            << "it is a named pipe (FIFO), not a regular file";
    QTest::newRow("a folder") << "Folder.wav" << QByteArray("folder")
                              << "it is a folder, not a regular file";
    // A serial line's open may pulse its DTR: the sound's link must not open one.
    QTest::newRow("a link to a terminal: never opened")
        << "Line.wav" << QByteArray("terminal")
        << "it is a link to %1, a character device, not a regular file";
    QTest::newRow("rate 500 Hz") << "Slow.wav"
                                 << riff(fmtChunk(1, 1, 500, 16) + chunk("data", QByteArray(8, 0)))
                                 << "Its sample rate of 500 Hz is outside 1000 to 384000 Hz";
}

void tst_Sound::unplayableFileSaysWhyOnce()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    std::optional<WatchedTerminal> device;
    if (content == "empty") {
        QVERIFY(writeFile(name, QByteArray()));
    } else if (content == "terminal") {
        device.emplace();
        QVERIFY(device->isValid());
        QVERIFY(QFile::link(device->path(), name));
        reason = reason.arg(device->path());
    } else {
        QVERIFY(placeSoundFile(name, content));
    }
    QVERIFY(writeFile(QStringLiteral("Marker.wav"), "not a sound either"));
    const QString path = QDir::current().absoluteFilePath(name);
    const QString marker = QDir::current().absoluteFilePath(QStringLiteral("Marker.wav"));

    StderrCapture capture(m_dir.filePath(QStringLiteral("stderr-%1").arg(QTest::currentDataTag())));
    QVERIFY(capture.isCapturing());
    auto player = makeAlsaSoundPlayer({QString()});
    // As a lasting fault asks for it: again and again, and once after the file changed.
    for (int i = 0; i < 5; ++i) {
        player->play(name);
        if (!reason.isEmpty() && i == 0)
            QTRY_VERIFY_WITH_TIMEOUT(!capture.linesAbout(path).isEmpty(), kHearingMs);
        if (i == 2 && !reason.isEmpty() && content != "fifo" && content != "folder" &&
            content != "terminal")
            QVERIFY(placeSoundFile(name, content == "empty" ? QByteArray() : content + ' '));
        QTest::qWait(100);
    }
    player->play(QStringLiteral("Marker.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(!capture.linesAbout(marker).isEmpty(), kHearingMs);
    player.reset();

    const QList<QByteArray> lines = capture.linesAbout(path);
    if (reason.isEmpty()) {
        QCOMPARE(lines.size(), 0);
    } else {
        QCOMPARE(lines.size(), 1);
        const QByteArray line = lines.first();
        QVERIFY2(line.endsWith(": cannot play " + QFile::encodeName(path) + ": " + reason.toUtf8()),
                 line.constData());
    }
    // Nothing else is said: one line for the marker and at most the one for the file.
    QCOMPARE(capture.lines().size(), reason.isEmpty() ? 1 : 2);
    if (device)
        QVERIFY2(!device->wasOpened(), "the terminal was opened");
}

void tst_Sound::decodedOnceUntilTheFileChanges()
{
    const QString name = QStringLiteral("Changing.wav");
    QVERIFY(writeFile(name, toneWav(660, 0.3)));
    OpenCounter opens(name);
    QVERIFY(opens.isWatching());
    auto player = makeAlsaSoundPlayer({QString()});

    const auto heardPitch = [&](double hz) {
        const std::optional<Heard> heard = hear(*player, name);
        return heard && heard->pitches() == QList<double>{hz};
    };
    QVERIFY(heardPitch(660));
    QCOMPARE(opens.take(), 1);
    QVERIFY(heardPitch(660));
    QVERIFY(heardPitch(660));
    QCOMPARE(opens.take(), 0);

    // The same size, a new modification time.
    QVERIFY(writeFile(name, toneWav(440, 0.3)));
    opens.take();
    QVERIFY(heardPitch(440));
    QCOMPARE(opens.take(), 1);

    // The same size and the old modification time put back: the change time still tells.
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &before), 0);
    QVERIFY(writeFile(name, toneWav(880, 0.3)));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
    opens.take();
    QVERIFY(heardPitch(880));
    QCOMPARE(opens.take(), 1);
}

void tst_Sound::newSoundCutsOffTheOnePlaying()
{
    QVERIFY(writeFile(QStringLiteral("Long.wav"), toneWav(220, 10.0)));
    Recorder *sink = recorder();
    QVERIFY2(sink, "the recording did not start");
    const qsizetype from = sink->mark();
    systemSoundPlayer().play(QStringLiteral("Long.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(listen(sink->since(from)).secondsAt(220) > 0.2, kHearingMs);
    systemSoundPlayer().play(QStringLiteral("Alm.wav"));
    const std::optional<Heard> heard = sink->untilEnd(from, 1320);
    QVERIFY2(heard, "the new sound did not come and end");
    // The long sound stopped for the new one, which is heard whole and last. Whatever was on
    // its way to the speaker may still play out, but not half of the long sound.
    QVERIFY2(heard->pitches() == (QList<double>{220, 440, 880, 1320}),
             qPrintable(heard->describe()));
    QVERIFY2(heard->secondsAt(220) < 5.0, qPrintable(heard->describe()));
    QString why;
    Heard alarm = *heard;
    alarm.stretches.erase(alarm.stretches.begin());
    QVERIFY2(heardMarkedOnce(alarm, why, true), qPrintable(why));
}

void tst_Sound::serverStartedLateIsFound()
{
    // The server goes away: a new player's first play finds nobody, and the system player
    // still holds a device opened on the old server. Both are heard once it is back, at
    // once, though a player that found no device tries it only now and then.
    stopServer();
    auto player = makeAlsaSoundPlayer({QString()});
    player->play(QStringLiteral("Alm.wav"));
    QTest::qWait(500);
    QVERIFY2(startServer(), "the private PulseAudio server did not restart");

    for (SoundPlayer *which : {player.get(), &systemSoundPlayer()}) {
        const std::optional<Heard> heard = hear(*which, QStringLiteral("Alm.wav"), 1320);
        QVERIFY2(heard, "no sound came and ended");
        QString why;
        QVERIFY2(heardMarkedOnce(*heard, why), qPrintable(why));
    }
}

void tst_Sound::noDeviceIsTriedOnlyNowAndThen()
{
    // A server that hangs up on every client at once, on a thread of its own, so each try
    // to open the device is a connection taken when it comes, and fails. Connections close
    // together belong to one try.
    const QString path = m_dir.filePath(QStringLiteral("refusing"));
    FrozenServer refusing(path);
    QVERIFY(refusing.isListening());
    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    QList<qint64> tries;
    // Stopped and joined however the case ends.
    std::jthread acceptor([&](std::stop_token stopping) {
        while (!stopping.stop_requested()) {
            const int before = refusing.acceptWaiting(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (refusing.acceptWaiting(true) == before)
                continue;
            std::lock_guard lock(mutex);
            if (tries.isEmpty() || clock.elapsed() - tries.last() > 300)
                tries << clock.elapsed();
        }
    });
    const auto triesSoFar = [&] {
        std::lock_guard lock(mutex);
        return tries;
    };
    const ScopedPulseServer server(path);
    auto player = makeAlsaSoundPlayer({QString()});
    const auto requestUntil = [&](qsizetype count) {
        return QTest::qWaitFor(
            [&] {
                player->play(QStringLiteral("Alm.wav"));
                QTest::qWait(100);
                return triesSoFar().size() >= count;
            },
            kHearingMs);
    };

    // A lasting fault: ten requests a second for two seconds.
    QVERIFY2(requestUntil(1), "the player never tried the server");
    const qint64 firstTry = triesSoFar().first();
    while (clock.elapsed() - firstTry < 2000) {
        player->play(QStringLiteral("Alm.wav"));
        QTest::qWait(100);
    }
    // The pause after a failed try is three seconds: in these two, the first try alone.
    const QList<qint64> early = triesSoFar();
    QCOMPARE(early.size(), 1);

    // The sound setup changes: the one next request tries, though the pause is not over.
    QVERIFY(writeFile(m_alsaConf, readFile(m_alsaConf) + "# edited\n"));
    player->play(QStringLiteral("Alm.wav"));
    QTRY_VERIFY2_WITH_TIMEOUT(triesSoFar().size() > early.size(),
                              "a change of the setup was not tried", kHearingMs);

    // Left alone, the requests of a lasting fault try again once the pause is over: not
    // before (a try is seen within a few milliseconds of its start), and at the first
    // request after it (they come every 100 ms; the rest is room for a loaded machine).
    QVERIFY2(requestUntil(early.size() + 2), "the device was not tried again");
    const QList<qint64> all = triesSoFar();
    const qint64 gap = all[early.size() + 1] - all[early.size()];
    QVERIFY2(gap >= 3000 - 20 && gap <= 3000 + 600, qPrintable(QString::number(gap)));
}

void tst_Sound::serverThatNeverAnswersHoldsNothingUp()
{
    const QString path = m_dir.filePath(QStringLiteral("frozen"));
    FrozenServer frozen(path);
    QVERIFY(frozen.isListening());
    const ScopedPulseServer server(path);

    // The audio system waits tens of seconds for such a server, or for ever: whatever
    // waited on it would not be done within the generous time-outs here.
    auto player = makeAlsaSoundPlayer({QString()});
    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        player->play(QStringLiteral("Alm.wav"));
    });
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(frozen.acceptWaiting() > 0, kHearingMs);
    // The worker is now held by the server; the window thread's requests go on.
    const int reached = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= reached + 20, kHearingMs);
    timer.stop();

    SoundPlayer *leaving = player.release();
    QVERIFY2(finishesWithin([leaving] { delete leaving; }, kHearingMs),
             "destroying the player waited on the server");
}
void tst_Sound::processExitsPromptlyAndQuietly_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("systemAlsaConfig");
    QTest::newRow("server never answers") << "frozen" << false;
    QTest::newRow("no server at the socket") << "nobody" << false;
    QTest::newRow("machine's own ALSA setup, no server") << "nobody" << true;
}

void tst_Sound::processExitsPromptlyAndQuietly()
{
    QFETCH(QString, server);
    QFETCH(bool, systemAlsaConfig);
    const QString path = m_dir.filePath(server);
    std::unique_ptr<FrozenServer> frozen;
    if (server == QLatin1String("frozen")) {
        frozen = std::make_unique<FrozenServer>(path);
        QVERIFY(frozen->isListening());
    }
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + path);
    if (systemAlsaConfig)
        env.remove(QStringLiteral("ALSA_CONFIG_PATH"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(ZENTROVA_SOUND_PROBE),
                {QStringLiteral("300"), QStringLiteral("Alm.wav"), QStringLiteral("Missing.wav"),
                 QStringLiteral("Alm.wav")});
    QVERIFY(probe.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(probe.state() == QProcess::NotRunning, 10000);
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardError(), QByteArray());
}

// The first sound of a program's run, which opens the device for the first time, must not
// lose its start while the sound server sets the stream up. A program of its own plays it,
// to an output of the sounds' own shape that has been recorded since before it started.
void tst_Sound::firstAlarmOfARunIsWhole()
{
    const ExtraOutput exact(QStringLiteral("zexact"), QStringLiteral("Exact"), true);
    QVERIFY(exact.isThere());
    Recorder sink(exact.name());
    QVERIFY2(sink.start(), "the recording did not start");
    const qsizetype from = sink.mark();

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SINK"), exact.name());
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(ZENTROVA_SOUND_PROBE),
                {QStringLiteral("2000"), QStringLiteral("Alm.wav")});
    QVERIFY(probe.waitForStarted(5000));
    const std::optional<Heard> heard = sink.untilEnd(from, 1320);
    QVERIFY2(heard, "no sound came and ended");
    QString why;
    QVERIFY2(heardWhole(sink.since(from), samplesOf(toneWav(kMarked)), why), qPrintable(why));
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitCode(), 0);
}

// A device left quiet is closed; the next alarm opens it anew and is heard whole as well.
void tst_Sound::alarmAfterTheDeviceClosedIsWhole()
{
    const ExtraOutput exact(QStringLiteral("zexact"), QStringLiteral("Exact"), true);
    QVERIFY(exact.isThere());
    Recorder sink(exact.name());
    QVERIFY2(sink.start(), "the recording did not start");
    auto player = makeAlsaSoundPlayer({QString()});
    player->setDevice(ServerOutputDevice(exact.name()));
    const std::vector<qint16> file = samplesOf(toneWav(kMarked));

    for (const char *which : {"first", "after the close"}) {
        const qsizetype from = sink.mark();
        player->play(QStringLiteral("Alm.wav"));
        QVERIFY2(sink.untilEnd(from, 1320), which);
        QString why;
        QVERIFY2(heardWhole(sink.since(from), file, why),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(which), why)));
        // The stream goes once the player has let the device go.
        QVERIFY2(QTest::qWaitFor([&] { return exact.streams() == 0; }, kHearingMs),
                 "the device was not closed");
    }
}

void tst_Sound::listsTheServersOutputs()
{
    const ExtraOutput radio(QStringLiteral("radio.usb-0000_00.analog-stereo"),
                            QStringLiteral("Radio"));
    QVERIFY(radio.isThere());
    const SoundDevices devices = listSoundDevices();
    QStringList found;
    for (const SoundOutput &output : devices.outputs)
        found << output.name + QLatin1Char('=') + output.description;
    QVERIFY2(found.contains(QStringLiteral("radio.usb-0000_00.analog-stereo=Radio")),
             qPrintable(found.join(QLatin1Char(' '))));
    QVERIFY2(found.filter(QRegularExpression(QStringLiteral("^zsink="))).size() == 1,
             qPrintable(found.join(QLatin1Char(' '))));
}

void tst_Sound::listingWithoutAnAnsweringServer_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("server never answers") << true;
    QTest::newRow("no server at the socket") << false;
}

// The list is made off the window thread, but it must still end: a server that never
// answers is given up on within a moment, and neither case prints a word.
void tst_Sound::listingWithoutAnAnsweringServer()
{
    QFETCH(bool, frozen);
    const QString path = m_dir.filePath(QStringLiteral("listing-%1").arg(frozen));
    std::unique_ptr<FrozenServer> server;
    if (frozen) {
        server = std::make_unique<FrozenServer>(path);
        QVERIFY(server->isListening());
    }
    const ScopedPulseServer pointed(path);
    StderrCapture capture(m_dir.filePath(QStringLiteral("stderr-listing-%1").arg(frozen)));
    QVERIFY(capture.isCapturing());
    auto devices = std::make_shared<SoundDevices>();
    QVERIFY2(finishesWithin([devices] { *devices = listSoundDevices(); }, kHearingMs),
             "the listing waited on the server");
    if (server)
        QVERIFY(server->acceptWaiting() > 0);
    QCOMPARE(devices->outputs.size(), 0);
    QCOMPARE(capture.lines(), QList<QByteArray>());
}

// The chosen output takes the sounds and the server's default hears nothing of them; the
// default chosen again takes them back.
void tst_Sound::chosenOutputTakesTheSounds()
{
    const ExtraOutput radio(QStringLiteral("radio.usb-0000_00.analog-stereo"),
                            QStringLiteral("Radio"));
    QVERIFY(radio.isThere());
    Recorder chosen(radio.name());
    QVERIFY2(chosen.start(), "the recording of the chosen output did not start");
    Recorder *others = recorder();
    QVERIFY2(others, "the recording did not start");
    auto player = makeAlsaSoundPlayer({QString()});

    for (const bool toTheChosen : {true, false}) {
        player->setDevice(toTheChosen ? ServerOutputDevice(radio.name()) : QString());
        Recorder &hearing = toTheChosen ? chosen : *others;
        Recorder &silent = toTheChosen ? *others : chosen;
        const qsizetype from = hearing.mark();
        const qsizetype quietFrom = silent.mark();
        player->play(QStringLiteral("Alm.wav"));
        const std::optional<Heard> heard = hearing.untilEnd(from, 1320);
        QVERIFY2(heard, "no sound came and ended");
        QString why;
        QVERIFY2(heardMarkedOnce(*heard, why), qPrintable(why));
        const Heard elsewhere = listen(silent.since(quietFrom));
        QVERIFY2(elsewhere.peak < 100, qPrintable(elsewhere.describe()));
    }
}

void tst_Sound::goneDeviceIsSilentAndSaidOnce_data()
{
    QTest::addColumn<QString>("device"); // "radio": the extra output, unplugged after a sound
    QTest::addColumn<QString>("reason");
    QTest::newRow("an output the server does not have")
        << ServerOutputDevice(QStringLiteral("headset")) << "the sound server has no such output";
    QTest::newRow("an output unplugged while the device is kept open")
        << "radio"
        << "the sound server has no such output";
    QTest::newRow("a card that is not there")
        << CardDevice(QStringLiteral("NoSuchCard"), 0) << "no such sound card";
    QTest::newRow("a name ALSA does not know") << "station_radio_out"
                                               << "";
}

// However often a lasting fault asks, nothing is heard on any other device and one line
// says why: each request is a fresh try, as the sound setup changes every time.
void tst_Sound::goneDeviceIsSilentAndSaidOnce()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    Recorder *others = recorder();
    QVERIFY2(others, "the recording did not start");
    StderrCapture capture(m_dir.filePath(QStringLiteral("stderr-%1").arg(QTest::currentDataTag())));
    QVERIFY(capture.isCapturing());
    auto player = makeAlsaSoundPlayer({QString()});

    std::unique_ptr<ExtraOutput> radio;
    std::unique_ptr<Recorder> chosen;
    if (device == QLatin1String("radio")) {
        radio = std::make_unique<ExtraOutput>(QStringLiteral("zradio"), QStringLiteral("Radio"));
        QVERIFY(radio->isThere());
        chosen = std::make_unique<Recorder>(radio->name());
        QVERIFY2(chosen->start(), "the recording of the chosen output did not start");
        device = ServerOutputDevice(radio->name());
        player->setDevice(device);
        const qsizetype from = chosen->mark();
        player->play(QStringLiteral("Alm.wav"));
        QVERIFY2(chosen->untilEnd(from, 1320), "the chosen output did not play");
        chosen.reset();
        // The stream stays on the device; the server moves it to its default output when the
        // device goes.
        QVERIFY(radio->streams() == 1);
        radio->unplug();
    } else {
        player->setDevice(device);
    }

    const qsizetype from = others->mark();
    const QByteArray conf = readFile(m_alsaConf);
    for (int i = 0; i < 10; ++i) {
        QVERIFY(writeFile(m_alsaConf, conf + "# try " + QByteArray::number(i) + '\n'));
        player->play(QStringLiteral("Alm.wav"));
        QTest::qWait(100);
    }
    const auto goneLines = [&] {
        QList<QByteArray> lines;
        for (const QByteArray &line : capture.lines())
            if (line.contains("the sound device " + device.toUtf8() + " is not there ("))
                lines << line;
        return lines;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!goneLines().isEmpty(), kHearingMs);
    // Whatever was asked before it has been seen to by then.
    QVERIFY(writeFile(QStringLiteral("Marker.wav"), "not a sound"));
    player->play(QStringLiteral("Marker.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(capture.lines().size() >= 2, kHearingMs);
    const std::optional<QByteArray> recorded = others->after(from, 1.5);
    player.reset();
    QVERIFY(writeFile(m_alsaConf, conf));

    QVERIFY2(recorded, "the recording stalled");
    const Heard heard = listen(*recorded);
    QVERIFY2(heard.peak < 100, qPrintable(heard.describe()));
    const QList<QByteArray> lines = goneLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("tst_sound: the sound device "), lines.first().constData());
    if (!reason.isEmpty())
        QVERIFY2(lines.first().contains("(" + reason.toUtf8() + ")"), lines.first().constData());
    QCOMPARE(capture.lines().size(), 2);
}

QTEST_GUILESS_MAIN(tst_Sound)
#include "tst_sound.moc"
