// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator program as the demo runs it: its command line (help, version and mistakes end
// it at once and touch nothing; --station is where it works), its scenarios and options, its
// link made and removed around a run that ends on SIGTERM, its trace file, and the three
// default sounds the build makes for the station folder.

#include "host_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// Runs the emulator program as a separate process and judges it from outside: by its exit code,
// its output, the files and links it leaves, and the bytes it answers on its line. Tests that need
// a running box mostly go through startProgram, which returns once the COM1 link exists, and then
// talk to it through a HostLine on that link. Each test or table row gets a fresh temporary
// folder, and cleanup ends the program before that folder goes. The sound tests start no process;
// they read the wav files and compare pitches. The program's path comes from the environment.
QString simProgram()
{
    return qEnvironmentVariable("ZENTROVA_SIM");
}

const QByteArray kDefaultImage = "00080808080808080808082001000705";

// The pitch of one of the build's sounds, from its rising zero crossings, after checking
// that it is the plain wav the monitor plays (PCM, mono, 22050 Hz, 16 bits, 0.3 to 0.6 s).
// What is wrong with the file goes to *error.
double pitchOf(const QString &name, QString *error)
{
    // The folder is a string literal set at build time, joined to the slash by the compiler.
    QFile file(QStringLiteral(ZENTROVA_WAV_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        // Here and below, 0 goes with a filled *error, so callers look at the error before they
        // use the pitch.
        return 0;
    }
    const QByteArray wav = file.readAll();
    // These readers do not check bounds. They may be called only after the size test that opens
    // the condition below, where && stops at the first failure.
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    // Accepts just the 44-byte header with the samples straight after it. The RIFF size leaves out
    // its own first 8 bytes and the data size leaves out the whole header, so a 22094-byte file
    // must say 22086 and 22050. A file with a further chunk, or with no samples, is refused.
    const bool plain = wav.size() > 44 && wav.left(4) == "RIFF" &&
                       u32(4) == quint32(wav.size() - 8) && wav.mid(8, 8) == "WAVEfmt " &&
                       u16(20) == 1 && u16(22) == 1 && u32(24) == 22050 && u16(34) == 16 &&
                       wav.mid(36, 4) == "data" && u32(40) == quint32(wav.size() - 44);
    if (!plain) {
        *error = name + QStringLiteral(": not a plain 22050 Hz 16-bit mono PCM wav");
        return 0;
    }
    const quint32 dataBytes = u32(40);
    // Two bytes make a sample: 22050 data bytes are 11025 samples, which last 0.5 s.
    const double seconds = double(dataBytes) / 2 / 22050;
    if (seconds < 0.3 || seconds > 0.6) {
        *error = name + QStringLiteral(": %1 s long").arg(seconds);
        return 0;
    }
    int crossings = 0;
    qint16 previous = 0;
    for (quint32 i = 0; i < dataBytes / 2; ++i) {
        const qint16 sample = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
        // A rise counts once even if it lands on zero: in -5, 0, 5 the step to 0 counts and the
        // step to 5 does not, as the previous sample is no longer negative. Starting from 0, a
        // sound that opens upwards does not count that first rise.
        if (previous < 0 && sample >= 0)
            ++crossings;
        previous = sample;
    }
    // One rise per period, so 440 rises in 0.5 s give 880 Hz. A rise more or less at the ends
    // moves that by 2 Hz, little beside the 100 Hz the sounds must differ by.
    return crossings / seconds;
}

} // namespace

class tst_SimProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void helpListsTheScenarios();
    void endsAtOnce_data();
    void endsAtOnce();
    void stationFolder();
    void scenario_data();
    void scenario();
    void cycleMovesOn();
    void runsUntilTerminatedAndRemovesItsLink();
    void defaultSounds_data();
    void defaultSounds();

private:
    bool startProgram(const QStringList &args);

    // Declared before m_program and so destroyed after it: the folder outlives the process that
    // keeps its link there.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_program;
};

void tst_SimProgram::initTestCase()
{
    // An unset variable gives an empty path, which fails here too. QtTest then runs none of the
    // tests, instead of failing them one by one.
    QVERIFY2(QFileInfo(simProgram()).isExecutable(), "ZENTROVA_SIM names no program");
}

void tst_SimProgram::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_SimProgram::cleanup()
{
    // Tests that start their own QProcess, or have already ended the program, leave this null.
    if (m_program) {
        m_program->terminate();
        m_program->waitForFinished(5000);
        // Destroying a QProcess kills a program that is still running, so one that ignores the
        // request to end does not outlive its test.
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
    // A started process may not have its line ready yet. The link is the sign that it can be
    // opened, so callers can open COM1 as soon as this returns true.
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
          "extra", "bad-digit", "every-other-poll", "garbage", "--link", "--trace", "--no-pace",
          "--station <DIR>", "--firmware <XX>", "(formerly --version)"})
        QVERIFY2(text.contains(name), name);
}

void tst_SimProgram::endsAtOnce_data()
{
    // Run from a folder of its own with a link and a trace file asked for; "STATION": a
    // station folder, "FILE": a plain file in it.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // what stdout starts with
    QTest::addColumn<QString>("err"); // stderr's one line before "Try ..."; empty: nothing

    const QString usage = QStringLiteral("Usage: zentrova-sim [options]\n");
    QTest::newRow("help") << QStringList{"--help"} << 0 << usage << QString();
    QTest::newRow("short help") << QStringList{"-h", "--station", "STATION"} << 0 << usage
                                << QString();
    // The unknown scenario would give status 2 by itself; asking for help wins.
    QTest::newRow("help before a mistake")
        << QStringList{"--help", "--scenario", "haywire"} << 0 << usage << QString();
    QTest::newRow("version") << QStringList{"--station", "STATION", "--version"} << 0
                             << QStringLiteral("zentrova-sim 1.0.0\nLicense GPLv3+") << QString();
    QTest::newRow("version takes no value any more")
        << QStringList{"--version", "7Q"} << 0 << QStringLiteral("zentrova-sim ") << QString();
    QTest::newRow("unknown option")
        << QStringList{"--colour"} << 2 << QString() << QStringLiteral("Unknown option 'colour'.");
    QTest::newRow("unknown scenario") << QStringList{"--scenario", "haywire"} << 2 << QString()
                                      << QStringLiteral("unknown scenario haywire");
    QTest::newRow("option without its value")
        << QStringList{"--scenario"} << 2 << QString()
        << QStringLiteral("Missing value after '--scenario'.");
    // Positions count from 1 at the M, so in M122222200 and its line feed, 11 is the line feed.
    QTest::newRow("bad digit outside the report")
        << QStringList{"--scenario", "bad-digit", "--position", "11"} << 2 << QString()
        << QStringLiteral("--position must be 2 to 9");
    QTest::newRow("delay not a number")
        << QStringList{"--scenario", "late", "--delay", "soon"} << 2 << QString()
        << QStringLiteral("--delay takes a number, not 'soon'");
    QTest::newRow("three-character firmware") << QStringList{"--firmware", "123"} << 2 << QString()
                                              << QStringLiteral("--firmware takes 2 characters");
    QTest::newRow("short image") << QStringList{"--image", "0008"} << 2 << QString()
                                 << QStringLiteral("--image takes 32 characters");
    QTest::newRow("an argument") << QStringList{"COM1"} << 2 << QString()
                                 << QStringLiteral("Unexpected argument 'COM1'.");
    QTest::newRow("missing station folder")
        << QStringList{"--station", "STATION/nowhere"} << 2 << QString()
        << QStringLiteral("--station: no such folder: STATION/nowhere");
    QTest::newRow("station folder is a file") << QStringList{"--station", "FILE"} << 2 << QString()
                                              << QStringLiteral("--station: not a folder: FILE");
}

void tst_SimProgram::endsAtOnce()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QTemporaryDir station;
    QVERIFY(station.isValid());
    const QString file = station.filePath(QStringLiteral("notes.txt"));
    {
        QFile notes(file);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("x");
    }
    // Takes its text by value and returns the changed copy. It fills in the arguments and the
    // expected message alike, so a message that quotes a path matches the path that was passed.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("STATION"), station.path())
            .replace(QStringLiteral("FILE"), file);
    };
    for (QString &arg : args)
        arg = fill(arg);
    // A stale COM1 link and an old trace in both folders: a run would replace the one and
    // empty the other.
    for (const QString &folder : {m_dir->path(), station.path()}) {
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/gone"), folder + QStringLiteral("/COM1")));
        QFile trace(folder + QStringLiteral("/trace.txt"));
        QVERIFY(trace.open(QIODevice::WriteOnly));
        trace.write("old");
    }
    // System is needed for the stale links: QDir leaves a link with no target out of the list
    // without it.
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System;
    const QStringList launchBefore = QDir(m_dir->path()).entryList(all);
    const QStringList stationBefore = QDir(station.path()).entryList(all);

    QProcess program;
    program.setWorkingDirectory(m_dir->path());
    // The row's arguments come last, so a trailing --scenario really has no value after it. The
    // options before them ask for a link and a trace, which gives a run that wrongly goes ahead
    // something to touch.
    program.start(simProgram(),
                  QStringList{"--link", "COM1", "--trace", "trace.txt", "--no-pace"} + args);
    // A program that went on to run would not end by itself, so it fails here after five seconds.
    QVERIFY(program.waitForFinished(5000));
    const QString stdoutText = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    if (out.isEmpty())
        QCOMPARE(stdoutText, QString());
    else
        QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
    if (err.isEmpty())
        QCOMPARE(stderrText, QString());
    else
        QCOMPARE(stderrText, QStringLiteral("zentrova-sim: ") + fill(err) +
                                 QStringLiteral("\nTry 'zentrova-sim --help'.\n"));

    // No link, no trace, nothing else, neither where it started nor in the station.
    QCOMPARE(QDir(m_dir->path()).entryList(all), launchBefore);
    QCOMPARE(QDir(station.path()).entryList(all), stationBefore);
    // Equal name lists do not rule out a replaced link or an emptied trace under the same name, so
    // the target and the contents are checked as well.
    for (const QString &folder : {m_dir->path(), station.path()}) {
        QCOMPARE(QFileInfo(folder + QStringLiteral("/COM1")).symLinkTarget(),
                 QStringLiteral("/dev/pts/gone"));
        QFile trace(folder + QStringLiteral("/trace.txt"));
        QVERIFY(trace.open(QIODevice::ReadOnly));
        QCOMPARE(trace.readAll(), QByteArray("old"));
    }
}

void tst_SimProgram::stationFolder()
{
    // Relative paths are taken in the station folder, whatever folder it was started from.
    QTemporaryDir station;
    QVERIFY(station.isValid());
    // Declared after the station folder, so if a check returns early the process is killed before
    // its folder is removed.
    QProcess program;
    program.setWorkingDirectory(m_dir->path());
    program.start(simProgram(), {"--station", station.path(), "--link", "COM1", "--trace",
                                 "trace.txt", "--no-pace"});
    QVERIFY(program.waitForStarted(5000));
    const QString link = station.filePath(QStringLiteral("COM1"));
    // The link must appear in the station folder although the program was started elsewhere with
    // the bare name COM1.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(link).isSymLink(); }, 5000));
    {
        HostLine host(link);
        QVERIFY(host.isOpen());
        QVERIFY(host.send("M\r\n"));
        QCOMPARE(host.readUntil("\n"), QByteArray("M122222200\n"));
    }
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(station.filePath(QStringLiteral("trace.txt"))).size() > 0);
    // Nothing may land in the folder the program was started from.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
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
    // Position 5 is the fourth character after the M: M122222200 becomes M122G22200.
    QTest::newRow("bad digit at OUT-3") << QStringList{"--scenario", "bad-digit", "--position", "5"}
                                        << QByteArray("M\r\n") << QByteArray("M122G22200\n");
    QTest::newRow("bad digit at the tone digit")
        << QStringList{"--scenario", "bad-digit", "--position", "9"} << QByteArray("M\r\n")
        << QByteArray("M1222222G0\n");
    QTest::newRow("cycle starts disarmed")
        << QStringList{"--scenario", "cycle"} << QByteArray("M\r\n") << QByteArray("M022222200\n");
    QTest::newRow("extra bytes") << QStringList{"--scenario", "extra", "--extra", "ZZ"}
                                 << QByteArray("M\r\n") << QByteArray("M122222200\nZZ");
    QTest::newRow("firmware and image")
        << QStringList{"--firmware", "7Q", "--image", "ABCDEF0123456789ABCDEF0123456789"}
        << QByteArray("S\r\n") << QByteArray("S7QABCDEF0123456789ABCDEF0123456789\r\n");
    // The default image has no letters and would look the same in either case, so this row brings
    // its own.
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
    // One row keeps the line's real pace, to show that a slowly sent answer still arrives whole;
    // the others skip the wait. The null test comes first because a test without rows has no tag.
    if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "paced still whole")
        args << QStringLiteral("--no-pace");
    QVERIFY(startProgram(args));
    HostLine host(m_dir->filePath(QStringLiteral("COM1")));
    QVERIFY(host.isOpen());
    QVERIFY(host.send(command));
    // The read returns what came before the awaited bytes too, so stray output ahead of the answer
    // fails the comparison.
    QCOMPARE(host.readUntil(answer), answer);
}

void tst_SimProgram::cycleMovesOn()
{
    // Within a few seconds the demo's cycle goes from disarmed to armed.
    QVERIFY(startProgram(
        {QStringLiteral("--scenario"), QStringLiteral("cycle"), QStringLiteral("--no-pace")}));
    HostLine host(m_dir->filePath(QStringLiteral("COM1")));
    QVERIFY(host.isOpen());
    // This first poll has to come soon after the start, while the cycle is still in its disarmed
    // phase.
    QVERIFY(host.send("M\r\n"));
    QCOMPARE(host.readUntil("\n"), QByteArray("M022222200\n"));
    // The box speaks only when asked, so each try sends a new poll. Reports that still start with
    // M0 just lead to another try until the eight seconds are up.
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
        // The inner block closes the host's end of the line before the program is told to stop.
        HostLine host(m_dir->filePath(QStringLiteral("COM1")));
        QVERIFY(host.isOpen());
        QVERIFY(host.send("M\r\n"));
        QCOMPARE(host.readUntil("\n"), QByteArray("M122222200\n"));
    }
    m_program->terminate();
    QVERIFY(m_program->waitForFinished(5000));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
    // Leaves cleanup nothing to terminate.
    m_program.reset();
    QVERIFY(!QFileInfo(m_dir->filePath(QStringLiteral("COM1"))).isSymLink());

    // Read after the program has ended, so the trace is complete.
    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The poll's bytes as the box took them (one line each, or a few together), then the
    // answer.
    QByteArray polled;
    // Keeps what stands between the quotes on lines from the host: a line ending in > 4D, two
    // spaces and a quoted M adds M. The trace writes CR and LF as a backslash and a letter, so the
    // joined text is the same however the three bytes were grouped.
    for (const QByteArray &line : text.split('\n'))
        if (line.contains(" > "))
            polled += line.mid(line.indexOf(" > ") + 3).split('"').value(1);
    QCOMPARE(polled, QByteArray("M\\r\\n"));
    QVERIFY2(text.endsWith(" < 4D 31 32 32 32 32 32 32 30 30 0A  \"M122222200\\n\"\n"),
             text.constData());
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
    QString error;
    const double hertz = pitchOf(name, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The lower limit also catches a silent file, which has no crossings and so a pitch of 0.
    QVERIFY(hertz > 200 && hertz < 4000);

    // The three must be told apart by ear: each against the other two, whatever rows run.
    for (const QString other : {"T1_Long.wav", "T6_Long.wav", "Alm.wav"}) {
        if (other == name)
            continue;
        // Measured again here instead of being kept from another row, so that a single row can be
        // run by itself.
        const double otherHertz = pitchOf(other, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // With one sound at 880 Hz, another at 950 Hz would fail, being just 70 Hz away.
        QVERIFY2(
            qAbs(otherHertz - hertz) > 100,
            qPrintable(
                QStringLiteral("%1 Hz beside %2 at %3 Hz").arg(hertz).arg(other).arg(otherHertz)));
    }
}

// Makes a QCoreApplication, whose event handling serves the processes and the timed waits; no
// display is needed.
QTEST_GUILESS_MAIN(tst_SimProgram)
#include "tst_simprogram.moc"
