// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_mode.h"
#include "no_display.h"
#include "qccom32.h"
#include "scripted_port.h"
#include "settings_file.h"
#include "test_files.h"
#include "test_station.h"
#include "transfer_runner.h"
#include "transfer_script.h"
#include "unprivileged.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <QTimer>

#include <QScopeGuard>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sixteen two-digit hexadecimal fields. The pair at offset 22 is the outputs-in-use field: 20
// here, 08 in the image below, and 09 in the file that refusedFileSendsNothing() expects to be
// turned down. The emulator must start with this image, since several tests compare against it
// without having set it.
const QByteArray kDefaultImage = "00080808080808080808082001000705";
// OUT-5 on are OFF, N.C. on OUT-1 and OUT-2, every delay its own, feedback on OUT-1, the
// timeout tone off with a delay of its own that the copy must keep.
const QByteArray kFirstBoxImage = "030B0A0908070605040302080001040C";

// One run of the command mode, its status and what it printed.
struct Run
{
    // No expected status is negative, so a run whose status was not set cannot pass for a result.
    int status = -1;
    QString out;
    QString err;
};

// The waits of the transfers at a tenth: the box answers unpaced.
constexpr double kWaitScale = 0.1;

// Runs the command mode inside the test process, so its waits can be scaled and its output caught
// in strings. With no `line` it drives the real serial component on the station's ports; with one
// it drives that object, and no pseudo-terminal is involved. `terminal` selects the rewritten
// progress line instead of one line per step.
Run runMode(CommandAction action, const QString &file, int port, bool terminal = false,
            SerialLine *line = nullptr)
{
    // The two text streams write straight into this object's strings, so it has to be declared
    // before them and outlive them.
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
    // Hidden and System widen the listing to dot files and odd entries, so a temporary file left
    // behind by a failed or killed read shows up in the tests that expect an exact list.
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                      QDir::Hidden | QDir::System))
        if (!name.startsWith(QLatin1String("COM")) && !name.startsWith("no-such-adapter"))
            files.append(name);
    return files;
}

// When the box took the first byte of `what` from the program (searching from its byte
// `from` on), and when it took the last: milliseconds since the emulator started.
QList<std::pair<qint64, char>> hostBytes(const SequencerEmulator &box)
{
    // Gives one pair for each byte, in the order of the trace, so that a position in the joined
    // text is also a position in this list. Bytes that came in one trace entry share that entry's
    // time.
    QList<std::pair<qint64, char>> bytes;
    for (const SequencerEmulator::TraceEntry &entry : box.trace())
        if (entry.fromHost)
            for (const char c : entry.bytes)
                bytes.append({entry.msecs, c});
    return bytes;
}

// Joins the bytes back into one text and searches that, so a command is found even when it arrived
// in several pieces. Returns -1 when `what` is absent; otherwise the result can index `bytes`
// directly.
qsizetype findTaken(const QList<std::pair<qint64, char>> &bytes, const QByteArray &what,
                    qsizetype from)
{
    QByteArray all;
    for (const auto &b : bytes)
        all += b.second;
    return all.indexOf(what, from);
}

// Gives -1 when the bytes did not come. Callers subtract these times from each other, so a
// difference means something only once both commands are known to have arrived.
qint64 firstTakenAt(const SequencerEmulator &box, const QByteArray &what, qsizetype from = 0)
{
    const auto bytes = hostBytes(box);
    const qsizetype at = findTaken(bytes, what, from);
    return at < 0 ? -1 : bytes.at(at).first;
}

// Takes the first occurrence and steps to its last byte: "S\r\n" found at index 40 gives the time
// of index 42. A wait measured from here starts when the box had the whole command, not its first
// byte.
qint64 lastTakenAt(const SequencerEmulator &box, const QByteArray &what)
{
    const auto bytes = hostBytes(box);
    const qsizetype at = findTaken(bytes, what, 0);
    return at < 0 ? -1 : bytes.at(at + what.size() - 1).first;
}

} // namespace

// Some tests call runMode() in this process, with waits at a tenth and the port object open to
// inspection. Others start the real program, which runs its waits at full length, because signals,
// exit codes, closed descriptors and user rights need a process of their own. COM1 leads to the
// station's box and COM2 to m_second.
class tst_CommandMode : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around every data row, not once per function, so each row
    // starts with a new station. The _data functions run before init(), when there is no station
    // yet; that is why their rows use "@" or "STATION" where a path belongs.
    void init();
    void cleanup();

    void readWriteCompare();
    void handWrittenFileWritten();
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
    void outputThatFailsEndsNothing_data();
    void outputThatFailsEndsNothing();
    void hangUpEndsAtOnce_data();
    void hangUpEndsAtOnce();
    void waitsCountFromTheLine();
    void opensThePortOnce();
    void readOnlyTargetRefused();
    void namesAsGiven_data();
    void namesAsGiven();
    void windowEndsOnSignal_data();
    void windowEndsOnSignal();
    void controlCharactersEscaped_data();
    void controlCharactersEscaped();
    void killedReadLeavesNoHalfFile_data();
    void killedReadLeavesNoHalfFile();

private:
    // Valid only between init() and cleanup(), while m_station exists.
    QString path(const QString &name) const { return m_station->path() + '/' + name; }

    std::unique_ptr<TestStation> m_station;
    // Lives as long as the test object and is merely started and stopped around each row, unlike
    // the station, which is built anew. readWriteCompare() is the one test that transfers on it,
    // and it counts on finding the default image there.
    SequencerEmulator m_second;
};

// Puts a box on each of two ports. Whatever entry stands at COM2 is removed first so that the
// second emulator can take the name; the result of the removal is not checked, since having no
// entry there is just as good. Pacing is switched off before the start because the shortened waits
// need quick answers.
void tst_CommandMode::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QFile::remove(m_station->portPath(2));
    m_second.setPaced(false);
    QVERIFY2(m_second.start(m_station->portPath(2)), qPrintable(m_second.errorString()));
}

// The second box goes first, because its port path lies with the station that the next line
// destroys.
void tst_CommandMode::cleanup()
{
    m_second.stop();
    m_station.reset();
}

// Takes one set of settings the whole way round: from the box on COM1 into a file, compared with
// the different box on COM2, written to that box, then compared again without a difference. Each
// step uses what the one before left, so their order matters.
void tst_CommandMode::readWriteCompare()
{
    SequencerEmulator &first = m_station->box();
    first.setStoredImage(kFirstBoxImage);
    first.setFirmwareVersion("31");
    const QString file = path("mast.zts");

    const Run read = runMode(CommandAction::Read, file, 1);
    QCOMPARE(read.status, 0);
    QVERIFY2(read.err.endsWith("Vornex: COM1: read the settings (firmware version 31) into " +
                               file + "\n"),
             qPrintable(read.err));
    // The run can return before the emulator has taken the last bytes, so this waits for them
    // instead of comparing at once.
    QVERIFY(m_station->waitForReceived("S\r\nR\r\n"));
    const SettingsFileResult saved = ReadSettingsFile(file);
    QVERIFY2(saved.settings, qPrintable(saved.message(file)));
    QCOMPARE(EncodeSettingsImage(*saved.settings), kFirstBoxImage);
    QVERIFY(readFile(file).contains("\nOUT-5 Rx = OFF\n"));
    QVERIFY(readFile(file).contains("\nTimeout delay = 6.5 mins\n"));

    // COM2 still holds the default image here, so the compare must end with 1, as diff does. The
    // differences go to standard output, one to a line, and the summary to standard error.
    const Run differs = runMode(CommandAction::Compare, file, 2);
    QCOMPARE(differs.status, 1);
    const QStringList lines = differs.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY(lines.contains("OUT-1 Rx: the box has N.O., the file has N.C."));
    QVERIFY(lines.contains("OUT-5 Rx: the box has N.O., the file has OFF"));
    QVERIFY(lines.contains("TX delay OUT-1 to OUT-2: the box has 100 ms, the file has 250 ms"));
    QVERIFY(lines.contains("TX timeout tone: the box has Tone Enabled, the file has Tone "
                           "Disabled"));
    // The number in the summary is checked against the lines actually printed, so the two cannot
    // drift apart when a setting is added.
    QVERIFY2(
        differs.err.endsWith(
            QStringLiteral("the box differs from %1 in %2 settings\n").arg(file).arg(lines.size())),
        qPrintable(differs.err));
    // A compare only reads: the box must still hold what it held before.
    QCOMPARE(m_second.storedImage(), kDefaultImage);

    // Drops the bytes of the compare, so that the exact match below covers the write alone.
    m_second.clearTrace();
    const Run write = runMode(CommandAction::Write, file, 2);
    QCOMPARE(write.status, 0);
    // The write command, "R" to end that exchange, then "S" and "R" for the read-back that
    // confirms it. The match is exact, so one byte too many on the line fails the test.
    const QByteArray sent = BuildWriteCommand(kFirstBoxImage) + QByteArray("R\r\nS\r\nR\r\n");
    QVERIFY(QTest::qWaitFor([&] { return m_second.received() == sent; }, 5000));
    QCOMPARE(m_second.storedImage(), kFirstBoxImage);
    QVERIFY2(write.err.endsWith("the box holds its settings (firmware version 12)\n"),
             qPrintable(write.err));

    const Run same = runMode(CommandAction::Compare, file, 2);
    QCOMPARE(same.status, 0);
    QCOMPARE(same.out, QString());
    QVERIFY(
        same.err.endsWith(QStringLiteral("COM2: the box holds the settings of %1\n").arg(file)));
    // The file was only ever read after the first read wrote it.
    QCOMPARE(EncodeSettingsImage(*ReadSettingsFile(file).settings), kFirstBoxImage);
}

// The command mode on the line it is handed, call by call: the same script as the window's,
// on the port asked for, with nothing asked of anybody when the port does not open.
// A file of readable lines only, as a person writes one, goes to the box as the image the
// window would send for them.
void tst_CommandMode::handWrittenFileWritten()
{
    // Takes a complete file and leaves out its Image and Checksum lines, so the parser has to
    // build the image from the readable lines alone. The box ending up with exactly kFirstBoxImage
    // shows that those lines carry every field, even the delay of a timeout tone that is off.
    QByteArray text;
    for (const QByteArray &line :
         FormatSettingsFile(*ParseSettingsFile(fileWith(kFirstBoxImage)).settings).split('\n'))
        if (!line.startsWith("Image") && !line.startsWith("Checksum"))
            text += line + '\n';
    const QString file = path("by-hand.zts");
    QVERIFY(writeFile(file, text));
    const Run run = runMode(CommandAction::Write, file, 1);
    QCOMPARE(run.status, 0);
    QVERIFY(m_station->waitForReceived(BuildWriteCommand(kFirstBoxImage) + "R\r\nS\r\nR\r\n"));
    QCOMPARE(m_station->box().storedImage(), kFirstBoxImage);
}

// Each row gives the answer to "S" and the exact calls the port object must then see. An empty
// answer means that the script has no reply at all, not an empty one.
void tst_CommandMode::onScriptedLine_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("answer"); // what the box says to "S"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("outcome"); // the end of the last line on stderr

    // An answer is "S", two characters of firmware version, the 32 digits of the image and CR LF:
    // 1 + 2 + 32 + 2 = 37 bytes. killedReadLeavesNoHalfFile() waits for that same count.
    const QByteArray good = "S31" + kFirstBoxImage + "\r\n";
    // The port is opened once, before the script, whose own first step is left out: each
    // open pulses a real adapter's DTR.
    const QString read = QStringLiteral("open purge S\r\n receive R\r\n close");
    QTest::newRow("read") << int(CommandAction::Read) << true << good << 0 << read
                          << "read the settings (firmware version 31) into @";
    // The calls are those of a good read: with no answer the exchange must still be ended with "R"
    // and the port closed.
    QTest::newRow("read, no answer") << int(CommandAction::Read) << true << QByteArray() << 1
                                     << read << "COM3: read failed: no answer from the box";
    // A refused open is the only call. There is nothing to close, and no second try may be made.
    QTest::newRow("read, port refused") << int(CommandAction::Read) << false << good << 1 << "open"
                                        << "Error opening COM3: scripted refusal";
    QTest::newRow("compare, the same") << int(CommandAction::Compare) << true << good << 0 << read
                                       << "the box holds the settings of @";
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
    // Only a compare needs a file beforehand; a read makes its own.
    if (CommandAction(action) == CommandAction::Compare)
        QVERIFY(writeFile(file, fileWith(kFirstBoxImage)));
    outcome.replace(QLatin1Char('@'), file);

    ScriptedPort line;
    line.openSucceeds = opens;
    if (!answer.isEmpty())
        line.replies.insert("S\r\n", answer);
    const Run run = runMode(CommandAction(action), file, 3, false, &line);
    QCOMPARE(run.status, status);
    // The scripted line must have been given the port asked for. COM3 has no box in the station,
    // so only this object can have answered.
    QCOMPARE(line.Port(), 3);
    QCOMPARE(line.log.join(QLatin1Char(' ')), calls);
    QVERIFY2(run.err.endsWith(outcome + QLatin1Char('\n')), qPrintable(run.err));
    QVERIFY(!line.Opened());
    // Nothing reached the box on the pseudo-terminals.
    QCOMPARE(m_station->box().received(), QByteArray());
}

// Whatever is wrong with the file must be found before the port is used, and it gives status 2 for
// a write and a compare alike. An empty text stands for a file that does not exist.
void tst_CommandMode::refusedFileSendsNothing_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QByteArray good = FormatSettingsFile(SequencerSettings{});
    // The bad files are made from a good one by replacing a piece of text. A replacement that
    // finds nothing leaves the file good, so when the format changes these rows fail on the status
    // until their search texts are brought up to date. In the contradicting row only the readable
    // line changes, and the image still says N.O.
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
    // Five faults for two actions make ten rows.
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
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith("Vornex: " + file), qPrintable(run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // One line end means one message: the refusal stands alone, with no progress step before it.
    QCOMPARE(run.err.count('\n'), 1);
    QCOMPARE(run.out, QString());
    // Lets the event loop run for a moment, so that bytes sent by mistake would reach the emulator
    // before the next check says there were none.
    QTest::qWait(50);
    QCOMPARE(m_station->box().received(), QByteArray());
    QCOMPARE(m_station->box().storedImage(), kDefaultImage);
}

// The same fault gives 1 for a read or a write and 2 for a compare, where 1 already means that the
// settings differ. The fault names are matched one by one in transferFailures().
void tst_CommandMode::transferFailures_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read, silent box")
        << int(CommandAction::Read) << "silent" << 1 << "COM1: read failed: no answer from the box";
    QTest::newRow("read, garbled answer") << int(CommandAction::Read) << "short" << 1
                                          << "COM1: read failed: wrong answer from the box: \"";
    QTest::newRow("read, port missing")
        << int(CommandAction::Read) << "no port" << 1 << "Error opening COM1: ";
    // The window reads such a field as all clear; a copy made so would say OUT-5 and OUT-6
    // are in use where the box has them off.
    QTest::newRow("read, outputs-in-use field not hexadecimal")
        << int(CommandAction::Read) << "0G" << 1
        << "COM1: read failed: wrong answer from the box: \"S12030B0A09080706050403020G0001040C"
           "\\r\\n\" holds a field that is not hexadecimal";
    // The image behind this row has its timeout tone off, so the delay has no effect on the box.
    // The field must still be refused, since the copy would otherwise hold a value the box never
    // gave.
    QTest::newRow("read, timeout field not hexadecimal with the tone off")
        << int(CommandAction::Read) << "timeout" << 1
        << "COM1: read failed: wrong answer from the box: \"S12030B0A090807060504030208000104x5"
           "\\r\\n\" holds a field that is not hexadecimal";
    // As diff does: 0 same, 1 differs, 2 trouble.
    QTest::newRow("compare, silent box") << int(CommandAction::Compare) << "silent" << 2
                                         << "COM1: read failed: no answer from the box";
    QTest::newRow("compare, port missing")
        << int(CommandAction::Compare) << "no port" << 2 << "Error opening COM1: ";
    QTest::newRow("compare, field not hexadecimal")
        << int(CommandAction::Compare) << "0G" << 2
        << "COM1: read failed: wrong answer from the box: \"S12030B0A09080706050403020G0001040C"
           "\\r\\n\" holds a field that is not hexadecimal";
    // The box keeps its default image, so the read-back is the only thing that can show that the
    // write did not take.
    QTest::newRow("write, box ignores it") << int(CommandAction::Write) << "ignore" << 1
                                           << "COM1: write failed: read-back mismatch: the box "
                                              "holds 00080808080808080808082001000705, not ";
    QTest::newRow("write, silent box") << int(CommandAction::Write) << "silent" << 1
                                       << "COM1: write failed: no answer from the box to the "
                                          "read-back";
    QTest::newRow("write, port missing")
        << int(CommandAction::Write) << "no port" << 1 << "Error opening COM1: ";
}

void tst_CommandMode::transferFailures()
{
    QFETCH(int, action);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, reason);
    SequencerEmulator &box = m_station->box();
    const QString file = path("mast.zts");
    // The file must differ from the box's default image. With equal settings an ignored write
    // would read back correctly and the "ignore" row would see a success.
    SequencerSettings other;
    other.TxDelay[0] = 0;
    if (action != int(CommandAction::Read))
        QVERIFY(writeFile(file, FormatSettingsFile(other)));
    // Offsets 22 and 30 are the outputs-in-use and timeout fields, each two digits long. The last
    // branch takes every name not listed above it as a missing port, so a new fault needs its own
    // branch before that one.
    if (fault == "silent")
        box.setFaults({.silent = true});
    else if (fault == "short")
        box.setFaults({.garbage = true});
    else if (fault == "ignore")
        box.setFaults({.ignoreWrites = true});
    else if (fault == "0G")
        box.setStoredImage(QByteArray(kFirstBoxImage).replace(22, 2, "0G"));
    else if (fault == "timeout")
        box.setStoredImage(QByteArray(kFirstBoxImage).replace(30, 2, "x5"));
    else
        QVERIFY(m_station->makeMissingPort(1));
    // Taken after the fault is set up and before the run, so it holds the written file for a write
    // or compare, and what readFile() gives for no file on a read.
    const QByteArray before = readFile(file);

    const Run run = runMode(static_cast<CommandAction>(action), file, 1);
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains("Vornex: " + reason), qPrintable(run.err));
    if (fault == "no port") {
        // At once: the one line is the port's error, and nothing else was tried.
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.err.startsWith("Vornex: Error opening COM1: "));
    }
    QCOMPARE(run.out, QString());
    // A failed read leaves the file as it was (here: none), a failed write the file too.
    QCOMPARE(readFile(file), before);
    // Lists hidden names too, so a temporary file left by a failed read would be found here.
    QCOMPARE(filesIn(m_station->path()),
             action == int(CommandAction::Read) ? QStringList() : QStringList{"mast.zts"});
}

void tst_CommandMode::progressOnTerminal()
{
    const QString file = path("mast.zts");
    QVERIFY(writeFile(file, FormatSettingsFile(SequencerSettings{})));
    const Run lines = runMode(CommandAction::Write, file, 1);
    // Ten steps and the outcome, one line each when the output is no terminal. The times shown are
    // the full ones, although runMode() waits only a tenth of them.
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
    QCOMPARE(terminal.status, 0);
    // One line, rewritten: no line end before the outcome's.
    QCOMPARE(terminal.err.count('\n'), 1);
    // Each redraw goes back to the start of the line and erases it, then prints the steps so far,
    // joined by an ellipsis. After the third step the line starts over instead of growing further.
    QVERIFY(terminal.err.contains(QStringLiteral(
        "\r\x1b[KCOM1: opening the port\u2026 sending settings\u2026 waiting for the box (5.5 s)"
        "\u2026\r")));
    QVERIFY(terminal.err.endsWith("\r\x1b[KVornex: COM1: wrote " + file +
                                  "; the box holds its settings (firmware version 12)\n"));
}

// Runs the real program with no display to connect to. The transfers must work or fail on their
// own grounds, and only a call that needs the window may complain about the display. Messages that
// go on with the system's own error text are given without a line end, and only their start is
// compared.
void tst_CommandMode::programWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // What stderr starts with; all of it when it ends with a line end.
    QTest::addColumn<QString>("err");
    QTest::newRow("write of a bad file")
        << QStringList{"--write", "bad.zts"} << 2
        << "Vornex: STATION/bad.zts, line 3: the checksum 00 does not match the image";
    QTest::newRow("compare on a port that cannot be opened")
        << QStringList{"--compare", "good.zts", "--port", "7"} << 2
        << "Vornex: Error opening COM7: ";
    QTest::newRow("read on a port that cannot be opened")
        << QStringList{"--read", "copy.zts", "--port", "7"} << 1 << "Vornex: Error opening COM7: ";
    QTest::newRow("the window") << QStringList{} << 2
                                << "Vornex: no display; use --read/--write/--compare\n";
    QTest::newRow("the window on a file")
        << QStringList{"good.zts"} << 2 << "Vornex: no display; use --read/--write/--compare\n";
    const QString tryHelp = QStringLiteral("Try 'Vornex --help'.\n");
    QTest::newRow("two actions") << QStringList{"--read", "a.zts", "--compare", "b.zts"} << 2
                                 << "Vornex: --read, --write and --compare go one at a time\n" +
                                        tryHelp;
    // The option wants the bare number; the port's name, as the messages print it, is refused.
    QTest::newRow("port out of range")
        << QStringList{"--read", "a.zts", "--port", "COM2"} << 2
        << "Vornex: --port: not a port number from 1 to 256: COM2\n" + tryHelp;
    QTest::newRow("port without an action")
        << QStringList{"--port", "2"} << 2
        << "Vornex: --port goes with --read, --write or --compare\n" + tryHelp;
    QTest::newRow("action and a file to open")
        << QStringList{"--read", "a.zts", "b.zts"} << 2
        << "Vornex: a file to open goes without --read, --write or --compare\n" + tryHelp;
    QTest::newRow("action without its file")
        << QStringList{"--write"} << 2 << "Vornex: Missing value after '--write'.\n" + tryHelp;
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
    // The rows name files without a folder. They resolve here, while the messages show the full
    // path, which is what STATION stands for.
    run.setWorkingDirectory(m_station->path());
    run.start(QStringLiteral(VORNEX_PROGRAM), args);
    QVERIFY2(run.waitForFinished(20000), qPrintable(run.errorString()));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), status);
    const QString stderrText = QString::fromLocal8Bit(run.readAllStandardError());
    const QString expected = QString(err).replace("STATION", m_station->path());
    if (expected.endsWith('\n'))
        QCOMPARE(stderrText, expected);
    else
        QVERIFY2(stderrText.startsWith(expected), qPrintable(stderrText));
    QCOMPARE(run.readAllStandardOutput(), QByteArray());
    // No row may reach the box on COM1, not even those that name no port.
    QCOMPARE(m_station->box().received(), QByteArray());
}

// A read cannot have changed the box, so its message says the settings are as they were. An
// interrupted write leaves that open, and the message must say so.
void tst_CommandMode::interruptedTransferEnds_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("twice");
    QTest::addColumn<QString>("message");
    const QString unchanged = QStringLiteral(
        "Vornex: COM1: interrupted; the transfer did not end; the box's settings are as they "
        "were\n");
    const QString mayHold = QStringLiteral(
        "Vornex: COM1: interrupted; the write did not end: the box may already hold the new "
        "settings (--compare tells)\n");
    const int read = int(CommandAction::Read);
    const int write = int(CommandAction::Write);
    QTest::newRow("read, Ctrl+C") << read << int(SIGINT) << false << unchanged;
    QTest::newRow("read, SIGTERM") << read << int(SIGTERM) << false << unchanged;
    QTest::newRow("read, closed terminal") << read << int(SIGHUP) << false << unchanged;
    QTest::newRow("read, Ctrl+backslash") << read << int(SIGQUIT) << false << unchanged;
    QTest::newRow("write, SIGTERM in the box's time") << write << int(SIGTERM) << false << mayHold;
    QTest::newRow("write, Ctrl+C twice") << write << int(SIGINT) << true << mayHold;
}

// Interrupts the real program once the box has the whole command, then checks everything it must
// leave behind: the exchange ended, the line's settings restored, the port free and no extra file.
// The program runs its waits at full length here, so the gap below is compared with kWriteSettleMs
// unscaled.
void tst_CommandMode::interruptedTransferEnds()
{
    QFETCH(int, action);
    QFETCH(int, signal);
    QFETCH(bool, twice);
    QFETCH(QString, message);
    SequencerEmulator &box = m_station->box();
    // Gives the line settings that the program would not choose itself, so that finding 9600 baud
    // and no raw mode at the end shows they were put back.
    QVERIFY(setForeignLine(box.slavePath(), 9600, true));
    SequencerSettings other;
    // Makes the image differ from the box's default, so that finding it stored later shows the box
    // took the write.
    other.TxDelay[0] = 0;
    const QByteArray image = EncodeSettingsImage(other);
    const QByteArray command =
        action == int(CommandAction::Read) ? QByteArray("S\r\n") : BuildWriteCommand(image);
    if (action == int(CommandAction::Write))
        QVERIFY(writeFile(path("mast.zts"), FormatSettingsFile(other)));

    QProcess run;
    run.setWorkingDirectory(m_station->path());
    run.start(QStringLiteral(VORNEX_PROGRAM),
              {action == int(CommandAction::Read) ? "--read" : "--write", "mast.zts"});
    QVERIFY(run.waitForStarted());
    QVERIFY(m_station->waitForReceived(command, 10000));
    ::kill(static_cast<pid_t>(run.processId()), signal);
    // The second signal waits until the program has answered the first. Two pending signals of the
    // same kind merge into one, so sending both at once could count as a single interrupt.
    if (twice) {
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                said += run.readAllStandardError();
                return said.contains("interrupt again to stop at once");
            },
            10000));
        ::kill(static_cast<pid_t>(run.processId()), signal);
    }
    QVERIFY(run.waitForFinished(15000));
    // A normal exit with 1 shows that the program handled the signal; the signal's default action
    // would be reported as a crash.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(QString::fromLocal8Bit(run.readAllStandardError()).endsWith(message),
             qPrintable(message));

    // The box's exchange was closed, nothing more was sent, and the box was given its whole
    // time to take new settings unless told twice.
    QVERIFY(m_station->waitForReceived(command + "R\r\n", 5000));
    if (action == int(CommandAction::Write)) {
        QCOMPARE(box.storedImage(), image);
        // The time from the last byte of the write command to the "R" that ends the exchange.
        // After one interrupt the box still gets its full time to take the settings; after two the
        // program must not wait that long.
        const qint64 gap = firstTakenAt(box, "R\r\n") - lastTakenAt(box, command);
        if (twice)
            QVERIFY2(gap < kWriteSettleMs, qPrintable(QString::number(gap)));
        else
            QVERIFY2(gap >= kWriteSettleMs, qPrintable(QString::number(gap)));
    }
    // The line is as the program found it, and the next program may open it.
    const SequencerEmulator::LineSettings line = box.lineSettings();
    QCOMPARE(line.baud, 9600);
    QVERIFY(!line.raw);
    // With the exclusive flag left set, the next program's open would be refused.
    QVERIFY(!exclusiveFlagSet(box.slavePath()));
    QCOMPARE(filesIn(m_station->path()),
             action == int(CommandAction::Read) ? QStringList() : QStringList{"mast.zts"});
}

void tst_CommandMode::outputThatFailsEndsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stderr pipe closed after the first line") << "closed pipe";
    QTest::newRow("stderr closed before the start") << "closed stderr";
}

// Losing standard error must not stop a transfer. The program has to read the box, save the file
// and end with 0, just as if its messages had been seen.
void tst_CommandMode::outputThatFailsEndsNothing()
{
    QFETCH(QString, how);
    SequencerEmulator &box = m_station->box();
    QVERIFY(setForeignLine(box.slavePath(), 9600, true));
    box.setStoredImage(kFirstBoxImage);

    QProcess run;
    run.setWorkingDirectory(m_station->path());
    if (how == "closed pipe") {
        // As `Vornex --read mast.zts 2>&1 | head -1`: the reader goes after one line.
        run.start(QStringLiteral(VORNEX_PROGRAM), {"--read", "mast.zts"});
        QVERIFY(run.waitForStarted());
        run.setReadChannel(QProcess::StandardError);
        // The pipe may be closed only after the first line has come, so that the program is
        // already running and its later messages meet a closed pipe.
        QVERIFY(QTest::qWaitFor([&] { return run.canReadLine(); }, 10000));
        run.closeReadChannel(QProcess::StandardError);
    } else {
        // The shell closes descriptor 2 and then becomes the program. The next file opened may
        // then be given number 2, and progress text would land in it, even in the serial line; the
        // exact match on the bytes received below would show that.
        run.start(QStringLiteral("sh"), {"-c", "exec \"$0\" \"$@\" 2>&-",
                                         QStringLiteral(VORNEX_PROGRAM), "--read", "mast.zts"});
        QVERIFY(run.waitForStarted());
    }
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    // The whole exchange and no word of the progress on the line.
    QCOMPARE(box.received(), QByteArray("S\r\nR\r\n"));
    const SettingsFileResult saved = ReadSettingsFile(path("mast.zts"));
    QVERIFY2(saved.settings, qPrintable(saved.message("mast.zts")));
    QCOMPARE(EncodeSettingsImage(*saved.settings), kFirstBoxImage);
    const SequencerEmulator::LineSettings line = box.lineSettings();
    QCOMPARE(line.baud, 9600);
    QVERIFY(!line.raw);
    QVERIFY(!exclusiveFlagSet(box.slavePath()));
}

void tst_CommandMode::hangUpEndsAtOnce_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("until");
    QTest::addColumn<QString>("after");
    QTest::newRow("read, in the wait for the answer")
        << int(CommandAction::Read) << QByteArray("S\r\n") << QString();
    // "U" is only the first byte of the write command. From there on the box may have taken the
    // settings, so the failure must carry the warning.
    QTest::newRow("write, in the box's time") << int(CommandAction::Write) << QByteArray("U")
                                              << ": the box may already hold the new settings";
}

void tst_CommandMode::hangUpEndsAtOnce()
{
    QFETCH(int, action);
    QFETCH(QByteArray, until);
    QFETCH(QString, after);
    const QString file = path("mast.zts");
    if (action == int(CommandAction::Write))
        QVERIFY(writeFile(file, FormatSettingsFile(SequencerSettings{})));
    // The box goes (a pulled adapter) once it has the command.
    QTimer pull;
    SequencerEmulator &box = m_station->box();
    // Polls every 2 ms for the moment to pull. The timer belongs to the thread that runs the
    // transfer, so it can fire only because the transfer's waits keep an event loop going. The
    // check on running() keeps later ticks from stopping the box again.
    QObject::connect(&pull, &QTimer::timeout, [&] {
        if (box.running() && box.received().startsWith(until))
            box.stop();
    });
    pull.start(2);
    const Run run = runMode(static_cast<CommandAction>(action), file, 1);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("Vornex: COM1: the line failed: "), qPrintable(run.err));
    QVERIFY2(run.err.contains(": Input/output error; the transfer did not end" + after + "\n"),
             qPrintable(run.err));
    // At once: no step after the hang-up but the port's close.
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    // The last line is the outcome, the one before it the close, and the one before that the wait
    // that was cut short.
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Vornex: COM1: closing the port"));
    // 33 characters are exactly "Vornex: COM1: waiting for the box", which leaves out the seconds
    // that differ between a read and a write.
    QCOMPARE(lines.at(lines.size() - 3).left(33),
             QStringLiteral("Vornex: COM1: waiting for the box"));
    QCOMPARE(filesIn(m_station->path()),
             action == int(CommandAction::Read) ? QStringList() : QStringList{"mast.zts"});
}

void tst_CommandMode::waitsCountFromTheLine()
{
    // At 2400 baud the write command is on the wire for about 154 ms: the box's time to take
    // the settings starts when it has the whole command, not when the command was queued.
    const QString file = path("mast.zts");
    QVERIFY(writeFile(file, FormatSettingsFile(SequencerSettings{})));
    const Run run = runMode(CommandAction::Write, file, 1);
    QCOMPARE(run.status, 0);
    SequencerEmulator &box = m_station->box();
    const QByteArray command = BuildWriteCommand(kDefaultImage);
    // From the last byte of the command to the first byte of the "R" after it. The factor 0.1 here
    // and below is kWaitScale, which runMode() applied, and has to change along with it.
    const qint64 settle = firstTakenAt(box, "R\r\n") - lastTakenAt(box, command);
    QVERIFY2(settle >= kWriteSettleMs * 0.1, qPrintable(QString::number(settle)));
    // The search starts three bytes after the command, past the first "R\r\n". What follows is
    // "S\r\n" and then the second "R\r\n", which ends the read-back and is the one wanted.
    const qint64 readBack =
        firstTakenAt(box, "R\r\n", command.size() + 3) - lastTakenAt(box, "S\r\n");
    QVERIFY2(readBack >= kReadBackMs * 0.1, qPrintable(QString::number(readBack)));
}

void tst_CommandMode::opensThePortOnce()
{
    // Each open pulses a real adapter's DTR; the box should see one per transfer.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_station->box().slavePath()).constData(),
                                IN_OPEN) >= 0);
    const Run run = runMode(CommandAction::Read, path("mast.zts"), 1);
    QCOMPARE(run.status, 0);
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // The watch does not block, so the read fails once the queue is empty and the loop ends. The
    // records vary in length: each is a header plus the `len` bytes of name it announces, and the
    // step to the next must add both.
    while ((n = ::read(watch, buffer, sizeof buffer)) > 0)
        for (char *p = buffer; p < buffer + n;
             p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
            ++opens;
    ::close(watch);
    QCOMPARE(opens, 1);
}

void tst_CommandMode::readOnlyTargetRefused()
{
    // As an ordinary user, who may not write the file though the folder allows a new one.
    const QString file = path("mast.zts");
    // Kept to show at the end that the refused read left every byte of the file alone.
    const QByteArray old = FormatSettingsFile(SequencerSettings{});
    QVERIFY(writeFile(file, old));
    // Everybody may create files in this folder, so a program that wrote a new file and renamed it
    // over the old one would succeed. The refusal can then come only from the file's own mode.
    QVERIFY(::chmod(QFile::encodeName(m_station->path()).constData(), 0777) == 0);
    QVERIFY(giveToUnprivileged(m_station->path()));
    QVERIFY(giveToUnprivileged(file));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);

    QProcess run;
    run.setWorkingDirectory(m_station->path());
    // Root is not held back by mode bits, so the program has to run as an ordinary user even when
    // the tests run as root.
    startUnprivileged(run, QStringLiteral(VORNEX_PROGRAM), {"--read", "mast.zts"});
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(run.readAllStandardError()),
             "Vornex: " + file + ": Permission denied\n");
    // The refusal must come before the transfer: nothing may be asked of the box when the answer
    // could not be saved.
    QCOMPARE(m_station->box().received(), QByteArray());
    QCOMPARE(readFile(file), old);
}

void tst_CommandMode::namesAsGiven_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("err"); // what stderr ends with
    // The byte that is not UTF-8 appears in messages as the text \xe9. The count of 18 is for
    // kFirstBoxImage against the default image and changes with either.
    QTest::newRow("compare") << "--compare" << 1 << QByteArray("S\r\nR\r\n")
                             << "COM1: the box differs from STATION/caf\\xe9.zts in 18 settings\n";
    // Saved under the very name: the file the shell named is replaced, no other is made.
    QTest::newRow("read into it")
        << "--read" << 0 << QByteArray("S\r\nR\r\n")
        << "COM1: read the settings (firmware version 12) into STATION/caf\\xe9.zts\n";
}

// A file name that is not UTF-8 (an old Latin-1 one) names that file, never one with U+FFFD.
void tst_CommandMode::namesAsGiven()
{
    QFETCH(QString, action);
    QFETCH(int, status);
    QFETCH(QByteArray, sent);
    QFETCH(QString, err);
    // Put together as bytes, because a QString cannot carry E9 through as a single invalid byte.
    // For the same reason the file is made, listed and read with system calls.
    const QByteArray name = QFile::encodeName(m_station->path()) + "/caf\xE9.zts";
    const QByteArray text =
        FormatSettingsFile(*ParseSettingsFile(fileWith(kFirstBoxImage)).settings);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    // Qt's own removal of the folder cannot name the file either.
    const auto removeIt = qScopeGuard([&] { ::unlink(name.constData()); });
    QCOMPARE(::write(fd, text.constData(), size_t(text.size())), ssize_t(text.size()));
    ::close(fd);

    QProcess run;
    run.setWorkingDirectory(m_station->path());
    // Through the shell: a QProcess argument is UTF-8 text.
    run.start(QStringLiteral("sh"), {"-c", "exec \"$0\" \"$1\" \"$(printf 'caf\\351.zts')\"",
                                     QStringLiteral(VORNEX_PROGRAM), action});
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), status);
    const QString stderrText = QString::fromUtf8(run.readAllStandardError());
    QVERIFY2(stderrText.endsWith(QString(err).replace("STATION", m_station->path())),
             qPrintable(stderrText));
    QVERIFY(m_station->waitForReceived(sent, 5000));
    QList<QByteArray> names;
    // Reads the names as raw bytes, so a second file with a replaced character would be seen as a
    // different name.
    if (DIR *folder = ::opendir(QFile::encodeName(m_station->path()).constData())) {
        while (const dirent *entry = ::readdir(folder))
            if (entry->d_name[0] != '.' && !QByteArray(entry->d_name).startsWith("COM"))
                names << QByteArray(entry->d_name);
        ::closedir(folder);
    }
    QCOMPARE(names, QList<QByteArray>{"caf\xE9.zts"});
    // The whole file has to fit in these 4096 bytes, as it is read in one call; the buffer is then
    // cut to what came.
    QByteArray now(4096, '\0');
    const int in = ::open(name.constData(), O_RDONLY);
    QVERIFY(in >= 0);
    now.truncate(::read(in, now.data(), size_t(now.size())));
    ::close(in);
    // A read replaced the file with the box's settings; a compare left it as it was.
    if (action == "--read")
        QCOMPARE(EncodeSettingsImage(*ParseSettingsFile(now).settings), kDefaultImage);
    else
        QCOMPARE(now, text);
}

void tst_CommandMode::windowEndsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("closed terminal") << int(SIGHUP);
}

// A signal ends the window through its own end, not the signal's default (which would leave
// a transfer's line raw; tst_Transfers::endRequestedMidTransfer shows that end mid-transfer).
void tst_CommandMode::windowEndsOnSignal()
{
    QFETCH(int, signal);
    const QString file = path("mast.zts");
    QVERIFY(writeFile(file, FormatSettingsFile(SequencerSettings{})));
    // This watch carries no non-blocking flag, since poll() below does the waiting and sets the
    // limit of ten seconds.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // Set after the file is written and before the program starts, so the event it reports is the
    // program's open and not the test's.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(file).constData(), IN_OPEN) >= 0);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(m_station->path());
    run.start(QStringLiteral(VORNEX_PROGRAM), {"mast.zts"});
    // The window opens its file once its event loop runs.
    pollfd ready{watch, POLLIN, 0};
    // Kept in a variable so that the watch is closed before the check, which leaves the function
    // when it fails.
    const bool opened = ::poll(&ready, 1, 10000) == 1;
    ::close(watch);
    QVERIFY(opened);
    ::kill(static_cast<pid_t>(run.processId()), signal);
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
}

void tst_CommandMode::controlCharactersEscaped_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("fileText");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("shown");
    // A line that would clear the screen and print a false success.
    QTest::newRow("a settings file's line")
        << int(CommandAction::Write)
        << fileWith(kDefaultImage, "\x1b[2J\x1b[HVornex: COM1: wrote = 1\n") << QByteArray("12")
        << "\"\\x1b[2J\\x1b[HVornex: COM1: wrote = 1\" is not a line of a settings file";
    QTest::newRow("the box's firmware version")
        << int(CommandAction::Read) << QByteArray() << QByteArray("\x1b\x07")
        << "(firmware version \\x1b\\x07) into";
}

// Text from a file or from the box must reach the screen with its control characters spelled out:
// the version bytes 1B 07 become the eight characters \x1b\x07. No character below a space may be
// left except the line end, which holds because runMode() is not asked for terminal progress here.
void tst_CommandMode::controlCharactersEscaped()
{
    QFETCH(int, action);
    QFETCH(QByteArray, fileText);
    QFETCH(QByteArray, version);
    QFETCH(QString, shown);
    const QString file = path("mast.zts");
    if (!fileText.isEmpty())
        QVERIFY(writeFile(file, fileText));
    m_station->box().setFirmwareVersion(version);
    const Run run = runMode(static_cast<CommandAction>(action), file, 1);
    QVERIFY2(run.err.contains(shown), qPrintable(run.err));
    for (const QChar c : run.err)
        QVERIFY2(c == '\n' || c.unicode() >= 0x20, qPrintable(run.err));
}

void tst_CommandMode::killedReadLeavesNoHalfFile_data()
{
    QTest::addColumn<bool>("fileBefore");
    QTest::newRow("no file before") << false;
    QTest::newRow("a file before") << true;
}

// SIGKILL cannot be handled, so the program gets no chance to tidy up. The folder must therefore
// be right at that very moment: either no file or the old one, and no temporary beside it.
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
    // 37 bytes are one whole answer, so the kill comes when the box has said everything but the
    // program has not yet saved it.
    QVERIFY(m_station->waitForSent(37, 10000));
    ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
    QVERIFY(run.waitForFinished(10000));
    // A crash exit confirms that the kill landed before the program had ended by itself.
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);

    QCOMPARE(filesIn(m_station->path()), fileBefore ? QStringList{"mast.zts"} : QStringList());
    if (fileBefore)
        QCOMPARE(readFile(file), old);
}

// Starts without a GUI application, so the tests need no display; the window test runs the program
// as its own process on the offscreen platform.
QTEST_GUILESS_MAIN(tst_CommandMode)
#include "tst_commandmode.moc"
