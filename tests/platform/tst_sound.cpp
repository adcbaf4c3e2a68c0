// The sound player against a real audio path: a private PulseAudio server with a null
// sink on its own socket, ALSA's "default" routed to it, and the sink's monitor recorded
// with parecord. Also a server that accepts and never answers, and whole processes that
// must exit promptly and print nothing.

#include "sound.h"
#include "test_files.h"
#include "wav_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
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

// A sine tone at half of full scale; 8-bit samples are unsigned, 16-bit signed.
QByteArray toneWav(double hz, double seconds, int bits = 16, int channels = 1, int rate = kRate)
{
    QByteArray samples;
    const int count = int(seconds * rate);
    for (int i = 0; i < count; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8)
                samples += char(quint8(128 + std::lround(v * 127)));
            else
                put16(samples, quint16(qint16(std::lround(v * 32767))));
        }
    }
    return riff(fmtChunk(1, quint16(channels), quint32(rate), quint16(bits)) +
                chunk("data", samples));
}

// What a stretch of recording holds.
struct Heard
{
    double loudSeconds = 0; // 10 ms windows well above silence
    double hz = 0;          // pitch of the last loud stretch, from its zero crossings
    int peak = 0;
};

Heard listen(const QByteArray &raw)
{
    const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype n = raw.size() / 2;
    const qsizetype window = kRate / 100;
    Heard heard;
    qsizetype lastStart = -1, lastEnd = -1, runStart = -1;
    for (qsizetype at = 0; at + window <= n; at += window) {
        double sum = 0;
        for (qsizetype i = at; i < at + window; ++i) {
            sum += double(s[i]) * s[i];
            heard.peak = std::max(heard.peak, std::abs(int(s[i])));
        }
        const bool loud = std::sqrt(sum / window) > 2000;
        if (loud) {
            heard.loudSeconds += 0.01;
            if (runStart < 0)
                runStart = at;
            lastStart = runStart;
            lastEnd = at + window;
        } else {
            runStart = -1;
        }
    }
    if (lastStart >= 0 && lastEnd - lastStart > window * 4) {
        int crossings = 0;
        for (qsizetype i = lastStart + 1; i < lastEnd; ++i)
            crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
        heard.hz = crossings / 2.0 / (double(lastEnd - lastStart) / kRate);
    }
    return heard;
}

// A sound server that takes connections and never says a word.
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
    // Takes the connections waiting; how many were ever taken.
    int acceptWaiting()
    {
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_held.push_back(fd);
        return int(m_held.size());
    }

private:
    int m_fd = -1;
    bool m_listening = false;
    std::vector<int> m_held;
};

// The sink's monitor as 16-bit mono at kRate, read as it arrives.
class Recorder
{
public:
    bool start()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_data += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral("parecord"),
                        {QStringLiteral("--device=zsink.monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!m_process.waitForStarted(5000))
            return false;
        // A null sink delivers nothing until the stream is running: wait for real data.
        return QTest::qWaitFor([this] { return m_data.size() >= kRate / 5 * 2; }, 5000);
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
    // Waits until `seconds` of sound have come in after `from`, then gives them.
    QByteArray after(qsizetype from, double seconds)
    {
        const qsizetype want = from + qsizetype(seconds * kRate) * 2;
        (void)QTest::qWaitFor([&] { return m_data.size() >= want; }, int(seconds * 1000) + 5000);
        return m_data.mid(from, want - from);
    }

private:
    QProcess m_process;
    QByteArray m_data;
};

// Puts the file a case plays in the working folder: nothing for empty content, a fifo for
// "fifo", else a file holding `content`.
bool placeSoundFile(const QString &name, const QByteArray &content)
{
    if (content == "fifo")
        return ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0;
    return content.isEmpty() || writeFile(name, content);
}

// Plays `name` on `player` and gives what the sink's monitor heard in the `seconds` from
// the call; empty when the recording did not start.
std::optional<Heard> hear(SoundPlayer &player, const QString &name, double seconds)
{
    Recorder recorder;
    if (!recorder.start())
        return std::nullopt;
    const qsizetype from = recorder.mark();
    player.play(name);
    return listen(recorder.after(from, seconds));
}

} // namespace

class tst_Sound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void parseWav_data();
    void parseWav();

    void playsAtItsPitch_data();
    void playsAtItsPitch();
    void workingFolderFirstThenInstalled_data();
    void workingFolderFirstThenInstalled();
    void unplayableFileIsSilent_data();
    void unplayableFileIsSilent();
    void newSoundCutsOffTheOnePlaying();
    void serverStartedLateIsFound();
    void serverThatNeverAnswersHoldsNothingUp();
    void processExitsPromptlyAndQuietly_data();
    void processExitsPromptlyAndQuietly();

private:
    bool startServer();
    void stopServer();

    QTemporaryDir m_dir;
    QString m_previousDir;
    std::unique_ptr<QProcess> m_server;
    QString m_socket;
};

bool tst_Sound::startServer()
{
    m_server = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server keeps its runtime files and cookie in the scratch folder, never in a
    // real user's session.
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_server->setProcessEnvironment(env);
    m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
    QFile::remove(m_socket);
    m_server->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--load=module-null-sink sink_name=zsink"),
                     QStringLiteral("--load=module-native-protocol-unix socket=%1 "
                                    "auth-anonymous=1")
                         .arg(m_socket)});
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
    const QString alsaConf = m_dir.filePath(QStringLiteral("asound.conf"));
    QVERIFY(writeFile(alsaConf, "pcm.!default { type pulse }\nctl.!default { type pulse }\n"));
    qputenv("PULSE_CLIENTCONFIG", clientConf.toLocal8Bit());
    qputenv("PULSE_COOKIE", m_dir.filePath(QStringLiteral("cookie")).toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", m_dir.filePath(QStringLiteral("client-runtime")).toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toLocal8Bit());
    qputenv("ALSA_CONFIG_PATH", alsaConf.toLocal8Bit());

    QVERIFY2(startServer(), "the private PulseAudio server did not start");

    // The player looks in the working directory, as the monitor does in its station folder.
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(writeFile(QStringLiteral("Alm.wav"), toneWav(880, 0.4)));
}

void tst_Sound::cleanupTestCase()
{
    stopServer();
    if (!m_previousDir.isEmpty())
        QDir::setCurrent(m_previousDir);
}

void tst_Sound::parseWav_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("frames");

    const QByteArray eight(8, '\x80');
    QTest::newRow("16-bit mono") << toneWav(440, 0.01) << true << 1 << 16 << 220;
    QTest::newRow("8-bit stereo") << riff(fmtChunk(1, 2, 11025, 8) + chunk("data", eight)) << true
                                  << 2 << 8 << 4;
    QByteArray extensible = fmtChunk(0xFFFE, 2, 44100, 16);
    extensible[4] = 40; // chunk length
    extensible += QByteArray::fromHex("1600"
                                      "1000"
                                      "03000000"
                                      "0100000000001000800000aa00389b71");
    QTest::newRow("extensible with PCM inside")
        << riff(extensible + chunk("data", eight)) << true << 2 << 16 << 2;
    QTest::newRow("odd-length chunk before fmt is skipped with its pad byte")
        << riff(chunk("LIST", "abc") + fmtChunk(1, 1, 8000, 16) + chunk("data", eight)) << true << 1
        << 16 << 4;
    QTest::newRow("data cut short: what is there plays")
        << riff(fmtChunk(1, 1, 8000, 16) + chunk("data", eight, 1000)) << true << 1 << 16 << 4;
    QTest::newRow("half a frame at the end is dropped")
        << riff(fmtChunk(1, 2, 8000, 16) + chunk("data", QByteArray(10, '\0'))) << true << 2 << 16
        << 2;

    QTest::newRow("24-bit") << riff(fmtChunk(1, 1, 8000, 24) + chunk("data", QByteArray(9, 0)))
                            << false << 0 << 0 << 0;
    QTest::newRow("float samples")
        << riff(fmtChunk(3, 1, 8000, 32) + chunk("data", eight)) << false << 0 << 0 << 0;
    QTest::newRow("three channels")
        << riff(fmtChunk(1, 3, 8000, 16) + chunk("data", QByteArray(12, 0))) << false << 0 << 0
        << 0;
    QTest::newRow("rate 0") << riff(fmtChunk(1, 1, 0, 16) + chunk("data", eight)) << false << 0 << 0
                            << 0;
    QTest::newRow("data before fmt")
        << riff(chunk("data", eight) + fmtChunk(1, 1, 8000, 16)) << false << 0 << 0 << 0;
    QTest::newRow("no data chunk") << riff(fmtChunk(1, 1, 8000, 16)) << false << 0 << 0 << 0;
    QTest::newRow("empty data chunk")
        << riff(fmtChunk(1, 1, 8000, 16) + chunk("data", {})) << false << 0 << 0 << 0;
    QTest::newRow("fmt chunk cut short")
        << riff(fmtChunk(1, 1, 8000, 16).left(14)) << false << 0 << 0 << 0;
    QTest::newRow("not RIFF") << QByteArray("RIFX\0\0\0\0WAVE", 12) << false << 0 << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0 << 0;
    QTest::newRow("a text file") << QByteArray("just some words, not a sound\n") << false << 0 << 0
                                 << 0;
}

void tst_Sound::parseWav()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    const std::optional<WavSound> sound =
        ::parseWav(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QCOMPARE(sound.has_value(), accepted);
    if (!accepted)
        return;
    QTEST(sound->channels, "channels");
    QTEST(sound->bitsPerSample, "bits");
    QTEST(int(sound->frameCount()), "frames");
}

void tst_Sound::playsAtItsPitch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("Alm.wav, 16-bit mono") << "Alm.wav" << QByteArray();
    QTest::newRow("8-bit stereo at 11025 Hz") << "Stereo8.wav" << toneWav(880, 0.4, 8, 2, 11025);
    QTest::newRow("16-bit stereo at 44100 Hz") << "Stereo16.wav" << toneWav(880, 0.4, 16, 2, 44100);
}

void tst_Sound::playsAtItsPitch()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QVERIFY(placeSoundFile(name, content));
    const std::optional<Heard> heard = hear(systemSoundPlayer(), name, 1.5);
    QVERIFY2(heard, "the recording did not start");
    QVERIFY2(std::abs(heard->hz - 880) < 880 * 0.03, qPrintable(QString::number(heard->hz)));
    // The whole 0.4 s is heard: neither the start nor the end is lost.
    QVERIFY2(heard->loudSeconds >= 0.37 && heard->loudSeconds <= 0.45,
             qPrintable(QString::number(heard->loudSeconds)));
}

void tst_Sound::workingFolderFirstThenInstalled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("hz");
    QTest::newRow("in both: the working folder's") << "Alm.wav" << 880.0;
    QTest::newRow("installed only") << "T6_Long.wav" << 660.0;
}

void tst_Sound::workingFolderFirstThenInstalled()
{
    QFETCH(QString, name);
    QFETCH(double, hz);
    const QString installed = m_dir.filePath(QStringLiteral("installed"));
    QVERIFY(QDir().mkpath(installed));
    QVERIFY(writeFile(installed + QStringLiteral("/Alm.wav"), toneWav(440, 0.4)));
    QVERIFY(writeFile(installed + QStringLiteral("/T6_Long.wav"), toneWav(660, 0.4)));
    QVERIFY(!QFile::exists(QStringLiteral("T6_Long.wav")));
    auto player = makeAlsaSoundPlayer({QString(), installed});

    const std::optional<Heard> heard = hear(*player, name, 1.5);
    QVERIFY2(heard, "the recording did not start");
    QVERIFY2(std::abs(heard->hz - hz) < hz * 0.03, qPrintable(QString::number(heard->hz)));
}

void tst_Sound::unplayableFileIsSilent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << "Missing.wav" << QByteArray();
    QTest::newRow("not a wav") << "Text.wav" << QByteArray("T1_Long\n");
    QTest::newRow("24-bit wav") << "Deep.wav"
                                << riff(fmtChunk(1, 1, kRate, 24) +
                                        chunk("data", QByteArray(30000, 'x')));
    // Opening a fifo for reading would wait for a writer that never comes.
    QTest::newRow("a fifo by that name") << "Fifo.wav" << QByteArray("fifo");
}

void tst_Sound::unplayableFileIsSilent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QVERIFY(placeSoundFile(name, content));
    const std::optional<Heard> heard = hear(systemSoundPlayer(), name, 0.8);
    QVERIFY2(heard, "the recording did not start");
    QVERIFY2(heard->peak < 100, qPrintable(QString::number(heard->peak)));
}

void tst_Sound::newSoundCutsOffTheOnePlaying()
{
    QVERIFY(writeFile(QStringLiteral("Long.wav"), toneWav(440, 3.0)));
    Recorder recorder;
    QVERIFY(recorder.start());
    const qsizetype from = recorder.mark();
    systemSoundPlayer().play(QStringLiteral("Long.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(listen(recorder.since(from)).loudSeconds > 0.2, 5000);
    systemSoundPlayer().play(QStringLiteral("Alm.wav"));
    const qsizetype cut = recorder.mark();
    const Heard whole = listen(recorder.after(from, 4.0));
    // What was on its way to the speaker when the new sound came still plays out.
    const qsizetype settled = cut + qsizetype(0.2 * kRate) * 2;
    const Heard afterCut = listen(recorder.after(settled, 1.0));
    // The long sound stopped for the new one rather than playing on for its three
    // seconds, and the new one is the last heard.
    QVERIFY2(whole.loudSeconds < 1.5, qPrintable(QString::number(whole.loudSeconds)));
    QVERIFY2(std::abs(afterCut.hz - 880) < 880 * 0.03, qPrintable(QString::number(afterCut.hz)));
    QVERIFY2(afterCut.loudSeconds < 0.4, qPrintable(QString::number(afterCut.loudSeconds)));
}

void tst_Sound::serverStartedLateIsFound()
{
    // The server goes away: a new player's first play finds nobody, and the system player
    // still holds a device opened on the old server. Both are heard once it is back.
    stopServer();
    auto player = makeAlsaSoundPlayer({QString()});
    player->play(QStringLiteral("Alm.wav"));
    QTest::qWait(500);
    QVERIFY2(startServer(), "the private PulseAudio server did not restart");

    for (SoundPlayer *which : {player.get(), &systemSoundPlayer()}) {
        const std::optional<Heard> heard = hear(*which, QStringLiteral("Alm.wav"), 1.5);
        QVERIFY2(heard, "the recording did not start");
        QVERIFY2(std::abs(heard->hz - 880) < 880 * 0.03, qPrintable(QString::number(heard->hz)));
    }
}

void tst_Sound::serverThatNeverAnswersHoldsNothingUp()
{
    const QString path = m_dir.filePath(QStringLiteral("frozen"));
    FrozenServer frozen(path);
    QVERIFY(frozen.isListening());
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + path).toLocal8Bit());

    // The bounds below are far above what a working player needs and far below what a
    // waiting one takes (the audio system waits tens of seconds, or for ever).
    auto player = makeAlsaSoundPlayer({QString()});
    QElapsedTimer clock;
    clock.start();
    player->play(QStringLiteral("Alm.wav"));
    QVERIFY2(clock.elapsed() < 500, "the first play waited");

    QList<qint64> ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, [&] {
        ticks << clock.elapsed();
        player->play(QStringLiteral("Alm.wav"));
    });
    clock.restart();
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 20, 10000);
    timer.stop();
    qint64 longestGap = ticks.first();
    for (qsizetype i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    QVERIFY2(longestGap < 750, qPrintable(QString::number(longestGap)));
    QVERIFY2(frozen.acceptWaiting() > 0, "the player never reached the server");

    clock.restart();
    player.reset();
    QVERIFY2(clock.elapsed() < 2000, "destroying the player waited on the server");
    qputenv("PULSE_SERVER", previous);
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

QTEST_GUILESS_MAIN(tst_Sound)
#include "tst_sound.moc"
