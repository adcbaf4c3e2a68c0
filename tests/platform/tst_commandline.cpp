// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' command line as users meet it: each program run as a process, from a
// folder of its own, with the emulator on COM1 of a station folder. Whatever ends the
// program at once (help, version, a mistake) must leave the port, the folders and the
// display alone; a good --station must make that folder the one the program works in.

#include "no_display.h"
#include "test_files.h"
#include "test_station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The usage line: the setup tool names the settings file it can open.
QString usageLine(const QString &program)
{
    // The text ends in a line break, so a check that the output starts with it also proves that
    // nothing more stands on the line: for Dulcavel the first line must be exactly "Usage:
    // Dulcavel [options]".
    return program == QStringLiteral("Vornex")
               ? QStringLiteral("Usage: Vornex [options] [FILE]\n")
               : QStringLiteral("Usage: %1 [options]\n").arg(program);
}

// Everything that happens to the watched paths: an open, a read, a new or changed entry.
// The watch on a device sees every open of it, also through a COMn link.
class TouchWatch
{
public:
    // IN_NONBLOCK lets touches() drain the queue and stop, where a blocking read would wait for an
    // event that may not come. IN_CLOEXEC keeps the descriptor out of the programs the test
    // starts.
    TouchWatch()
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~TouchWatch()
    {
        // The descriptor is -1 when inotify could not be set up; watch() then returns false, and
        // there is nothing to close here. Closing the descriptor also ends its watches.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would own the same descriptor, and the second destructor would close it again.
    TouchWatch(const TouchWatch &) = delete;
    TouchWatch &operator=(const TouchWatch &) = delete;

    bool watch(const QString &path)
    {
        // The path must exist when the watch is set. The close of something opened only for
        // reading is left out: its open is reported already, and the close of a descriptor opened
        // before the watch is no touch.
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                           IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE);
        if (wd >= 0)
            m_names[wd] = path;
        return wd >= 0;
    }

    // "path: OPEN", "folder/name: CREATE", ... since the last call.
    QStringList touches()
    {
        // Reading takes the events off the queue, so a second call reports only what came later.
        QStringList seen;
        // The records are read in place through a cast, hence the alignment. 4096 bytes hold at
        // least one record with the longest file name; read() fails if the next record does not
        // fit.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                // If the queue overflowed, the event belongs to no watch and the name stays empty,
                // but an entry is still added, so lost events can't pass for an empty list.
                QString what = m_names.value(event->wd);
                // The length is 0 when the event concerns the watched path itself; otherwise the
                // name is that of an entry in the watched folder.
                if (event->len > 0)
                    what += QLatin1Char('/') + QFile::decodeName(event->name);
                // The kind of event is given as its mask in hexadecimal: an open (IN_OPEN) reads
                // "path: 20".
                seen << QStringLiteral("%1: %2").arg(what).arg(event->mask, 0, 16);
                // Records differ in size: the fixed part, then a name of event->len bytes, padding
                // included. Read() returns whole records, so this step lands on the next one or on
                // the end.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    }

private:
    int m_fd;
    QHash<int, QString> m_names;
};

// Any name but "Vornex" gives the path of Dulcavel, so a misspelt name in a row would run the
// wrong program without an error here.
QString programPath(const QString &name)
{
    return name == QLatin1String("Vornex") ? QStringLiteral(VORNEX_PROGRAM)
                                           : QStringLiteral(DULCAVEL_PROGRAM);
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so each row has a station, a box and a
// start folder of its own, and what one program leaves behind can't reach the next row.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void endsAtOnce_data();
    void endsAtOnce();
    void stationFolder_data();
    void stationFolder();

private:
    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<QTemporaryDir> m_launch;
};

void tst_CommandLine::init()
{
    m_station = std::make_unique<TestStation>();
    // A failed check in init() keeps the test function from running for that row, so the tests may
    // use the station, the box and the start folder without checking them again.
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    m_launch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_launch->isValid());
}

void tst_CommandLine::cleanup()
{
    // A pointer that init() did not get to set is null, and reset() leaves it so.
    m_launch.reset();
    m_station.reset();
}

void tst_CommandLine::endsAtOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>(
        "args"); // "STATION": the station folder; "LAUNCH": the start folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // what stdout starts with
    QTest::addColumn<QString>("err"); // what stderr starts with
    QTest::addColumn<bool>("usage");  // the pointer to the help follows on stderr

    for (const QString &program : {QStringLiteral("Vornex"), QStringLiteral("Dulcavel")}) {
        // Adds the row, named like "Vornex: help", and fills its first column. It returns the row
        // by reference so that the caller can stream the other five values, in the order of the
        // columns above.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(program), name) << program;
        };
        const QString usage = usageLine(program);
        row("help") << QStringList{"--station", "STATION", "--help"} << 0 << usage << QString()
                    << false;
        row("short help") << QStringList{"-h", "--station", "STATION"} << 0 << usage << QString()
                          << false;
        row("version") << QStringList{"--station", "STATION", "--version"} << 0
                       << program + QStringLiteral(" 1.0.0\nLicense GPLv3+") << QString() << false;
        row("unknown option") << QStringList{"--station", "STATION", "--colour"} << 2 << QString()
                              << program + ": Unknown option 'colour'.\n"
                              << true;
        // The mistake wins over the request for help: status 2 and nothing on stdout.
        row("unknown option beside help") << QStringList{"--help", "--colour"} << 2 << QString()
                                          << program + ": Unknown option 'colour'.\n"
                                          << true;
        row("station without its folder") << QStringList{"--station"} << 2 << QString()
                                          << program + ": Missing value after '--station'.\n"
                                          << true;
        // The setup tool takes one settings file; the monitor none.
        const QStringList tooMany = program == QStringLiteral("Vornex")
                                        ? QStringList{"--station", "STATION", "a.zts", "COM1"}
                                        : QStringList{"--station", "STATION", "COM1"};
        // For Vornex "a.zts" takes the one place for a file and "COM1" is the second argument; for
        // Dulcavel "COM1" is already too many. Both rows can therefore expect the same message.
        row("an argument too many")
            << tooMany << 2 << QString() << program + ": Unexpected argument 'COM1'.\n"
            << true;
        // The table is built before init() has made the folder, so the path can't be written here.
        // The test puts it in for STATION, in the arguments and in the expected message alike.
        row("missing station folder")
            << QStringList{"--station", "STATION/nowhere"} << 2 << QString()
            << program + ": --station: no such folder: STATION/nowhere\n"
            << true;
        // COM1 exists but is no folder. The program has to find that out without opening it, since
        // the watch on the device would report the open.
        row("station folder is a file")
            << QStringList{"--station", "STATION/COM1"} << 2 << QString()
            << program + ": --station: not a folder: STATION/COM1\n"
            << true;
        row("station and home station")
            << QStringList{"--station", "STATION", "--home-station"} << 2 << QString()
            << program + ": --station and --home-station exclude "
                         "each other.\n"
            << true;
        // The name is resolved against the start folder, where the test writes file.txt, and the
        // message repeats it as typed, not as a full path.
        row("station folder is a file, relative")
            << QStringList{"--station", "file.txt"} << 2 << QString()
            << program + ": --station: not a folder: file.txt\n"
            << true;
    }
}

void tst_CommandLine::endsAtOnce()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(bool, usage);

    // Works on a copy of the text, so the fetched columns keep their placeholders.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("STATION"), m_station->path());
    };
    for (QString &arg : args)
        arg = fill(arg);
    // Written before the listings and the watches, so that the test's own file doesn't count as a
    // change.
    QVERIFY(writeFile(m_launch->filePath(QStringLiteral("file.txt")), "x"));
    const QStringList launchBefore = QDir(m_launch->path()).entryList(QDir::AllEntries);
    const QStringList stationBefore = QDir(m_station->path()).entryList(QDir::AllEntries);

    TouchWatch watch;
    QVERIFY(watch.watch(m_station->path()));
    QVERIFY(watch.watch(m_launch->path()));
    QVERIFY(watch.watch(m_station->box().slavePath()));

    QProcess run;
    run.setProcessEnvironment(noDisplayEnvironment());
    run.setWorkingDirectory(m_launch->path());
    run.start(programPath(program), args);
    // This also fails when the program could not be started. One that goes on running, for example
    // with its window open, fails here after ten seconds.
    QVERIFY2(run.waitForFinished(10000), qPrintable(run.errorString()));
    const QString stdoutText = QString::fromLocal8Bit(run.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(run.readAllStandardError());

    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), status);
    // An empty expectation needs its own comparison, because every text starts with the empty
    // string.
    if (out.isEmpty())
        QCOMPARE(stdoutText, QString());
    else
        QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
    if (err.isEmpty()) {
        QCOMPARE(stderrText, QString());
    } else {
        // The placeholder is filled in before the length is used, so mid() cuts right after the
        // real path. For "Vornex: Unknown option 'colour'." the rest must be exactly the line "Try
        // 'Vornex --help'."
        const QString expected = fill(err);
        QVERIFY2(stderrText.startsWith(expected), qPrintable(stderrText));
        // One line of reason, then where the help is, and nothing more.
        QCOMPARE(stderrText.mid(expected.size()) ==
                     QStringLiteral("Try '%1 --help'.\n").arg(program),
                 usage);
    }
    if (status == 0)
        QVERIFY(stdoutText.contains(QStringLiteral("--station <DIR>")) ||
                stdoutText.contains(QStringLiteral("NO WARRANTY")));

    // Read before the folders are listed again below: listing a watched folder opens it, and the
    // test would then report itself.
    QCOMPARE(watch.touches(), QStringList());
    QVERIFY(m_station->box().received().isEmpty());
    QCOMPARE(QDir(m_launch->path()).entryList(QDir::AllEntries), launchBefore);
    QCOMPARE(QDir(m_station->path()).entryList(QDir::AllEntries), stationBefore);
}

void tst_CommandLine::stationFolder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("home");       // "LAUNCH": the start folder, which holds "station"
    QTest::addColumn<bool>("homeIsStation"); // false: the program works in the home folder

    const QString launch = QStringLiteral("LAUNCH");
    // An empty home leaves HOME as the test inherited it.
    const QString none;
    QTest::newRow("Dulcavel") << "Dulcavel" << QStringList{"--station", "STATION"} << none << true;
    QTest::newRow("Dulcavel, station=DIR, relative")
        << "Dulcavel" << QStringList{"--station=station"} << none << true;
    QTest::newRow("Dulcavel, with a Qt option")
        << "Dulcavel" << QStringList{"-platform", "offscreen", "--station", "STATION"} << none
        << true;
    // HOME is the start folder, and the link "station" made there by the test serves as ~/station.
    QTest::newRow("Dulcavel, ~/station")
        << "Dulcavel" << QStringList{"--home-station"} << launch << true;
    QTest::newRow("Vornex") << "Vornex" << QStringList{"--station", "STATION"} << none << true;
    QTest::newRow("Vornex, with Qt options")
        << "Vornex" << QStringList{"--station", "STATION", "-platform", "offscreen", "-reverse"}
        << none << true;
    // HOME is the station folder itself, which has no "station" in it, so the program is expected
    // to stay in the home folder.
    QTest::newRow("Vornex, no ~/station: home")
        << "Vornex" << QStringList{"--home-station"} << "STATION" << false;
}

void tst_CommandLine::stationFolder()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, home);
    QFETCH(bool, homeIsStation);
    for (QString &arg : args)
        arg.replace(QStringLiteral("STATION"), m_station->path());
    home.replace(QStringLiteral("STATION"), m_station->path())
        .replace(QStringLiteral("LAUNCH"), m_launch->path());
    // The relative row reaches the station through a link in the start folder.
    QVERIFY(QFile::link(m_station->path(), m_launch->filePath(QStringLiteral("station"))));
    // Links are resolved on both sides of the comparison below, since the program may reach the
    // folder through the link or through a temporary path that is itself a link.
    const QString station = QFileInfo(homeIsStation ? m_station->path() : home).canonicalFilePath();

    TouchWatch watch;
    QVERIFY(watch.watch(m_station->box().slavePath()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the variable, the platform can only come from the option, so the row fails if the
    // option doesn't get through to Qt.
    if (args.contains(QStringLiteral("-platform")))
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!home.isEmpty())
        env.insert(QStringLiteral("HOME"), home);
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(m_launch->path());
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(programPath(program), args);
    QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));

    const QString cwd = QStringLiteral("/proc/%1/cwd").arg(run.processId());
    // The process begins in the start folder and changes over some time later, hence the repeated
    // comparison. If it ends early, the /proc entry is gone, the path is empty and the comparison
    // times out.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(cwd).canonicalFilePath(), station, 10000);
    if (program == QLatin1String("Dulcavel")) {
        // The monitor finds its COM1 in the station folder and polls the box there.
        QTRY_VERIFY_WITH_TIMEOUT(m_station->box().received().startsWith("M\r\n"), 10000);
        // Shows that an open through the COM1 link does reach the watch, on which the empty list
        // in endsAtOnce() depends.
        QVERIFY(!watch.touches().isEmpty());
    }
    run.terminate();
    QVERIFY(run.waitForFinished(10000));
    // Only Dulcavel is held to a normal exit with status 0 after terminate(); for Vornex it is
    // enough that the process ends.
    if (program == QLatin1String("Dulcavel")) {
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(QFileInfo(m_station->path() + QStringLiteral("/Dulcavel.cfg")).isFile());
    }
    // The link made above must still be the only entry: nothing was written to the folder the
    // program was started from.
    QCOMPARE(QDir(m_launch->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("station")});
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
