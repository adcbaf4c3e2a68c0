// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader and replacer of the programs' small files, for what each program asks of it
// in its own way: a read cut where the caller's data ends or at its limit, a fault worded
// for either program, a save into the file itself only where the caller allows it.
#include "safe_file.h"
#include "test_files.h"
#include "unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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
    QTest::newRow("exactly the limit")
        << QByteArray("abcdef") << qint64(6) << false << QByteArray("abcdef") << false;
    QTest::newRow("one byte past the limit")
        << QByteArray("abcdefg") << qint64(6) << false << QByteArray("abcdef") << true;
    QTest::newRow("data ends before the limit")
        << QByteArray("abXcdefghij") << qint64(6) << true << QByteArray("abX") << false;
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
        return at < 0 ? -1 : at + 1;
    };
    QByteArray data("stale");
    const FileFault fault = ReadRegularFile(path, limit, data, stopAtX ? endAtX : DataEnd());
    QCOMPARE(fault.kind, tooLarge ? FileFault::Kind::TooLarge : FileFault::Kind::None);
    QCOMPARE(data, expected);
}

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
    QVERIFY(!QFileInfo::exists(gone));
    const QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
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
    const QByteArray old = "an older content, longer than the new one\n";
    QVERIFY(writeFile(path, old));
    QVERIFY(onlyFileWritable(dir.path(), path));
    const std::optional<QByteArray> reason = runUnprivileged([&] {
        return ReplaceRegularFile(path, "new\n",
                                  allowed ? InPlace::WhenFolderRefuses : InPlace::Never)
            .describe()
            .toUtf8();
    });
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

QTEST_GUILESS_MAIN(tst_SafeFile)
#include "tst_safefile.moc"
