// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader and replacer of the programs' small files, for what each program asks of it
// in its own way: a read cut where the caller's data ends or at its limit, a fault worded
// for either program, a save into the file itself only where the caller allows it, links
// in a shared folder, root's files after a sudo run, a disk that cannot flush.
#include "safe_file.h"
#include "test_files.h"
#include "unprivileged.h"
#include "watched_terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/syscall.h>

namespace {

// The expected text for another member's link is built from this, and that uid may have no account
// on the machine. A null entry from getpwuid then gives "uid" and the number, which has to match
// the wording in the fault.
QString nameOf(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("uid %1").arg(uid);
}

// An empty string means that way succeeded, as describe() gives no text for no fault. Other text
// is the reason to compare with the row's.
struct Outcomes
{
    QString read;
    QString replace;
    QString append;
};

// The three ways in, as the user: a read, a replace and an append, each with its reason.
std::optional<Outcomes> tryEachWay(const QString &path)
{
    // The run hands back bytes alone, so the three reasons travel as one text with a newline
    // between them and are taken apart again below.
    const std::optional<QByteArray> result = runUnprivileged([&] {
        QByteArray data;
        const QString read = ReadRegularFile(path, 1024, data).describe();
        // The replace goes before the append, so a file holding "replaced" and then "appended"
        // proves that both reached it, in that order.
        const QString replace = ReplaceRegularFile(path, "replaced\n").describe();
        int fd = -1;
        QString append = OpenRegularFile(path, OpenFor::Appending, fd).describe();
        if (fd >= 0) {
            // A short write puts a text here that no row expects, so it cannot pass for a success.
            if (::write(fd, "appended\n", 9) != 9)
                append = QStringLiteral("the append failed");
            ::close(fd);
        }
        return (QStringList{read, replace, append}.join(QLatin1Char('\n'))).toUtf8();
    });
    if (!result)
        return std::nullopt;
    // split keeps empty parts: three successes arrive as two bare newlines and still give three
    // strings.
    const QStringList lines = QString::fromUtf8(*result).split(QLatin1Char('\n'));
    // A reason with a newline of its own would shift the others, so a count other than three
    // counts as a failed run.
    if (lines.size() != 3)
        return std::nullopt;
    return Outcomes{lines[0], lines[1], lines[2]};
}

// Hidden brings in temporary files whose names start with a dot, and System brings in dangling
// links, pipes and sockets. Without these flags a leftover or a planted link could go unseen. The
// list comes back sorted by name.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

} // namespace

// QTest runs each slot once per row of the slot with the same name and "_data"; the flush test has
// no table and runs once. The tests that turn on permissions make their files first and then do
// the work under test through runUnprivileged, because root would pass the very refusals they look
// for.
class tst_SafeFile : public QObject
{
    Q_OBJECT
private slots:
    void readStopsAtTheDataEndOrTheLimit_data();
    void readStopsAtTheDataEndOrTheLimit();
    void faultInBothWordings_data();
    void faultInBothWordings();
    void inPlaceOnlyWhereAllowed_data();
    void inPlaceOnlyWhereAllowed();
    void linksInASharedFolder_data();
    void linksInASharedFolder();
    void rootsFileAfterSudo_data();
    void rootsFileAfterSudo();
    void failedFlushLeavesTheOldFile();
};

void tst_SafeFile::readStopsAtTheDataEndOrTheLimit_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("stopAtX");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("tooLarge");
    QTest::newRow("whole file") << QByteArray("abcdef") << qint64(64) << false
                                << QByteArray("abcdef") << false;
    // Reaching the limit is no fault by itself: the reader has to find out whether a seventh byte
    // follows before it says TooLarge.
    QTest::newRow("exactly the limit")
        << QByteArray("abcdef") << qint64(6) << false << QByteArray("abcdef") << false;
    // The fault does not empty the data: the first six bytes are still handed over.
    QTest::newRow("one byte past the limit")
        << QByteArray("abcdefg") << qint64(6) << false << QByteArray("abcdef") << true;
    // The file has 11 bytes against a limit of 6, but its data ends after 3, so what follows the X
    // does not count as too large.
    QTest::newRow("data ends before the limit")
        << QByteArray("abXcdefghij") << qint64(6) << true << QByteArray("abX") << false;
    // Here the data would end after 9 bytes. The limit of 6 comes first, so the X does not save
    // the read from TooLarge.
    QTest::newRow("data end past the limit")
        << QByteArray("abcdefghXij") << qint64(6) << true << QByteArray("abcdef") << true;
    // Pieces of 64 KiB: the end is found in a later piece, counted from that piece.
    QTest::newRow("data ends in a later piece")
        << QByteArray(100 * 1024, 'a') + "X tail" << qint64(1024 * 1024) << true
        << QByteArray(100 * 1024, 'a') + "X" << false;
}

void tst_SafeFile::readStopsAtTheDataEndOrTheLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, limit);
    QFETCH(bool, stopAtX);
    QFETCH(QByteArray, expected);
    QFETCH(bool, tooLarge);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("file");
    QVERIFY(writeFile(path, content));
    const DataEnd endAtX = [](QByteArrayView piece) -> qsizetype {
        const qsizetype at = piece.indexOf('X');
        // The answer is how many bytes of this piece belong to the data, the X included, or -1 to
        // go on reading. With 100 KiB of "a" before the X, the first 65536 bytes give -1 and the
        // next piece gives 36865, together the 102401 bytes expected.
        return at < 0 ? -1 : at + 1;
    };
    // Old bytes in the caller's buffer must be replaced, not added to: no row expects "stale" in
    // the result.
    QByteArray data("stale");
    const FileFault fault = ReadRegularFile(path, limit, data, stopAtX ? endAtX : DataEnd());
    QCOMPARE(fault.kind, tooLarge ? FileFault::Kind::TooLarge : FileFault::Kind::None);
    QCOMPARE(data, expected);
}

// The kind is passed on to makeNonFile, except for "dangling" and "no folder", which the test sets
// up itself. The other two columns are the full sentence of describe() and the shorter one of
// brief().
void tst_SafeFile::faultInBothWordings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("described");
    QTest::addColumn<QString>("brief");
    QTest::newRow("folder") << "folder"
                            << "it is a folder, not a regular file"
                            << "is a folder, not a file";
    QTest::newRow("pipe") << "fifo"
                          << "it is a named pipe (FIFO), not a regular file"
                          << "is a pipe, not a file";
    QTest::newRow("socket") << "socket"
                            << "it is a socket, not a regular file"
                            << "is a socket, not a file";
    QTest::newRow("link to a device")
        << "link to /dev/null"
        << "it is a link to /dev/null, a character device, not a regular file"
        << "is a device, not a file";
    // The target lies in a temporary folder whose name is not known yet, so %1 holds its place
    // until the test runs.
    QTest::newRow("link to nothing") << "dangling"
                                     << "it is a link to %1, which does not exist"
                                     << "is a link to a file that does not exist";
    QTest::newRow("missing folder") << "no folder"
                                    << "No such file or directory"
                                    << "No such file or directory";
}

void tst_SafeFile::faultInBothWordings()
{
    QFETCH(QString, kind);
    QFETCH(QString, described);
    QFETCH(QString, brief);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("file");
    const QString gone = dir.filePath("gone");
    // Nothing ever makes "gone", so the link leads nowhere. For "no folder" it is the parent
    // folders that are missing, not just the file.
    if (kind == "dangling")
        QVERIFY(makeNonFile(path, "link to " + gone));
    else if (kind == "no folder")
        path = dir.filePath("no/such/file");
    else
        QVERIFY(makeNonFile(path, kind));
    described.replace(QStringLiteral("%1"), gone);

    // A save meets the fault before it makes anything; a check ahead of a save says the same.
    const FileFault saved = ReplaceRegularFile(path, "new", InPlace::WhenFolderRefuses);
    QCOMPARE(saved.describe(), described);
    QCOMPARE(saved.brief(), brief);
    QCOMPARE(ReplaceableReason(path).brief(), brief);
    // A save that followed the dangling link would have created its target here.
    QVERIFY(!QFileInfo::exists(gone));
    const QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // The one entry left is the non-file itself, so the refused save left no temporary file; for a
    // missing folder, it did not make the parents either.
    QCOMPARE(left, kind == "no folder" ? QStringList() : QStringList{"file"});

    // A read is refused alike, without waiting for the pipe's writer; what is not there at
    // all is the system's own reason.
    QByteArray data;
    const FileFault read = ReadRegularFile(path, 64, data);
    if (kind == "dangling")
        QCOMPARE(read.describe(), QStringLiteral("No such file or directory"));
    else
        QCOMPARE(read.describe(), described);
    QVERIFY(data.isEmpty());
}

void tst_SafeFile::inPlaceOnlyWhereAllowed_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("never") << false;
    QTest::newRow("when the folder refuses") << true;
}

void tst_SafeFile::inPlaceOnlyWhereAllowed()
{
    QFETCH(bool, allowed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("file");
    // The old content has 42 bytes and the new one 4: writing into the file without cutting it
    // would leave 38 old bytes at the end, which the comparison below would catch.
    const QByteArray old = "an older content, longer than the new one\n";
    QVERIFY(writeFile(path, old));
    // The user may write this file but cannot make or rename entries beside it, so writing into
    // the file itself is the one way left to save.
    QVERIFY(onlyFileWritable(dir.path(), path));
    const std::optional<QByteArray> reason = runUnprivileged([&] {
        return ReplaceRegularFile(path, "new\n",
                                  allowed ? InPlace::WhenFolderRefuses : InPlace::Never)
            .describe()
            .toUtf8();
    });
    // No value means the run itself failed; an empty value means the save succeeded. The two must
    // not be mixed up.
    QVERIFY(reason);
    if (allowed) {
        QCOMPARE(*reason, QByteArray());
        QCOMPARE(readFile(path), QByteArray("new\n"));
    } else {
        QVERIFY2(reason->contains("Permission denied"), reason->constData());
        QCOMPARE(readFile(path), old);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
}

void tst_SafeFile::linksInASharedFolder_data()
{
    QTest::addColumn<QString>("owner");   // of the link: "user", "root" or "member"
    QTest::addColumn<QString>("target");  // "file", "nothing", "terminal" or "member's link"
    QTest::addColumn<QString>("read");    // %1 the link's target, %2 the member's name
    QTest::addColumn<QString>("written"); // for the replace and the append alike

    const QString foreign = QStringLiteral("it is a link to %1 made by another user (%2), not "
                                           "followed");
    const QString terminal = QStringLiteral("it is a link to %1, a character device, not a "
                                            "regular file");
    QTest::newRow("the user's own link to the user's file") << "user"
                                                            << "file"
                                                            << ""
                                                            << "";
    QTest::newRow("root's link to the user's file") << "root"
                                                    << "file"
                                                    << ""
                                                    << "";
    QTest::newRow("another member's link to the user's file") << "member"
                                                              << "file" << foreign << foreign;
    // The reason is the same as for a link to an existing file: who made the link decides before
    // what it points at, so nothing about the target is given away or touched.
    QTest::newRow("another member's link to nothing: nothing made")
        << "member"
        << "nothing" << foreign << foreign;
    // The two ways differ here: a read reports the system's plain error, while a save or an append
    // names the link and its missing target.
    QTest::newRow("the user's own link to nothing: nothing made")
        << "user"
        << "nothing"
        << "No such file or directory"
        << "it is a link to %1, which does not exist";
    QTest::newRow("the user's own link to a terminal: never opened")
        << "user"
        << "terminal" << terminal << terminal;
    QTest::newRow("another member's link to a terminal: never opened")
        << "member"
        << "terminal" << foreign << foreign;
    // The user's own first link is allowed, but each link on the way has to pass, and the second
    // one was made by someone else.
    QTest::newRow("the user's link to another member's link")
        << "user"
        << "member's link" << foreign << foreign;
}

// A club's station folder that its members may all write: a link one member leaves there
// must not send another member's save, read or log to a file of the planter's choosing.
void tst_SafeFile::linksInASharedFolder()
{
    QFETCH(QString, owner);
    QFETCH(QString, target);
    QFETCH(QString, read);
    QFETCH(QString, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QTemporaryDir makes its folder with mode 0700, so when root runs the test the unprivileged
    // user could not even reach what lies inside.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString shared = dir.filePath("station");
    const QString home = dir.filePath("home");
    QVERIFY(QDir().mkdir(shared) && QDir().mkdir(home));
    QVERIFY(giveToUnprivileged(shared) && giveToUnprivileged(home));
    // The umask would cut the mode given to mkdir, hence the chmod. There is no sticky bit:
    // Linux's own protection of links covers sticky folders, so here the refusal has to come from
    // the code under test.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
    const QString profile = home + "/.profile";
    const QByteArray profileBytes("the user's own file\n");
    QVERIFY(writeFile(profile, profileBytes) && giveToUnprivileged(profile));

    WatchedTerminal device;
    QVERIFY(device.isValid());
    // "member's link" falls into the last branch too, but its value is overwritten below.
    QString linkTarget = target == "file"       ? profile
                         : target == "terminal" ? device.path()
                                                : home + "/gone";
    const QString path = shared + "/Dulcavel.cfg";
    // Root's run does the work as kUnprivilegedId, any other tester's as the tester, and the
    // user's own link must belong to that same uid.
    const uid_t user = ::geteuid() == 0 ? kUnprivilegedId : ::geteuid();
    const uid_t ownerId = owner == "user" ? user : owner == "root" ? 0 : kOtherMemberId;
    if (target == "member's link") {
        // The chain is Dulcavel.cfg to station.cfg to .profile, and the middle link belongs to the
        // other member.
        const QString second = shared + "/station.cfg";
        QVERIFY2(plantLink(profile, second, kOtherMemberId), "another user's link needs root");
        QVERIFY(plantLink(second, path, ownerId));
        // The reason names what the refused second link points at, not the second link.
        linkTarget = profile;
    } else {
        QVERIFY2(plantLink(linkTarget, path, ownerId), "another user's link needs root");
    }
    // Taken once the links are in place, so that they count among the entries that must remain.
    const QStringList before = entriesOf(shared);
    const QString member = nameOf(kOtherMemberId);
    // A row without the markers, such as an empty one, passes through unchanged.
    for (QString *text : {&read, &written})
        text->replace(QLatin1String("%1"), linkTarget).replace(QLatin1String("%2"), member);

    const std::optional<Outcomes> outcome = tryEachWay(path);
    QVERIFY2(outcome, "could not work as an unprivileged user");
    QCOMPARE(outcome->read, read);
    QCOMPARE(outcome->replace, written);
    QCOMPARE(outcome->append, written);

    // The right reason is not enough: merely opening a terminal can have effects, so the device
    // itself is asked.
    QVERIFY2(!device.wasOpened(), "the terminal was opened");
    QCOMPARE(entriesOf(shared), before);
    // A "gone" in this list would mean that a save or an append had created the target through the
    // link.
    QCOMPARE(entriesOf(home), QStringList{".profile"});
    // A replace that is allowed must change the file behind the link and leave the link standing.
    QCOMPARE(QFileInfo(path).isSymLink(), true);
    QCOMPARE(readFile(profile),
             written.isEmpty() ? QByteArray("replaced\nappended\n") : profileBytes);
}

void tst_SafeFile::rootsFileAfterSudo_data()
{
    QTest::addColumn<QString>("folder"); // the user's "own", "read-only" or root's "sticky"
    QTest::addColumn<QString>("error");  // of the replace; empty: the user's again

    QTest::newRow("the user's own folder: the user's again") << "own"
                                                             << "";
    QTest::newRow("the user's read-only folder: refused") << "read-only"
                                                          << "Permission denied";
    // In a sticky folder a file may be renamed over or removed by its owner, the folder's owner or
    // root; the user is none of these, so the error is EPERM rather than EACCES.
    QTest::newRow("a sticky shared folder of root's: refused") << "sticky"
                                                               << "Operation not permitted";
}

// After one `sudo Dulcavel` in the user's folder the files root made are root's: the user's
// next save or log line must not fail for ever where the folder lets the user replace them.
void tst_SafeFile::rootsFileAfterSudo()
{
    QFETCH(QString, folder);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString station = dir.filePath("station");
    QVERIFY(QDir().mkdir(station));
    const QByteArray stationName = QFile::encodeName(station);
    // The sticky folder stays root's: as its owner the user could replace root's files in spite of
    // the sticky bit.
    if (folder != "sticky")
        QVERIFY(giveToUnprivileged(station));
    QVERIFY(::chmod(stationName.constData(), folder == "sticky" ? 01777 : 0755) == 0);
    const QString options = station + "/Dulcavel.cfg";
    const QString log = station + "/Dulcavel-events.csv";
    const QByteArray old("root's lines\n");
    QVERIFY(writeFile(options, old) && writeFile(log, old));
    // Root's own, as a sudo run leaves them; a non-root tester cannot make them so.
    QVERIFY2(::geteuid() == 0, "root's files need root");
    if (folder == "read-only")
        QVERIFY(::chmod(stationName.constData(), 0555) == 0);

    const std::optional<QByteArray> result = runUnprivileged([&] {
        // The check has to come before the save, which may turn the file into the user's own and
        // so hide a wrong answer.
        const FileFault ahead = ReplaceableReason(options);
        const FileFault saved = ReplaceRegularFile(options, "the user's lines\n");
        int fd = -1;
        // Root's log cannot be opened for writing by the user, yet the checks below want the old
        // lines kept and the user as owner, so a successful open means the file was replaced by a
        // copy.
        const FileFault opened = OpenRegularFile(log, OpenFor::Appending, fd);
        if (fd >= 0) {
            // The result can be dropped, as a lost line shows when the log is read back.
            [[maybe_unused]] const ssize_t n = ::write(fd, "next\n", 5);
            ::close(fd);
        }
        return (QStringList{ahead.describe(), saved.describe(), opened.describe()}.join('\n'))
            .toUtf8();
    });
    ::chmod(stationName.constData(), 0755);
    QVERIFY2(result, "could not work as an unprivileged user");
    const QStringList reasons = QString::fromUtf8(*result).split('\n');
    QCOMPARE(reasons.size(), 3);
    QCOMPARE(reasons[0], error);
    QCOMPARE(reasons[1], error);
    // The log reports the refusal to open it, whatever stopped its replacement: in the sticky
    // folder the save says "Operation not permitted" but the log "Permission denied".
    QCOMPARE(reasons[2], error.isEmpty() ? QString() : QStringLiteral("Permission denied"));

    struct stat optionsNow = {};
    struct stat logNow = {};
    QVERIFY(::stat(QFile::encodeName(options).constData(), &optionsNow) == 0);
    QVERIFY(::stat(QFile::encodeName(log).constData(), &logNow) == 0);
    if (error.isEmpty()) {
        QCOMPARE(readFile(options), QByteArray("the user's lines\n"));
        QCOMPARE(readFile(log), old + "next\n");
        QCOMPARE(optionsNow.st_uid, kUnprivilegedId);
        QCOMPARE(logNow.st_uid, kUnprivilegedId);
        // The new files must keep the old mode: a private temporary file's 0600 would shut out
        // others who could read them before.
        QCOMPARE(optionsNow.st_mode & 0777, mode_t(0644));
        QCOMPARE(logNow.st_mode & 0777, mode_t(0644));
    } else {
        QCOMPARE(readFile(options), old);
        QCOMPARE(readFile(log), old);
        QCOMPARE(optionsNow.st_uid, uid_t(0));
        QCOMPARE(logNow.st_uid, uid_t(0));
    }
    // Sorted by name, "-" comes before ".", so the log is first. A third name would be a leftover
    // temporary file.
    QCOMPARE(entriesOf(station), QStringList({"Dulcavel-events.csv", "Dulcavel.cfg"}));
}

// The new file is flushed before it takes the old one's name: when the disk cannot flush
// it, the rename must not happen, or a power cut could leave an empty file in its place.
void tst_SafeFile::failedFlushLeavesTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Dulcavel.cfg");
    const QByteArray old("the old content\n");
    QVERIFY(writeFile(path, old));
    // Folder and file both belong to the user, so the failing flush is the one thing that can stop
    // this save.
    QVERIFY(giveToUnprivileged(dir.path()) && giveToUnprivileged(path));
    UnprivilegedLimits limits;
    // Either call can flush a file, so both fail; refusing just one would tie the test to the
    // choice made in the code.
    limits.failingCalls = {SYS_fsync, SYS_fdatasync};
    const std::optional<QByteArray> reason = runUnprivileged(
        [&] { return ReplaceRegularFile(path, "new content\n").describe().toUtf8(); }, limits);
    QVERIFY2(reason, "could not work without a flush");
    QCOMPARE(QString::fromUtf8(*reason), QStringLiteral("Input/output error"));
    QCOMPARE(readFile(path), old);
    // The new file was already written when the flush failed, so it has to be removed again and
    // not left beside the old one.
    QCOMPARE(entriesOf(dir.path()), QStringList{"Dulcavel.cfg"});
}

// The guiless main sets up a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_SafeFile)
#include "tst_safefile.moc"
