// SPDX-License-Identifier: GPL-3.0-or-later
// Dulcavel.ini, the file several parts of the monitor keep their settings in: what a line
// means, a change that leaves every other line as it was, and a file that cannot be read
// or saved, on real files as an ordinary user.

#include "station_ini.h"
#include "test_files.h"
#include "unprivileged.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks StationIni on real files: bytes are written to the ini file, read into a StationIni,
// looked up or changed, then saved and compared with what is on disk. init gives a test its own
// folder and cleanup removes it, so no file carries over from one test to the next. Tests that
// depend on permissions do the reading and saving inside runUnprivileged, because root is not held
// back by mode bits, and send their results back as bytes. kNone is the fallback passed to
// lookups; being no row's real value, it tells a missing key from an empty one.
const QString kNone = QStringLiteral("<none>");

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data, and runs init and
// cleanup around every row of that table, not just once per slot. A row can therefore leave the
// file or the folder's mode changed.
class tst_StationIni : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void value_data();
    void value();
    void sectionHoldsEveryKey();
    void setValue_data();
    void setValue();
    void valueReadsBack_data();
    void valueReadsBack();
    void noFileIsAnEmptyOne();
    void unreadableIsNeverReplaced_data();
    void unreadableIsNeverReplaced();
    void change_data();
    void change();

private:
    // Usable only between init and cleanup, since it goes through m_dir.
    QString path() const { return m_dir->filePath(kStationIniFileName); }
    // Owns the folder: resetting the pointer destroys the QTemporaryDir, which deletes the folder
    // with its content.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_StationIni::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The user's own station folder.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    // Mode 0755 lets only the owner create files in the folder, so saves made inside
    // runUnprivileged depend on this hand-over.
    QVERIFY(giveToUnprivileged(m_dir->path()));
}

// change() can leave the folder at 0555, and an ordinary user cannot delete entries from such a
// folder. The mode is therefore put back before m_dir goes, whatever the test did.
void tst_StationIni::cleanup()
{
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
    m_dir.reset();
}

// The content is raw bytes, so line ends, byte-order mark and encoding reach the file exactly as
// spelled here. An empty section name asks for the keys above the first header.
void tst_StationIni::value_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // kNone: the fallback

    QTest::newRow("a key in its section")
        << QByteArray("[Desktop]\nNotifications=false\n") << "Desktop"
        << "Notifications"
        << "false";
    QTest::newRow("blanks around the key and the value")
        << QByteArray("[MQTT]\n  Broker =  127.0.0.1  \n") << "MQTT"
        << "Broker"
        << "127.0.0.1";
    QTest::newRow("CR LF line ends") << QByteArray("[MQTT]\r\nTopic=zentrova/st\r\n") << "MQTT"
                                     << "Topic"
                                     << "zentrova/st";
    QTest::newRow("quotes keep the blanks") << QByteArray("[S]\nBanner=\"  two  \"\n") << "S"
                                            << "Banner"
                                            << "  two  ";
    // Without the C++ escaping the file holds K="a\"b\\c\nd\te". It reads back as a, a quote, b,
    // one backslash, c, a line end, d, a tab and e.
    QTest::newRow("escapes inside quotes") << QByteArray("[S]\nK=\"a\\\"b\\\\c\\nd\\te\"\n") << "S"
                                           << "K"
                                           << "a\"b\\c\nd\te";
    // The value starts with s and not with a quote, so the quotes further in are kept and nothing
    // is unescaped.
    QTest::newRow("a quote inside a bare value is text") << QByteArray("[S]\nK=say \"hi\"\n") << "S"
                                                         << "K"
                                                         << "say \"hi\"";
    QTest::newRow("commented keys are no keys")
        << QByteArray("[Sound]\n;Device=hw:1\n  # Device=hw:2\n") << "Sound"
        << "Device" << kNone;
    QTest::newRow("a key given twice: the last line")
        << QByteArray("[Sound]\nDevice=a\nDevice=b\n") << "Sound"
        << "Device"
        << "b";
    // This row and the next share one content: A comes from the first [S] and C from the second,
    // so both parts must count as one section.
    QTest::newRow("a section given twice: its first part")
        << QByteArray("[S]\nA=1\n[T]\nB=2\n[S]\nC=3\n") << "S"
        << "A"
        << "1";
    QTest::newRow("a section given twice: its second part")
        << QByteArray("[S]\nA=1\n[T]\nB=2\n[S]\nC=3\n") << "S"
        << "C"
        << "3";
    QTest::newRow("the same key in another section") << QByteArray("[A]\nK=1\n[B]\nK=2\n") << "A"
                                                     << "K"
                                                     << "1";
    QTest::newRow("a key before any section") << QByteArray("K=top\n[S]\nK=s\n") << ""
                                              << "K"
                                              << "top";
    QTest::newRow("section names are case-sensitive")
        << QByteArray("[desktop]\nNotifications=false\n") << "Desktop"
        << "Notifications" << kNone;
    // Only the first equals sign separates key from value: Topic=a=b gives the key Topic and the
    // value a=b.
    QTest::newRow("an equals sign inside the value") << QByteArray("[MQTT]\nTopic=a=b\n") << "MQTT"
                                                     << "Topic"
                                                     << "a=b";
    QTest::newRow("a line without an equals sign means nothing")
        << QByteArray("[S]\ngarbage here\nK=v\n") << "S"
        << "K"
        << "v";
    QTest::newRow("a semicolon inside a value is part of it") << QByteArray("[S]\nK=a ; b\n") << "S"
                                                              << "K"
                                                              << "a ; b";
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the c of "che" is one.
    QTest::newRow("UTF-8") << QByteArray("[Sound]\nDevice=K\xc3\xbc"
                                         "che\n")
                           << "Sound"
                           << "Device" << QString::fromUtf8("Küche");
    // If the three mark bytes stayed on the first line, it would not begin with a bracket, and K
    // would not be found in section S.
    QTest::newRow("byte-order mark before the first section")
        << QByteArray("\xef\xbb\xbf[S]\nK=v\n") << "S"
        << "K"
        << "v";
    QTest::newRow("no line end after the last line") << QByteArray("[S]\nK=v") << "S"
                                                     << "K"
                                                     << "v";
    // Expects an empty string and not kNone: the fallback is for a key that is absent, not for one
    // set to nothing.
    QTest::newRow("an empty value is a value") << QByteArray("[S]\nK=\n") << "S"
                                               << "K"
                                               << "";
    QTest::newRow("blanks inside the brackets") << QByteArray("[ Sound ]\nDevice=d\n") << "Sound"
                                                << "Device"
                                                << "d";
}

void tst_StationIni::value()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QVERIFY(writeFile(path(), content));
    // Starting from a non-empty text shows that a successful read clears the error rather than
    // leaving it untouched.
    QString error = QStringLiteral("stale");
    const StationIni ini = StationIni::read(path(), &error);
    QCOMPARE(error, QString());
    QCOMPARE(ini.value(section, key, kNone), expected);
}

void tst_StationIni::sectionHoldsEveryKey()
{
    QVERIFY(writeFile(path(), "[MQTT]\nBroker=127.0.0.1\n;Port=1\n[Sound]\nDevice=d\n"
                              "[MQTT]\nTopic=t\nBroker=::1\n"));
    const StationIni ini = StationIni::read(path(), nullptr);
    const QHash<QString, QString> expected{{"Broker", "::1"}, {"Topic", "t"}};
    QCOMPARE(ini.section("MQTT"), expected);
    QCOMPARE(ini.section("EventLog"), (QHash<QString, QString>()));
}

// The column "after" is the whole file byte for byte, so a row also fails if an unrelated line,
// blank or line end changes.
void tst_StationIni::setValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The blanks around the first equals sign must survive a change of that value. In the last
    // line "; ours" belongs to the value of Broker.
    const QByteArray handWritten("; the club station\n[Desktop]\nNotifications = true\n\n"
                                 "[MQTT]\nBroker=127.0.0.1 ; ours\n");
    QTest::newRow("only the value changes, blanks and comments stay")
        << handWritten << "Desktop"
        << "Notifications"
        << "false"
        << QByteArray("; the club station\n[Desktop]\nNotifications = false\n\n"
                      "[MQTT]\nBroker=127.0.0.1 ; ours\n");
    QTest::newRow("CR LF kept") << QByteArray("[Desktop]\r\nNotifications=true\r\n") << "Desktop"
                                << "Notifications"
                                << "false" << QByteArray("[Desktop]\r\nNotifications=false\r\n");
    // Volume goes right after Device, the section's last setting, and not just above [MQTT]; there
    // it would come between the broker's comment and the section it describes.
    QTest::newRow("a new key ends its section, before the next one's comment")
        << QByteArray("[Sound]\nDevice=hw:1\n\n; the broker\n[MQTT]\nBroker=b\n") << "Sound"
        << "Volume"
        << "5" << QByteArray("[Sound]\nDevice=hw:1\nVolume=5\n\n; the broker\n[MQTT]\nBroker=b\n");
    QTest::newRow("a new key in an empty section")
        << QByteArray("[Sound]\n[MQTT]\nBroker=b\n") << "Sound"
        << "Device"
        << "d" << QByteArray("[Sound]\nDevice=d\n[MQTT]\nBroker=b\n");
    QTest::newRow("a new section at the end, after a blank line")
        << QByteArray("[Desktop]\nNotifications=true\n") << "EventLog"
        << "UTC"
        << "true" << QByteArray("[Desktop]\nNotifications=true\n\n[EventLog]\nUTC=true\n");
    // The last line first has to get its missing line end, or the new header would run on from
    // "true".
    QTest::newRow("a new section after a last line without its end")
        << QByteArray("[Desktop]\nNotifications=true") << "MQTT"
        << "Broker"
        << "h" << QByteArray("[Desktop]\nNotifications=true\n\n[MQTT]\nBroker=h\n");
    // Added lines, the blank one included, take the CR LF that the file already uses.
    QTest::newRow("a new section in a CR LF file")
        << QByteArray("[Desktop]\r\nNotifications=true\r\n") << "Sound"
        << "Device"
        << "d" << QByteArray("[Desktop]\r\nNotifications=true\r\n\r\n[Sound]\r\nDevice=d\r\n");
    QTest::newRow("an empty file") << QByteArray() << "Desktop"
                                   << "Notifications"
                                   << "false" << QByteArray("[Desktop]\nNotifications=false\n");
    // Matches reading, where the last of two equal keys counts: if the first line were changed
    // instead, K would still read as b.
    QTest::newRow("a key given twice: the last line changes")
        << QByteArray("[S]\nK=a\nK=b\n") << "S"
        << "K"
        << "c" << QByteArray("[S]\nK=a\nK=c\n");
    QTest::newRow("lines that mean nothing stay")
        << QByteArray("[S]\nnot a setting\n# note\nK=1\n") << "S"
        << "K"
        << "2" << QByteArray("[S]\nnot a setting\n# note\nK=2\n");
    // Written bare, the value would lose its blanks at the next read, which trims them.
    QTest::newRow("blanks at either end are quoted") << QByteArray("[S]\nK=1\n") << "S"
                                                     << "K"
                                                     << " two " << QByteArray("[S]\nK=\" two \"\n");
    QTest::newRow("a key before any section goes first") << QByteArray("[S]\nK=1\n") << ""
                                                         << "Top"
                                                         << "x" << QByteArray("Top=x\n[S]\nK=1\n");
    // The new key goes behind the mark, not in front of it, so that the mark remains the first
    // thing in the file.
    QTest::newRow("a key before any section after a byte-order mark")
        << QByteArray("\xef\xbb\xbf[S]\nK=1\n") << ""
        << "Top"
        << "x" << QByteArray("\xef\xbb\xbfTop=x\n[S]\nK=1\n");
    QTest::newRow("the same value: the same bytes") << handWritten << "MQTT"
                                                    << "Broker"
                                                    << "127.0.0.1 ; ours" << handWritten;
}

// An empty string from write means saved. The last check reads the file afresh, so it covers what
// was stored and not what ini still holds in memory.
void tst_StationIni::setValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QVERIFY(writeFile(path(), before));
    StationIni ini = StationIni::read(path(), nullptr);
    ini.setValue(section, key, value);
    QCOMPARE(ini.write(path()), QString());
    QCOMPARE(readFile(path()), after);
    QCOMPARE(StationIni::read(path(), nullptr).value(section, key), value);
}

void tst_StationIni::valueReadsBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks at either end") << "  spaced  ";
    // Written as it is, this value would be taken for a quoted one and come back without its
    // quotes, so they have to be escaped.
    QTest::newRow("in quotes") << "\"quoted\"";
    // A raw line end would cut the value short and leave the rest as lines of their own, so both
    // CR and LF have to be escaped.
    QTest::newRow("line ends inside") << "a\nb\r\nc";
    QTest::newRow("a tab and a backslash") << "tab\there \\ back";
    QTest::newRow("non-Latin") << QString::fromUtf8("Станция €");
    QTest::newRow("comment marks inside") << "a ; b # c";
    QTest::newRow("starts with an equals sign") << "=x";
    QTest::newRow("looks like a section") << "[Desktop]";
    QTest::newRow("starts with a byte-order mark") << QChar(0xFEFF) + QStringLiteral("x");
}

// Starts from a StationIni that was never read from a file, which counts as empty. The second key,
// After, shows that an awkward value does not spoil the line that follows it.
void tst_StationIni::valueReadsBack()
{
    QFETCH(QString, value);
    StationIni ini;
    ini.setValue("MQTT", "Topic", value);
    ini.setValue("MQTT", "After", "kept");
    QCOMPARE(ini.write(path()), QString());
    const StationIni again = StationIni::read(path(), nullptr);
    QCOMPARE(again.value("MQTT", "Topic", kNone), value);
    QCOMPARE(again.value("MQTT", "After"), QStringLiteral("kept"));
}

// A missing file is no error: lookups give the fallback, and change creates the file with just the
// one section and key.
void tst_StationIni::noFileIsAnEmptyOne()
{
    QString error = QStringLiteral("stale");
    const StationIni ini = StationIni::read(path(), &error);
    QCOMPARE(error, QString());
    QCOMPARE(ini.value("Desktop", "Notifications", kNone), kNone);
    QCOMPARE(StationIni::change(path(), "Desktop", "Notifications", "false"), QString());
    QCOMPARE(readFile(path()), QByteArray("[Desktop]\nNotifications=false\n"));
}

// The text in "what" selects the set-up in the test; names without a branch there are passed to
// makeNonFile. Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends,
// so reading either like a plain file would hang the test.
void tst_StationIni::unreadableIsNeverReplaced_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason"); // %1 what a link leads to, %2 the member's name

    QTest::newRow("a FIFO: no wait for a writer")
        << "fifo"
        << "it is a named pipe (FIFO), not a regular file";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a regular file";
    QTest::newRow("a link to /dev/zero")
        << "link to /dev/zero"
        << "it is a link to /dev/zero, a character device, not a regular file";
    QTest::newRow("no read access") << "unreadable"
                                    << "Permission denied";
    QTest::newRow("200 MB: never read whole") << "huge"
                                              << "it is larger than 256 KiB";
    QTest::newRow("another member's link")
        << "member's link"
        << "it is a link to %1 made by another user (%2), not followed";
}

// A file whose settings cannot be read is never replaced by one holding only the value that
// changed; the reason is the read's, for the read and for the save alike.
void tst_StationIni::unreadableIsNeverReplaced()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);

    const QByteArray name = QFile::encodeName(path());
    const QString elsewhere = m_dir->filePath("mine.ini");
    if (what == "unreadable") {
        QVERIFY(writeFile(path(), "[Sound]\nDevice=hw:2\n") && giveToUnprivileged(path()));
        // Mode 0200 lets the owner write but not read. A save that did not care about the failed
        // read could go through here and lose the Device line.
        QVERIFY(::chmod(name.constData(), 0200) == 0);
    } else if (what == "huge") {
        QVERIFY(writeFile(path(), "[Sound]\nDevice=hw:2\n") && giveToUnprivileged(path()));
        QVERIFY(::truncate(name.constData(), 200 * 1000 * 1000) == 0); // sparse: no disk used
    } else if (what == "member's link") {
        QVERIFY(writeFile(elsewhere, "[Sound]\nDevice=hw:2\n") && giveToUnprivileged(elsewhere));
        QVERIFY2(plantLink(elsewhere, path(), kOtherMemberId), "another user's link needs root");
    } else {
        QVERIFY(makeNonFile(path(), what));
    }
    // lstat describes the link itself and not what it leads to, so a link replaced by a regular
    // file shows up in the comparison below.
    struct stat before = {};
    QVERIFY(::lstat(name.constData(), &before) == 0);
    // getpwuid gives null when the id has no account, and the message is then expected to name the
    // number, as in "uid 1234".
    const passwd *member = ::getpwuid(kOtherMemberId);
    reason.replace("%1", elsewhere)
        .replace("%2", member ? QString::fromLocal8Bit(member->pw_name)
                              : QStringLiteral("uid %1").arg(kOtherMemberId));

    // The results come back as one byte array, so the four strings are joined with line ends and
    // split again below; no message may contain a line end itself.
    const std::optional<QByteArray> result = runUnprivileged([&] {
        QString readError;
        StationIni ini = StationIni::read(path(), &readError);
        const QString value = ini.value("Sound", "Device", kNone);
        ini.setValue("Desktop", "Notifications", "false");
        // The object remembers that its read failed: write refuses, giving the read's reason,
        // although a value was set in the meantime.
        const QString saveError = ini.write(path());
        const QString changeError = StationIni::change(path(), "Desktop", "Notifications", "false");
        return QStringList{readError, value, saveError, changeError}.join('\n').toUtf8();
    });
    QVERIFY2(result, "could not work as an unprivileged user");
    const QString readError = "Cannot read " + path() + ": " + reason + ".";
    const QString saveError = "Cannot save " + path() + ": " + reason + ".";
    // The fourth entry is the "Cannot read" text, not the "Cannot save" one, because change stops
    // at its own read and never gets to saving.
    QCOMPARE(QString::fromUtf8(*result).split('\n'),
             QStringList({readError, kNone, saveError, readError}));

    struct stat after = {};
    QVERIFY(::lstat(name.constData(), &after) == 0);
    // A file put in place by renaming would have a different inode, while one rewritten in place
    // would show in the size or the modification time.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (what == "member's link")
        QCOMPARE(readFile(elsewhere), QByteArray("[Sound]\nDevice=hw:2\n"));
}

void tst_StationIni::change_data()
{
    QTest::addColumn<QString>("file"); // "none", "writable", "read-only"
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QString>("error"); // %1 the path; empty: saved

    QTest::newRow("a file with lines that mean nothing: saved, no fault reported")
        << "writable" << true << "";
    // In a 0555 folder the user can create no second file to rename over the old one, so the save
    // has to write into the existing file.
    QTest::newRow("read-only folder, writable file: saved in place") << "writable" << false << "";
    QTest::newRow("read-only folder, no file")
        << "none" << false << "Cannot save %1: Permission denied.";
    // The folder would allow the file to be replaced by a new one, but the file's own read-only
    // mode must be respected all the same.
    QTest::newRow("a read-only file")
        << "read-only" << true << "Cannot save %1: Permission denied.";
}

// The change the menu makes: the file as it is now, one value set, the rest as it was; a
// fault is reported only when the value did not reach the file.
void tst_StationIni::change()
{
    QFETCH(QString, file);
    QFETCH(bool, folderWritable);
    QFETCH(QString, error);

    const QByteArray before("[Desktop]\nNotifications=true\nthis line means nothing\n"
                            "[MQTT]\nBroker=127.0.0.1\n");
    const QByteArray changed("[Desktop]\nNotifications=false\nthis line means nothing\n"
                             "[MQTT]\nBroker=127.0.0.1\n");
    if (file != "none") {
        QVERIFY(writeFile(path(), before) && giveToUnprivileged(path()));
        // 0444 still allows reading, so the fault comes up at the save and the message starts with
        // "Cannot save".
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), file == "read-only" ? 0444 : 0644) ==
                0);
    }
    if (!folderWritable)
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555) == 0);

    const std::optional<QByteArray> result = runUnprivileged(
        [&] { return StationIni::change(path(), "Desktop", "Notifications", "false").toUtf8(); });
    QVERIFY2(result, "could not work as an unprivileged user");
    // replace changes error itself, but an empty text stays empty, so isEmpty below still tells a
    // saved row from a refused one.
    QCOMPARE(QString::fromUtf8(*result), error.replace("%1", path()));
    if (file == "none")
        QVERIFY(!QFileInfo::exists(path()));
    else
        QCOMPARE(readFile(path()), error.isEmpty() ? changed : before);
    // Hidden entries are listed too, so a temporary file left behind by a save, finished or
    // refused, fails the test.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             file == "none" ? QStringList() : QStringList{kStationIniFileName});
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_StationIni)
#include "tst_stationini.moc"
