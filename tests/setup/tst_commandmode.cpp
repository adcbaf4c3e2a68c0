// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_mode.h"
#include "no_display.h"
#include "qccom32.h"
#include "scripted_port.h"
#include "settings_file.h"
#include "test_files.h"
#include "test_station.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <memory>

namespace {

const QByteArray kDefaultImage = "00080808080808080808082001000705";
// OUT-5 on are OFF, N.C. on OUT-1 and OUT-2, every delay its own, feedback on OUT-1, the
// timeout tone off with a delay of its own that the copy must keep.
const QByteArray kFirstBoxImage = "030B0A0908070605040302080001040C";

// One run of the command mode, its status and what it printed.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// The waits of the transfers at a tenth: the box answers unpaced.
constexpr double kWaitScale = 0.1;

Run runMode(CommandAction action, const QString &file, int port, bool terminal = false,
            SerialLine *line = nullptr)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    TQCCom32 component;
    CommandMode mode(out, err, terminal, line ? *line : component, kWaitScale);
    run.status = mode.run(action, file, port);
    return run;
}

QByteArray fileWith(const QByteArray &image, const QByteArray &more = {})
{
    return "Zentrova TR Sequencer settings, version 1\nImage = " + image +
           "\nChecksum = " + WriteCommandChecksum(image) + "\n" + more;
}

// The station folder's own files, its COMn entries left out.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                      QDir::Hidden | QDir::System))
        if (!name.startsWith(QLatin1String("COM")) && !name.startsWith("no-such-adapter"))
            files.append(name);
    return files;
}

} // namespace

class tst_CommandMode : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readWriteCompare();
    void onScriptedLine_data();
    void onScriptedLine();
    void refusedFileSendsNothing_data();
    void refusedFileSendsNothing();
    void transferFailures_data();
    void transferFailures();
    void progressOnTerminal();
    void programWithoutDisplay_data();
    void programWithoutDisplay();
    void interruptedTransferEnds_data();
    void interruptedTransferEnds();
    void killedReadLeavesNoHalfFile_data();
    void killedReadLeavesNoHalfFile();

private:
    QString path(const QString &name) const { return m_station->path() + '/' + name; }

    std::unique_ptr<TestStation> m_station;
    SequencerEmulator m_second;
};

void tst_CommandMode::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QFile::remove(m_station->portPath(2));
    m_second.setPaced(false);
    QVERIFY2(m_second.start(m_station->portPath(2)), qPrintable(m_second.errorString()));
}

void tst_CommandMode::cleanup()
{
    m_second.stop();
    m_station.reset();
}

void tst_CommandMode::readWriteCompare()
{
    SequencerEmulator &first = m_station->box();
    first.setStoredImage(kFirstBoxImage);
    first.setFirmwareVersion("31");
    const QString file = path("mast.zts");

    const Run read = runMode(CommandAction::Read, file, 1);
    QCOMPARE(read.status, kExitSuccess);
    QVERIFY2(read.err.endsWith("Vornex: COM1: read the settings (firmware version 31) into " +
                               file + "\n"),
             qPrintable(read.err));
    QVERIFY(m_station->waitForReceived("S\r\nR\r\n"));
    const SettingsFileResult saved = ReadSettingsFile(file);
    QVERIFY2(saved.settings, qPrintable(saved.message(file)));
    QCOMPARE(EncodeSettingsImage(*saved.settings), kFirstBoxImage);
    QVERIFY(readFile(file).contains("\nOUT-5 Rx = OFF\n"));
    QVERIFY(readFile(file).contains("\nTimeout delay = 6.5 mins\n"));

    const Run differs = runMode(CommandAction::Compare, file, 2);
    QCOMPARE(differs.status, kExitFailure);
    const QStringList lines = differs.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY(lines.contains("OUT-1 Rx: the box has N.O., the file has N.C."));
    QVERIFY(lines.contains("OUT-5 Rx: the box has N.O., the file has OFF"));
    QVERIFY(lines.contains("TX delay OUT-1 to OUT-2: the box has 100 ms, the file has 250 ms"));
    QVERIFY(lines.contains("TX timeout tone: the box has Tone Enabled, the file has Tone "
                           "Disabled"));
    QVERIFY2(
        differs.err.endsWith(
            QStringLiteral("the box differs from %1 in %2 settings\n").arg(file).arg(lines.size())),
        qPrintable(differs.err));
    QCOMPARE(m_second.storedImage(), kDefaultImage);

    m_second.clearTrace();
    const Run write = runMode(CommandAction::Write, file, 2);
    QCOMPARE(write.status, kExitSuccess);
    const QByteArray sent = BuildWriteCommand(kFirstBoxImage) + QByteArray("R\r\nS\r\nR\r\n");
    QVERIFY(QTest::qWaitFor([&] { return m_second.received() == sent; }, 5000));
    QCOMPARE(m_second.storedImage(), kFirstBoxImage);
    QVERIFY2(write.err.endsWith("the box holds its settings (firmware version 12)\n"),
             qPrintable(write.err));

    const Run same = runMode(CommandAction::Compare, file, 2);
    QCOMPARE(same.status, kExitSuccess);
    QCOMPARE(same.out, QString());
    QVERIFY(
        same.err.endsWith(QStringLiteral("COM2: the box holds the settings of %1\n").arg(file)));
    // The file was only ever read after the first read wrote it.
    QCOMPARE(EncodeSettingsImage(*ReadSettingsFile(file).settings), kFirstBoxImage);
}

// The command mode on the line it is handed, call by call: the same script as the window's,
// on the port asked for, with nothing asked of anybody when the port does not open.
void tst_CommandMode::onScriptedLine_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("answer"); // what the box says to "S"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("outcome"); // the end of the last line on stderr

    const QByteArray good = "S31" + kFirstBoxImage + "\r\n";
    // The port is tried before the script, whose own first step opens it again.
    const QString read = QStringLiteral("open open purge S\r\n receive R\r\n close");
    QTest::newRow("read") << int(CommandAction::Read) << true << good << kExitSuccess << read
                          << "read the settings (firmware version 31) into @";
    QTest::newRow("read, no answer")
        << int(CommandAction::Read) << true << QByteArray() << kExitFailure << read
        << "COM3: read failed: no answer from the box";
    QTest::newRow("read, port refused")
        << int(CommandAction::Read) << false << good << kExitFailure << "open"
        << "Error opening COM3: scripted refusal";
    QTest::newRow("compare, the same") << int(CommandAction::Compare) << true << good
                                       << kExitSuccess << read << "the box holds the settings of @";
}

void tst_CommandMode::onScriptedLine()
{
    QFETCH(int, action);
    QFETCH(bool, opens);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(QString, calls);
    QFETCH(QString, outcome);
    const QString file = path("scripted.zts");
    if (CommandAction(action) == CommandAction::Compare)
        QVERIFY(writeFile(file, fileWith(kFirstBoxImage)));
    outcome.replace(QLatin1Char('@'), file);

    ScriptedPort line;
    line.openSucceeds = opens;
    if (!answer.isEmpty())
        line.replies.insert("S\r\n", answer);
    const Run run = runMode(CommandAction(action), file, 3, false, &line);
    QCOMPARE(run.status, status);
    QCOMPARE(line.Port(), 3);
    QCOMPARE(line.log.join(QLatin1Char(' ')), calls);
    QVERIFY2(run.err.endsWith(outcome + QLatin1Char('\n')), qPrintable(run.err));
    QVERIFY(!line.Opened());
    // Nothing reached the box on the pseudo-terminals.
    QCOMPARE(m_station->box().received(), QByteArray());
}

void tst_CommandMode::refusedFileSendsNothing_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QByteArray good = FormatSettingsFile(SequencerSettings{});
    const QList<std::tuple<const char *, QByteArray, QString>> files = {
        {"bad checksum", QByteArray(good).replace("Checksum = 5F", "Checksum = 5E"),
         "line 5: the checksum 5E does not match the image"},
        {"contradicting line", QByteArray(good).replace("OUT-2 Rx = N.O.", "OUT-2 Rx = N.C."),
         "line 7: \"OUT-2 Rx = N.C.\" contradicts the image"},
        {"unknown format version", QByteArray(good).replace("version 1", "version 1.5"),
         "line 1: format version \"1.5\" is not known"},
        {"field the window cannot show", fileWith("00080808080808080808080901000705"),
         "line 2: the image's outputs in use field is 09"},
        {"missing file", QByteArray(), ": No such file or directory"},
    };
    for (const auto &[name, text, message] : files) {
        QTest::addRow("write, %s", name) << int(CommandAction::Write) << text << message;
        QTest::addRow("compare, %s", name) << int(CommandAction::Compare) << text << message;
    }
}

void tst_CommandMode::refusedFileSendsNothing()
{
    QFETCH(int, action);
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const QString file = path("mast.zts");
    if (!text.isEmpty())
        QVERIFY(writeFile(file, text));

    const Run run = runMode(static_cast<CommandAction>(action), file, 1);
    QCOMPARE(run.status, kExitBadInput);
    QVERIFY2(run.err.startsWith("Vornex: " + file), qPrintable(run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.err.count('\n'), 1);
    QCOMPARE(run.out, QString());
    QTest::qWait(50);
    QCOMPARE(m_station->box().received(), QByteArray());
    QCOMPARE(m_station->box().storedImage(), kDefaultImage);
}

void tst_CommandMode::transferFailures_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read, silent box") << int(CommandAction::Read) << "silent"
                                      << "COM1: read failed: no answer from the box";
    QTest::newRow("read, garbled answer") << int(CommandAction::Read) << "short"
                                          << "COM1: read failed: wrong answer from the box: \"";
    QTest::newRow("read, port missing") << int(CommandAction::Read) << "no port"
                                        << "Error opening COM1: ";
    QTest::newRow("compare, silent box") << int(CommandAction::Compare) << "silent"
                                         << "COM1: read failed: no answer from the box";
    QTest::newRow("write, box ignores it") << int(CommandAction::Write) << "ignore"
                                           << "COM1: write failed: read-back mismatch: the box "
                                              "holds 00080808080808080808082001000705, not ";
    QTest::newRow("write, silent box") << int(CommandAction::Write) << "silent"
                                       << "COM1: write failed: no answer from the box to the "
                                          "read-back";
    QTest::newRow("write, port missing") << int(CommandAction::Write) << "no port"
                                         << "Error opening COM1: ";
}

void tst_CommandMode::transferFailures()
{
    QFETCH(int, action);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    SequencerEmulator &box = m_station->box();
    const QString file = path("mast.zts");
    SequencerSettings other;
    other.TxDelay[0] = 0;
    if (action != int(CommandAction::Read))
        QVERIFY(writeFile(file, FormatSettingsFile(other)));
    if (fault == "silent")
        box.setFaults({.silent = true});
    else if (fault == "short")
        box.setFaults({.garbage = true});
    else if (fault == "ignore")
        box.setFaults({.ignoreWrites = true});
    else
        QVERIFY(m_station->makeMissingPort(1));
    const QByteArray before = readFile(file);

    const Run run = runMode(static_cast<CommandAction>(action), file, 1);
    QCOMPARE(run.status, kExitFailure);
    QVERIFY2(run.err.contains("Vornex: " + reason), qPrintable(run.err));
    if (fault == "no port") {
        // At once: the one line is the port's error, and nothing else was tried.
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.err.startsWith("Vornex: Error opening COM1: "));
    }
    // A failed read leaves the file as it was (here: none), a failed write the file too.
    QCOMPARE(readFile(file), before);
    QCOMPARE(filesIn(m_station->path()),
             action == int(CommandAction::Read) ? QStringList() : QStringList{"mast.zts"});
}

void tst_CommandMode::progressOnTerminal()
{
    const QString file = path("mast.zts");
    QVERIFY(writeFile(file, FormatSettingsFile(SequencerSettings{})));
    const Run lines = runMode(CommandAction::Write, file, 1);
    QCOMPARE(
        lines.err.split('\n', Qt::SkipEmptyParts),
        QStringList(
            {"Vornex: COM1: opening the port", "Vornex: COM1: sending settings",
             "Vornex: COM1: waiting for the box (5.5 s)", "Vornex: COM1: ending the exchange",
             "Vornex: COM1: waiting for the box (1.5 s)", "Vornex: COM1: asking for the settings",
             "Vornex: COM1: waiting for the box (1 s)", "Vornex: COM1: taking the answer",
             "Vornex: COM1: ending the exchange", "Vornex: COM1: closing the port",
             "Vornex: COM1: wrote " + file +
                 "; the box holds its settings (firmware version 12)"}));

    const Run terminal = runMode(CommandAction::Write, file, 1, true);
    QCOMPARE(terminal.status, kExitSuccess);
    // One line, rewritten: no line end before the outcome's.
    QCOMPARE(terminal.err.count('\n'), 1);
    QVERIFY(terminal.err.contains(QStringLiteral(
        "\r\x1b[KCOM1: opening the port\u2026 sending settings\u2026 waiting for the box (5.5 s)"
        "\u2026\r")));
    QVERIFY(terminal.err.endsWith("\r\x1b[KVornex: COM1: wrote " + file +
                                  "; the box holds its settings (firmware version 12)\n"));
}

void tst_CommandMode::programWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::newRow("write of a bad file")
        << QStringList{"--write", "bad.zts"} << 2
        << "Vornex: STATION/bad.zts, line 3: the checksum 00 does not match the image";
    QTest::newRow("port that cannot be opened")
        << QStringList{"--compare", "good.zts", "--port", "7"} << 1
        << "Vornex: Error opening COM7: ";
    QTest::newRow("two actions") << QStringList{"--read", "a.zts", "--compare", "b.zts"} << 2
                                 << "Vornex: --read, --write and --compare go one at a time\n";
    QTest::newRow("port out of range") << QStringList{"--read", "a.zts", "--port", "COM2"} << 2
                                       << "Vornex: --port: not a port number from 1 to 256: COM2";
    QTest::newRow("port without an action")
        << QStringList{"--port", "2"} << 2
        << "Vornex: --port goes with --read, --write or --compare\n";
    QTest::newRow("action and a file to open")
        << QStringList{"--read", "a.zts", "b.zts"} << 2
        << "Vornex: a file to open goes without --read, --write or --compare\n";
}

void tst_CommandMode::programWithoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, err);
    QVERIFY(writeFile(path("bad.zts"), fileWith(kDefaultImage).replace("= 5F", "= 00")));
    QVERIFY(writeFile(path("good.zts"), fileWith(kDefaultImage)));
    QVERIFY(m_station->makeMissingPort(7));

    QProcess run;
    run.setProcessEnvironment(noDisplayEnvironment());
    run.setWorkingDirectory(m_station->path());
    run.start(QStringLiteral(VORNEX_PROGRAM), args);
    QVERIFY2(run.waitForFinished(20000), qPrintable(run.errorString()));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), status);
    const QString stderrText = QString::fromLocal8Bit(run.readAllStandardError());
    QVERIFY2(stderrText.startsWith(QString(err).replace("STATION", m_station->path())),
             qPrintable(stderrText));
    QCOMPARE(run.readAllStandardOutput(), QByteArray());
    QCOMPARE(m_station->box().received(), QByteArray());
}

void tst_CommandMode::interruptedTransferEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void tst_CommandMode::interruptedTransferEnds()
{
    QFETCH(int, signal);
    QProcess run;
    run.setWorkingDirectory(m_station->path());
    run.start(QStringLiteral(VORNEX_PROGRAM), {"--read", "mast.zts"});
    QVERIFY(run.waitForStarted());
    QVERIFY(m_station->waitForReceived("S\r\n", 10000));
    ::kill(static_cast<pid_t>(run.processId()), signal);
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), kExitFailure);
    QVERIFY(run.readAllStandardError().endsWith(
        "Vornex: COM1: interrupted; the transfer did not end\n"));
    QCOMPARE(filesIn(m_station->path()), QStringList());
    // The port is free again at once.
    TQCCom32 port;
    QVERIFY2(port.Open(), qPrintable(port.OpenFailureText()));
}

void tst_CommandMode::killedReadLeavesNoHalfFile_data()
{
    QTest::addColumn<bool>("fileBefore");
    QTest::newRow("no file before") << false;
    QTest::newRow("a file before") << true;
}

void tst_CommandMode::killedReadLeavesNoHalfFile()
{
    QFETCH(bool, fileBefore);
    const QString file = path("mast.zts");
    const QByteArray old = FormatSettingsFile(SequencerSettings{});
    if (fileBefore)
        QVERIFY(writeFile(file, old));
    m_station->box().setStoredImage(kFirstBoxImage);

    QProcess run;
    run.setWorkingDirectory(m_station->path());
    run.start(QStringLiteral(VORNEX_PROGRAM), {"--read", "mast.zts"});
    QVERIFY(run.waitForStarted());
    // Killed while the box is given its time, the answer on its way.
    QVERIFY(m_station->waitForReceived("S\r\n", 10000));
    QVERIFY(m_station->waitForSent(37, 10000));
    ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);

    QCOMPARE(filesIn(m_station->path()), fileBefore ? QStringList{"mast.zts"} : QStringList());
    if (fileBefore)
        QCOMPARE(readFile(file), old);
}

QTEST_GUILESS_MAIN(tst_CommandMode)
#include "tst_commandmode.moc"
