// The emulator program as the demo runs it: its scenarios and options, its link made and
// removed around a run that ends on SIGTERM, its trace file, and the three default sounds
// the build makes for the station folder.

#include "host_line.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

QString simProgram()
{
    return qEnvironmentVariable("ZENTROVA_SIM");
}

const QByteArray kDefaultImage = "00080808080808080808082001000705";

} // namespace

class tst_SimProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void helpListsTheScenarios();
    void badArguments_data();
    void badArguments();
    void scenario_data();
    void scenario();
    void cycleMovesOn();
    void runsUntilTerminatedAndRemovesItsLink();
    void defaultSounds_data();
    void defaultSounds();

private:
    bool startProgram(const QStringList &args);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_program;
};

void tst_SimProgram::initTestCase()
{
    QVERIFY2(QFileInfo(simProgram()).isExecutable(), "ZENTROVA_SIM names no program");
}

void tst_SimProgram::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_SimProgram::cleanup()
{
    if (m_program) {
        m_program->terminate();
        m_program->waitForFinished(5000);
        m_program.reset();
    }
    m_dir.reset();
}

bool tst_SimProgram::startProgram(const QStringList &args)
{
    m_program = std::make_unique<QProcess>();
    m_program->start(
        simProgram(),
        QStringList{QStringLiteral("--link"), m_dir->filePath(QStringLiteral("COM1"))} + args);
    return m_program->waitForStarted(5000) &&
           QTest::qWaitFor([&] { return QFileInfo(m_dir->filePath("COM1")).isSymLink(); }, 5000);
}

void tst_SimProgram::helpListsTheScenarios()
{
    QProcess help;
    help.start(simProgram(), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(5000));
    QCOMPARE(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    for (const char *name :
         {"armed-rx", "disarmed-rx", "armed-tx", "cycle", "silent", "late", "lower-case", "split",
          "extra", "bad-digit", "every-other-poll", "garbage", "--link", "--trace", "--no-pace"})
        QVERIFY2(text.contains(name), name);
}

void tst_SimProgram::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown scenario") << QStringList{"--scenario", "haywire"};
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("option without its value") << QStringList{"--scenario"};
    QTest::newRow("bad digit outside the report")
        << QStringList{"--scenario", "bad-digit", "--position", "11"};
    QTest::newRow("three-character version") << QStringList{"--version", "123"};
}

void tst_SimProgram::badArguments()
{
    QFETCH(QStringList, args);
    QProcess program;
    program.start(simProgram(), QStringList{"--link", m_dir->filePath("COM1")} + args);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(!QFileInfo(m_dir->filePath("COM1")).isSymLink());
}

void tst_SimProgram::scenario_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("default: armed RX, all open")
        << QStringList{} << QByteArray("M\r\n") << QByteArray("M122222200\n");
    QTest::newRow("disarmed-rx") << QStringList{"--scenario", "disarmed-rx"} << QByteArray("M\r\n")
                                 << QByteArray("M022222200\n");
    QTest::newRow("armed-tx") << QStringList{"--scenario", "armed-tx"} << QByteArray("M\r\n")
                              << QByteArray("M344444400\n");
    QTest::newRow("fault on OUT-3")
        << QStringList{"--scenario", "fault"} << QByteArray("M\r\n") << QByteArray("M344844400\n");
    QTest::newRow("bad digit at OUT-3") << QStringList{"--scenario", "bad-digit", "--position", "5"}
                                        << QByteArray("M\r\n") << QByteArray("M122G22200\n");
    QTest::newRow("bad digit at the tone digit")
        << QStringList{"--scenario", "bad-digit", "--position", "9"} << QByteArray("M\r\n")
        << QByteArray("M1222222G0\n");
    QTest::newRow("cycle starts disarmed")
        << QStringList{"--scenario", "cycle"} << QByteArray("M\r\n") << QByteArray("M022222200\n");
    QTest::newRow("extra bytes") << QStringList{"--scenario", "extra", "--extra", "ZZ"}
                                 << QByteArray("M\r\n") << QByteArray("M122222200\nZZ");
    QTest::newRow("version and image")
        << QStringList{"--version", "7Q", "--image", "ABCDEF0123456789ABCDEF0123456789"}
        << QByteArray("S\r\n") << QByteArray("S7QABCDEF0123456789ABCDEF0123456789\r\n");
    QTest::newRow("lower-case") << QStringList{"--scenario", "lower-case", "--image",
                                               "ABCDEF0123456789ABCDEF0123456789"}
                                << QByteArray("S\r\n")
                                << QByteArray("S12abcdef0123456789abcdef0123456789\r\n");
    QTest::newRow("paced still whole") << QStringList{"--scenario", "armed-rx"}
                                       << QByteArray("S\r\n") << "S12" + kDefaultImage + "\r\n";
}

void tst_SimProgram::scenario()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "paced still whole")
        args << QStringLiteral("--no-pace");
    QVERIFY(startProgram(args));
    HostLine host(m_dir->filePath(QStringLiteral("COM1")));
    QVERIFY(host.isOpen());
    QVERIFY(host.send(command));
    QCOMPARE(host.readUntil(answer), answer);
}

void tst_SimProgram::cycleMovesOn()
{
    // Within a few seconds the demo's cycle goes from disarmed to armed.
    QVERIFY(startProgram(
        {QStringLiteral("--scenario"), QStringLiteral("cycle"), QStringLiteral("--no-pace")}));
    HostLine host(m_dir->filePath(QStringLiteral("COM1")));
    QVERIFY(host.isOpen());
    QVERIFY(host.send("M\r\n"));
    QCOMPARE(host.readUntil("\n"), QByteArray("M022222200\n"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            host.send("M\r\n");
            return host.readUntil("\n", 500).startsWith("M1");
        },
        8000));
}

void tst_SimProgram::runsUntilTerminatedAndRemovesItsLink()
{
    const QString trace = m_dir->filePath(QStringLiteral("trace.txt"));
    QVERIFY(startProgram({QStringLiteral("--trace"), trace, QStringLiteral("--no-pace")}));
    {
        HostLine host(m_dir->filePath(QStringLiteral("COM1")));
        QVERIFY(host.isOpen());
        QVERIFY(host.send("M\r\n"));
        QCOMPARE(host.readUntil("\n"), QByteArray("M122222200\n"));
    }
    m_program->terminate();
    QVERIFY(m_program->waitForFinished(5000));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
    m_program.reset();
    QVERIFY(!QFileInfo(m_dir->filePath(QStringLiteral("COM1"))).isSymLink());

    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains(" > 4D  \"M\"\n"), text.constData());
    QVERIFY2(text.contains(" > 0A  \"\\n\"\n"), text.constData());
    QVERIFY2(text.contains("\"M122222200\\n\"\n"), text.constData());
}

void tst_SimProgram::defaultSounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("RX sequence") << "T1_Long.wav";
    QTest::newRow("TX sequence") << "T6_Long.wav";
    QTest::newRow("alarm") << "Alm.wav";
}

void tst_SimProgram::defaultSounds()
{
    QFETCH(QString, name);
    QFile file(QStringLiteral(ZENTROVA_WAV_DIR "/") + name);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray wav = file.readAll();
    QVERIFY(wav.size() > 44);
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(u32(4), quint32(wav.size() - 8));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(u16(20), quint16(1));     // PCM
    QCOMPARE(u16(22), quint16(1));     // mono
    QCOMPARE(u32(24), quint32(22050)); // rate
    QCOMPARE(u16(34), quint16(16));    // bits
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    const quint32 dataBytes = u32(40);
    QCOMPARE(dataBytes, quint32(wav.size() - 44));
    const double seconds = double(dataBytes) / 2 / 22050;
    QVERIFY2(seconds >= 0.3 && seconds <= 0.6, qPrintable(QString::number(seconds)));

    // Count rising zero crossings for the pitch; the three must be told apart by ear.
    int crossings = 0;
    qint16 previous = 0;
    for (quint32 i = 0; i < dataBytes / 2; ++i) {
        const qint16 sample = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
        if (previous < 0 && sample >= 0)
            ++crossings;
        previous = sample;
    }
    const double hertz = crossings / seconds;
    static QList<double> pitches;
    for (double other : pitches)
        QVERIFY2(qAbs(other - hertz) > 100, qPrintable(QString::number(hertz)));
    pitches << hertz;
    QVERIFY(hertz > 200 && hertz < 4000);
}

QTEST_GUILESS_MAIN(tst_SimProgram)
#include "tst_simprogram.moc"
