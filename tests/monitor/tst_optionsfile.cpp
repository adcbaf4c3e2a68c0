// SPDX-License-Identifier: GPL-3.0-or-later
#include "options_file.h"
#include "test_files.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Checks how the seven-line options file is read into a MonitorConfig and written back, including
// under restricted file permissions. Data functions describe file contents or named situations as
// rows; the matching test sets one up in a temporary folder, calls Read_Options_File or
// Write_Options_File, and compares the returned message (empty on success) with the record or the
// bytes on disk. init() makes a fresh folder before each row and cleanup() restores its mode
// afterwards. Since rows are built before their folder exists, expected messages about a path hold
// %1 to %3, which the tests replace.
Q_DECLARE_METATYPE(MonitorConfig)

namespace {

// How a link of another member of the station's folder is named in a message.
QString memberName()
{
    // getpwuid returns null when the system has no account for the id, so the name falls back to
    // the bare number. The expected messages need the same wording as the code under test.
    const passwd *entry = ::getpwuid(kOtherMemberId);
    return entry ? QString::fromLocal8Bit(entry->pw_name)
                 : QStringLiteral("uid %1").arg(kOtherMemberId);
}

// The arguments follow the order of the seven lines in the file. Two positions and two flags stand
// side by side with equal types, so a swapped pair compiles without a warning. std::nullopt marks
// a position that no line has set.
MonitorConfig config(std::optional<qint32> left, std::optional<qint32> top, qint32 port,
                     const QString &banner, bool tones, bool timeoutTone, qint32 delay)
{
    MonitorConfig c;
    c.Window_Left = left;
    c.Window_Top = top;
    c.Port_Number = port;
    c.Banner_Text = banner;
    c.Sequence_Tones = tones;
    c.Timeout_Tone = timeoutTone;
    c.Timeout_Delay_Index = delay;
    return c;
}

// Expected result of the rows where a read applies nothing. Rows that fail part way also count on
// these defaults: port 1, the default banner, both flags off and delay 0.
const MonitorConfig kBefore; // the record before any file is read
const QString kDefaultBanner = QStringLiteral("Default Banner Text");

// Used for failure messages, because QTest cannot print the fields of a MonitorConfig by itself.
// The brackets around the banner make leading and trailing blanks visible.
QString describe(const MonitorConfig &c)
{
    // Keeps an unset position apart from a position of 0, which is a valid value.
    const auto opt = [](const std::optional<qint32> &v) {
        return v ? QString::number(*v) : QStringLiteral("unset");
    };
    return QStringLiteral("left=%1 top=%2 port=%3 banner=[%4] tones=%5 timeout=%6 delay=%7")
        .arg(opt(c.Window_Left), opt(c.Window_Top))
        .arg(c.Port_Number)
        .arg(c.Banner_Text)
        .arg(c.Sequence_Tones)
        .arg(c.Timeout_Tone)
        .arg(c.Timeout_Delay_Index);
}

} // namespace

// QTest runs each private slot as a test, except init(), cleanup() and the slots ending in _data,
// which supply the rows for the slot of the same name. A new test needs its declaration here, or
// it is not run.
class tst_OptionsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void windows1252Banner_data();
    void windows1252Banner();
    void readStaysBounded_data();
    void readStaysBounded();
    void unreadableFile_data();
    void unreadableFile();
    void noFileDefaults();
    void roundTrip_data();
    void roundTrip();
    void oldCodePageWrittenBackAsUtf8();
    void writtenBytes();
    void replacesWholeFile();
    void save_data();
    void save();
    void saveByAnotherAccountKeepsTheOwner();

private:
    // Makes what the row names stand at the options path; false when it could not.
    bool makeSituation(const QString &what);

    // Replaced for each row, so a file left by one row cannot affect the next. QTemporaryDir
    // removes its folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Needs the folder made by init(). QTest calls a _data slot before init() runs for its rows,
    // so rows must not call path() or inDir() and use placeholders instead.
    QString path() const { return m_dir->filePath(QString::fromLatin1(kOptionsFileName)); }
    QString inDir(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }
};

void tst_OptionsFile::init()
{
    // The assignment destroys the previous row's folder after the new one has been made. That
    // removal works because cleanup() has already given the owner full rights again.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// QTest calls this after a failed row too, so the folder's mode is restored even when a check left
// the test function early.
void tst_OptionsFile::cleanup()
{
    // A folder made read-only for a row must be emptied by the tester too.
    if (m_dir)
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
}

// An empty error means the read succeeded. Lines are applied in order until one fails: the fields
// before it keep their new values and the rest keep their defaults, which is why failing rows can
// still expect a partly filled record.
void tst_OptionsFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<MonitorConfig>("expected");
    QTest::addColumn<QString>("error");

    const QString banner = kDefaultBanner;
    QTest::newRow("good file") << QByteArray(
                                      "247\r\n118\r\n2\r\nStation One\r\nTrue\r\nTrue\r\n3\r\n")
                               << config(247, 118, 2, "Station One", true, true, 3) << "";
    // A missing line counts as an empty one. The first six values are applied, then the empty
    // seventh fails as a number and the delay stays 0.
    QTest::newRow("six lines: the seventh reads empty")
        << QByteArray("10\r\n20\r\n3\r\nSix\r\nTrue\r\nFalse\r\n")
        << config(10, 20, 3, "Six", true, false, 0) << "'' is not a valid integer value.";
    QTest::newRow("abc on line 1: nothing applied")
        << QByteArray("abc\r\n20\r\n3\r\nB\r\nTrue\r\nTrue\r\n4\r\n") << kBefore
        << "'abc' is not a valid integer value.";
    QTest::newRow("bad line 3 keeps lines 1 and 2")
        << QByteArray("5\r\n6\r\nCOM2\r\nB\r\nTrue\r\nTrue\r\n4\r\n")
        << config(5, 6, 1, banner, false, false, 0) << "'COM2' is not a valid integer value.";
    // A flag is on only for the exact text True. Here both true and 1 give off, and neither counts
    // as an error.
    QTest::newRow("true in lower case is off")
        << QByteArray("1\r\n2\r\n1\r\nB\r\ntrue\r\n1\r\n0\r\n")
        << config(1, 2, 1, "B", false, false, 0) << "";
    QTest::newRow("True with a trailing blank is off")
        << QByteArray("1\r\n2\r\n1\r\nB\r\nTrue \r\nTrue\r\n0\r\n")
        << config(1, 2, 1, "B", false, true, 0) << "";
    QTest::newRow("line feeds alone: one long first line")
        << QByteArray("247\n118\n1\nB\nTrue\nFalse\n5\n") << kBefore
        << "'247\n118\n1\nB\nTrue\nFalse\n5\n' is not a valid integer value.";
    // A carriage return is enough to end a line. A line feed straight after it belongs to the same
    // line end, so both forms give the same seven lines. The delay of -1 shows that negative
    // numbers are accepted.
    QTest::newRow("carriage returns alone end lines")
        << QByteArray("1\r2\r3\rB\rTrue\rFalse\r-1\r") << config(1, 2, 3, "B", true, false, -1)
        << "";
    QTest::newRow("no line end after the seventh")
        << QByteArray("1\r\n2\r\n3\r\nB\r\nTrue\r\nFalse\r\n9")
        << config(1, 2, 3, "B", true, false, 9) << "";
    QTest::newRow("Ctrl+Z ends the data")
        << QByteArray("1\r\n2\r\n3\r\nB\x1a\r\nTrue\r\nTrue\r\n4\r\n")
        << config(1, 2, 3, "B", false, false, 0) << "'' is not a valid integer value.";
    QTest::newRow("Ctrl+Z after the seventh line is never reached")
        << QByteArray("1\r\n2\r\n3\r\nB\r\nTrue\r\nTrue\r\n4\r\n\x1a")
        << config(1, 2, 3, "B", true, true, 4) << "";
    QTest::newRow("empty banner") << QByteArray("1\r\n2\r\n3\r\n\r\nFalse\r\nFalse\r\n5\r\n")
                                  << config(1, 2, 3, "", false, false, 5) << "";
    QTest::newRow("blanks around the banner kept")
        << QByteArray("1\r\n2\r\n3\r\n  Call W1AW  \r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, "  Call W1AW  ", false, false, 5) << "";
    QTest::newRow("line feed inside the banner kept")
        << QByteArray("1\r\n2\r\n3\r\nA\nB\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, "A\nB", false, false, 5) << "";
    // 0xE9 starts a three-byte sequence in UTF-8, but here the line ends right after it. The line
    // is not valid UTF-8 and is decoded as Windows-1252, where 0xE9 is é.
    QTest::newRow("8-bit banner from an older system")
        << QByteArray("1\r\n2\r\n3\r\nCaf\xe9\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, QString::fromUtf8("Café"), false, false, 5) << "";
    // The literal is split because a \x escape takes in all hex digits that follow: without the
    // break, \x80 and the 5 after it would be read as one escape. The same holds before Caf, 10
    // and clock.
    QTest::newRow("Windows-1252 banner: 0x80 0x92 0x93 0x96 0xE9")
        << QByteArray("1\r\n2\r\n3\r\n\x93"
                      "Caf\xe9 \x80"
                      "5\x96"
                      "10 o\x92"
                      "clock\r\n"
                      "False\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, QString::fromUtf8("“Café €5–10 o’clock"), false, false, 5) << "";
    // Windows-1252 gives 0x81 no character, so it becomes U+0081 and is not dropped or replaced.
    // 0x9F beside it is assigned and becomes Ÿ, which shows that the line went through that code
    // page.
    QTest::newRow("Windows-1252 unassigned 0x81 keeps its code")
        << QByteArray("1\r\n2\r\n3\r\nA\x81"
                      "B\x9f\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, QString::fromUtf8("A\u0081BŸ"), false, false, 5) << "";
    // The three bytes EF BB BF are U+FEFF in UTF-8. Decoding that strips a leading mark would lose
    // a character of the banner, so the expected text spells it out.
    QTest::newRow("byte-order mark at the start of the banner kept")
        << QByteArray("1\r\n2\r\n3\r\n\xef\xbb\xbfNet\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, QChar(0xFEFF) + QStringLiteral("Net"), false, false, 5) << "";
    QTest::newRow("bad line quoted up to 60 characters")
        << QByteArray("1\r\n") + QByteArray(100, 'x') + "\r\n"
        << config(1, std::nullopt, 1, banner, false, false, 0)
        << "'" + QString(60, QLatin1Char('x')) + "' is not a valid integer value.";
    // Each é takes two bytes, so the line has 140 bytes and the quote of 60 characters has 120.
    // Cutting at 60 bytes would show just 30 of them.
    QTest::newRow("quote counts characters, not bytes")
        << QString::fromUtf8("é").repeated(70).toUtf8() + "\r\n"
        << kBefore << "'" + QString::fromUtf8("é").repeated(60) + "' is not a valid integer value.";
    QTest::newRow("UTF-8 banner")
        << QByteArray("1\r\n2\r\n3\r\nCaf\xc3\xa9 \xe2\x82\xac\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, QString::fromUtf8("Café €"), false, false, 5) << "";
    // Reading checks that a number fits 32 bits, not that it makes sense for its field: port 7 and
    // delay 25 come back as they stand.
    QTest::newRow("line 3 holds 7, taken without a range test")
        << QByteArray("1\r\n2\r\n7\r\nB\r\nFalse\r\nFalse\r\n25\r\n")
        << config(1, 2, 7, "B", false, false, 25) << "";
    QTest::newRow("values at the 32-bit limits")
        << QByteArray("-2147483648\r\n2147483647\r\n0\r\nB\r\nFalse\r\nFalse\r\n-1\r\n")
        << config(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 0, "B",
                  false, false, -1)
        << "";
    // 2147483648 is one more than a signed 32-bit integer can hold. It must be refused, not
    // wrapped round to the lowest value.
    QTest::newRow("one past the top limit")
        << QByteArray("2147483648\r\n2\r\n3\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << kBefore
        << "'2147483648' is not a valid integer value.";
    QTest::newRow("one past the bottom limit")
        << QByteArray("1\r\n-2147483649\r\n3\r\nB\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, std::nullopt, 1, banner, false, false, 0)
        << "'-2147483649' is not a valid integer value.";
    // Numbers are not trimmed, so a single leading blank makes the line invalid, and the message
    // quotes the blank too.
    QTest::newRow("blank before a number")
        << QByteArray(" 1\r\n2\r\n3\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << kBefore
        << "' 1' is not a valid integer value.";
    QTest::newRow("sign alone") << QByteArray("-\r\n") << kBefore
                                << "'-' is not a valid integer value.";
    QTest::newRow("empty file") << QByteArray() << kBefore << "'' is not a valid integer value.";
    QTest::newRow("lines after the seventh never read")
        << QByteArray("1\r\n2\r\n3\r\nB\r\nTrue\r\nTrue\r\n4\r\nextra\r\nmore\r\n")
        << config(1, 2, 3, "B", true, true, 4) << "";
}

void tst_OptionsFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(MonitorConfig, expected);
    QFETCH(QString, error);

    // The record starts out with its defaults, so a field that the read leaves alone matches the
    // default in the expected record. The message is compared first; the record is checked for
    // failing reads as well, to catch values applied past the bad line.
    QVERIFY(writeFile(path(), content));
    MonitorConfig got;
    QCOMPARE(Read_Options_File(path(), got), error);
    QVERIFY2(got == expected, qPrintable(describe(got) + " != " + describe(expected)));
}

// One row for each of the 32 bytes. Latin-1 would turn them all into control characters of the
// same number. Windows-1252 assigns characters to 27 of them; the other five, 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D, keep their number.
void tst_OptionsFile::windows1252Banner_data()
{
    QTest::addColumn<char>("byte");
    QTest::addColumn<char16_t>("character");
    // Windows-1252 at 0x80 to 0x9F, where it differs from Latin-1.
    QTest::newRow("0x80, euro sign") << char(0x80) << char16_t(0x20AC);
    QTest::newRow("0x81, unassigned, kept as C1") << char(0x81) << char16_t(0x0081);
    QTest::newRow("0x82, single low-9 quotation mark") << char(0x82) << char16_t(0x201A);
    QTest::newRow("0x83, f with hook") << char(0x83) << char16_t(0x0192);
    QTest::newRow("0x84, double low-9 quotation mark") << char(0x84) << char16_t(0x201E);
    QTest::newRow("0x85, horizontal ellipsis") << char(0x85) << char16_t(0x2026);
    QTest::newRow("0x86, dagger") << char(0x86) << char16_t(0x2020);
    QTest::newRow("0x87, double dagger") << char(0x87) << char16_t(0x2021);
    QTest::newRow("0x88, modifier circumflex") << char(0x88) << char16_t(0x02C6);
    QTest::newRow("0x89, per mille sign") << char(0x89) << char16_t(0x2030);
    QTest::newRow("0x8A, S with caron") << char(0x8A) << char16_t(0x0160);
    QTest::newRow("0x8B, single left angle quotation mark") << char(0x8B) << char16_t(0x2039);
    QTest::newRow("0x8C, ligature OE") << char(0x8C) << char16_t(0x0152);
    QTest::newRow("0x8D, unassigned, kept as C1") << char(0x8D) << char16_t(0x008D);
    QTest::newRow("0x8E, Z with caron") << char(0x8E) << char16_t(0x017D);
    QTest::newRow("0x8F, unassigned, kept as C1") << char(0x8F) << char16_t(0x008F);
    QTest::newRow("0x90, unassigned, kept as C1") << char(0x90) << char16_t(0x0090);
    QTest::newRow("0x91, left single quotation mark") << char(0x91) << char16_t(0x2018);
    QTest::newRow("0x92, right single quotation mark") << char(0x92) << char16_t(0x2019);
    QTest::newRow("0x93, left double quotation mark") << char(0x93) << char16_t(0x201C);
    QTest::newRow("0x94, right double quotation mark") << char(0x94) << char16_t(0x201D);
    QTest::newRow("0x95, bullet") << char(0x95) << char16_t(0x2022);
    QTest::newRow("0x96, en dash") << char(0x96) << char16_t(0x2013);
    QTest::newRow("0x97, em dash") << char(0x97) << char16_t(0x2014);
    QTest::newRow("0x98, small tilde") << char(0x98) << char16_t(0x02DC);
    QTest::newRow("0x99, trade mark sign") << char(0x99) << char16_t(0x2122);
    QTest::newRow("0x9A, s with caron") << char(0x9A) << char16_t(0x0161);
    QTest::newRow("0x9B, single right angle quotation mark") << char(0x9B) << char16_t(0x203A);
    QTest::newRow("0x9C, ligature oe") << char(0x9C) << char16_t(0x0153);
    QTest::newRow("0x9D, unassigned, kept as C1") << char(0x9D) << char16_t(0x009D);
    QTest::newRow("0x9E, z with caron") << char(0x9E) << char16_t(0x017E);
    QTest::newRow("0x9F, Y with diaeresis") << char(0x9F) << char16_t(0x0178);
}

// A banner saved by the old system in its code page: one such byte between plain letters
// is no UTF-8, so the whole line is read as Windows-1252.
void tst_OptionsFile::windows1252Banner()
{
    QFETCH(char, byte);
    QFETCH(char16_t, character);
    // Bytes from 0x80 to 0x9F can only continue a UTF-8 sequence. After the plain letter A there
    // is none to continue, so each row is certain to take the Windows-1252 path.
    QVERIFY(
        writeFile(path(), QByteArray("1\r\n2\r\n3\r\nA") + byte + "B\r\nFalse\r\nFalse\r\n5\r\n"));
    MonitorConfig got;
    QCOMPARE(Read_Options_File(path(), got), QString());
    QCOMPARE(got.Banner_Text, QStringLiteral("A") + QChar(character) + QStringLiteral("B"));
}

// Rows around kOptionsReadLimit, the number of bytes a read takes in at most. A huge file is fine
// as long as its seven lines end within the limit; if they do not, nothing is applied.
void tst_OptionsFile::readStaysBounded_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<MonitorConfig>("expected");
    QTest::addColumn<QString>("error"); // %1: the path

    const QByteArray good("1\r\n2\r\n3\r\nB\r\nTrue\r\nFalse\r\n4\r\n");
    const QString tooLong = QStringLiteral(
        "Cannot read %1: its seven lines run past 1 MiB, far more than any options file holds.");
    const MonitorConfig goodConfig = config(1, 2, 3, "B", true, false, 4);
    // The seven lines are complete after a few bytes, so the 20 MB behind them must neither be
    // needed nor cause an error.
    QTest::newRow("7 lines and 20 MB without a carriage return")
        << good + QByteArray(20 * 1024 * 1024, 'z') << goodConfig << "";
    // This line also runs past the limit, but the bad number is what gets reported, and the quote
    // keeps the message short.
    QTest::newRow("bad 10 MB first line: 60 characters quoted")
        << QByteArray(10 * 1024 * 1024, 'A') << kBefore
        << "'" + QString(60, QLatin1Char('A')) + "' is not a valid integer value.";
    QTest::newRow("2 MiB banner: too long, nothing applied")
        << QByteArray("1\r\n2\r\n3\r\n") + QByteArray(2 * 1024 * 1024, 'b') << kBefore << tooLong;
    // The seventh line end falls on the last byte that is read, or on the one after it.
    const QByteArray head("1\r\n2\r\n3\r\n");
    const QByteArray tail("\r\nTrue\r\nFalse\r\n4\r");
    // Sizes the banner so that head, banner and tail fill the limit exactly. Head has 9 bytes and
    // tail 17, so with a limit of 1048576 the banner gets 1048550.
    const qsizetype fill = kOptionsReadLimit - head.size() - tail.size();
    // The closing carriage return is the last byte within the limit. The line feed and the text
    // after it lie beyond and are not needed.
    QTest::newRow("seventh line end is the 1 MiB-th byte")
        << head + QByteArray(fill, 'b') + tail + "\nmore"
        << config(1, 2, 3, QString(fill, QLatin1Char('b')), true, false, 4) << "";
    // One more banner byte pushes the carriage return just past the limit. The bytes read then end
    // in 4 with no line end, so nothing shows whether the number is complete, and the file is
    // refused.
    QTest::newRow("seventh line end one byte past 1 MiB")
        << head + QByteArray(fill + 1, 'b') + tail << kBefore << tooLong;
    QTest::newRow("file ends at 1 MiB without a seventh line end")
        << head + QByteArray(fill, 'b') + tail.chopped(1)
        << config(1, 2, 3, QString(fill, QLatin1Char('b')), true, false, 4) << "";
    // Dropping the last two bytes of tail leaves room for two digits before the limit. The read
    // would see 44 where the file says 444, so accepting the cut line would store a wrong delay
    // without any error.
    QTest::newRow("short delay line cut at 1 MiB")
        << head + QByteArray(fill, 'b') + tail.chopped(2) + "444\r\n"
        << kBefore << tooLong;
}

void tst_OptionsFile::readStaysBounded()
{
    QFETCH(QByteArray, content);
    QFETCH(MonitorConfig, expected);
    QFETCH(QString, error);

    QVERIFY(writeFile(path(), content));
    MonitorConfig got;
    QCOMPARE(Read_Options_File(path(), got), error.replace(QLatin1String("%1"), path()));
    // Some banners here hold about a million characters, so a failure message shows just the first
    // 300 of the description.
    QVERIFY2(got == expected, qPrintable(describe(got).left(300)));
}

// The first column is a name that makeSituation() understands. In the messages %1 stands for the
// options path and %2 for station.cfg, the file the other member's link leads to.
void tst_OptionsFile::unreadableFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("error"); // %1: the path

    QTest::newRow("no read access") << "unreadable file"
                                    << "Cannot read %1: Permission denied.";
    QTest::newRow("a folder") << "folder"
                              << "Cannot read %1: it is a folder, not a regular file.";
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that does not
    // look at the file type first would hang the test here.
    QTest::newRow("a FIFO: no wait for a writer")
        << "fifo"
        << "Cannot read %1: it is a named pipe (FIFO), not a regular file.";
    QTest::newRow("a socket") << "socket"
                              << "Cannot read %1: it is a socket, not a regular file.";
    // /dev/zero has no end and contains no carriage return, so the link has to be recognised by
    // what it leads to before reading starts.
    QTest::newRow("a link to /dev/zero: nothing read from it")
        << "link to /dev/zero"
        << "Cannot read %1: it is a link to /dev/zero, a character device, not a regular file.";
    QTest::newRow("another member's link")
        << "member's link"
        << "Cannot read %1: it is a link to %2 made by another user (" + memberName() +
               "), not followed.";
}

void tst_OptionsFile::unreadableFile()
{
    QFETCH(QString, what);
    QFETCH(QString, error);

    QVERIFY(makeSituation(what));
    // Root can read a file whatever its mode, so the read has to run without those rights for the
    // "no read access" row to mean anything. An empty optional means the work could not be run,
    // which differs from a read that returned a message.
    const std::optional<QByteArray> result = runUnprivileged([&] {
        MonitorConfig got;
        const QString text = Read_Options_File(path(), got);
        // Just one byte array comes back from the call, so a changed record is reported by a
        // prefix on the message. The comparison below then fails if a refused file still altered a
        // field.
        return (got == kBefore ? QByteArray() : QByteArray("applied: ")) + text.toUtf8();
    });
    QVERIFY2(result, "could not read as an unprivileged user");
    QCOMPARE(QString::fromUtf8(*result), error.replace(QLatin1String("%1"), path())
                                             .replace(QLatin1String("%2"), inDir("station.cfg")));
}

void tst_OptionsFile::noFileDefaults()
{
    // Each field that should change starts with another value: port 9 becomes 1, the timeout tone
    // goes off and delay 17 becomes 5. The positions, the banner and the sequence tones must come
    // through as they were.
    MonitorConfig c = config(3, 4, 9, "Kept", true, true, 17);
    ApplyNoFileDefaults(c);
    QVERIFY2(c == config(3, 4, 1, "Kept", true, false, 5), qPrintable(describe(c)));
}

// Values that writing and reading must treat alike. Both positions are set in each row, and the
// banners avoid carriage returns and Ctrl+Z, which writing turns into blanks and which therefore
// cannot come back unchanged.
void tst_OptionsFile::roundTrip_data()
{
    QTest::addColumn<MonitorConfig>("written");

    QTest::newRow("defaults placed by the user")
        << config(247, 118, 1, kDefaultBanner, false, false, 5);
    QTest::newRow("everything on, no delay chosen")
        << config(0, 0, 4, "Net control", true, true, -1);
    QTest::newRow("negative position on a left-hand screen")
        << config(-1280, -20, 2, "B", false, true, 19);
    QTest::newRow("32-bit limits")
        << config(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 0, "B",
                  true, false, std::numeric_limits<qint32>::min());
    QTest::newRow("empty banner") << config(1, 2, 3, "", false, false, 5);
    QTest::newRow("blanks around the banner") << config(1, 2, 3, "   spaced   ", true, false, 5);
    QTest::newRow("banner text that looks like markup")
        << config(1, 2, 3, "<b>bold</b> &amp;", true, false, 5);
    QTest::newRow("non-Latin banner")
        << config(1, 2, 3, QString::fromUtf8("Станция €"), true, false, 5);
    QTest::newRow("banner starting with a byte-order mark")
        << config(1, 2, 3, QChar(0xFEFF) + QStringLiteral("Station"), true, false, 5);
    // Survives because a lone line feed is not a line end for the reader; the same text with a
    // carriage return would not.
    QTest::newRow("banner with a line feed") << config(1, 2, 3, "a\nb", true, false, 5);
    // The flags are off while the banner reads True, so a reader that is one line out would turn
    // the sequence tones on.
    QTest::newRow("banner True on the line before the flags")
        << config(1, 2, 3, "True", false, false, 5);
}

void tst_OptionsFile::roundTrip()
{
    QFETCH(MonitorConfig, written);
    QCOMPARE(Write_Options_File(path(), written), QString());
    // A fresh record, so the values compared below can only have come from the file or the
    // defaults, not from the record that was written.
    MonitorConfig got;
    QCOMPARE(Read_Options_File(path(), got), QString());
    QVERIFY2(got == written, qPrintable(describe(got) + " != " + describe(written)));
}

// Saving stores the banner as UTF-8 whatever encoding it was read from. For example byte 0x80 is
// read as U+20AC and written as E2 82 AC. The numbers and flags come back byte for byte.
void tst_OptionsFile::oldCodePageWrittenBackAsUtf8()
{
    QVERIFY(writeFile(path(), "1\r\n2\r\n3\r\n\x93"
                              "Caf\xe9 \x80"
                              "5\x96"
                              "10\x94\r\nTrue\r\nTrue\r\n4\r\n"));
    MonitorConfig got;
    QCOMPARE(Read_Options_File(path(), got), QString());
    QCOMPARE(Write_Options_File(path(), got), QString());
    QCOMPARE(readFile(path()), QByteArray("1\r\n2\r\n3\r\n\xe2\x80\x9c"
                                          "Caf\xc3\xa9 \xe2\x82\xac"
                                          "5\xe2\x80\x93"
                                          "10\xe2\x80\x9d\r\nTrue\r\nTrue\r\n4\r\n"));
}

void tst_OptionsFile::writtenBytes()
{
    // A CR or Ctrl+Z typed into the banner would end the line early and shift the flags and
    // the delay onto the wrong lines, so they are written as blanks.
    QCOMPARE(Write_Options_File(path(), config(-5, 7, 2, "a\rb\x1a", true, false, -1)), QString());
    // The four banner characters a, CR, b and Ctrl+Z become a, blank, b, blank: one blank for
    // each, so the length stays the same. Each line, the seventh included, ends with CR LF, and
    // flags are written as True or False.
    QCOMPARE(readFile(path()), QByteArray("-5\r\n7\r\n2\r\na b \r\nTrue\r\nFalse\r\n-1\r\n"));
}

void tst_OptionsFile::replacesWholeFile()
{
    // The old file is longer than the new one and has two extra lines. Writing over it without
    // cutting it off would leave part of the old banner or lines eight and nine behind.
    QVERIFY(writeFile(path(), QByteArray("1\r\n2\r\n3\r\nOld banner that is much longer\r\nTrue\r\n"
                                         "True\r\n4\r\nline eight\r\nline nine\r\n")));
    QCOMPARE(Write_Options_File(path(), config(9, 8, 1, "New", false, false, 5)), QString());
    QCOMPARE(readFile(path()), QByteArray("9\r\n8\r\n1\r\nNew\r\nFalse\r\nFalse\r\n5\r\n"));
    // The new file took the old one's place: nothing half-written is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromLatin1(kOptionsFileName)});
}

// The tester builds the situation and then hands the files to the unprivileged user. Callers check
// the result, so a row whose setup failed is not mistaken for a fault in reading or saving.
bool tst_OptionsFile::makeSituation(const QString &what)
{
    const QByteArray file = QFile::encodeName(path());
    // A complete, valid file: if a read that should be refused went through, its values would show
    // up in the record, and a save that should fail has known bytes to preserve.
    const QByteArray old("1\r\n2\r\n3\r\nKeep me\r\nTrue\r\nTrue\r\n4\r\n");
    // The folder belongs to the user the work runs as, as a station folder would.
    if (!giveToUnprivileged(m_dir->path()) ||
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) != 0)
        return false;
    if (what == QLatin1String("nothing"))
        return true;
    if (what == QLatin1String("file") || what == QLatin1String("read-only file") ||
        what == QLatin1String("unreadable file")) {
        // Mode 0 is the unreadable case, where even the owner gets no access.
        const mode_t mode = what == QLatin1String("file")             ? 0644
                            : what == QLatin1String("read-only file") ? 0444
                                                                      : 0;
        // The mode is set last, because writeFile() has to create and fill the file before access
        // to it is taken away.
        return writeFile(path(), old) && giveToUnprivileged(path()) &&
               ::chmod(file.constData(), mode) == 0;
    }
    // gone.cfg is not created, so the link has a target name but no target.
    if (what == QLatin1String("dangling link"))
        return makeNonFile(path(), QStringLiteral("link to ") + inDir("gone.cfg"));
    if (what == QLatin1String("folder") || what == QLatin1String("fifo") ||
        what == QLatin1String("socket") || what.startsWith(QLatin1String("link to /dev/")))
        return makeNonFile(path(), what);
    // QFile::link takes the target first and the link second. The target gets valid content and
    // the unprivileged owner, so that user can save through the link.
    if (what == QLatin1String("link to a file"))
        return writeFile(inDir("station.cfg"), old) && giveToUnprivileged(inDir("station.cfg")) &&
               QFile::link(inDir("station.cfg"), path());
    // Planted by another member of a folder they may all write.
    if (what == QLatin1String("member's link"))
        return writeFile(inDir("station.cfg"), old) && giveToUnprivileged(inDir("station.cfg")) &&
               ::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0 &&
               plantLink(inDir("station.cfg"), path(), kOtherMemberId);
    // An unknown name counts as a failed setup, so a misspelt row stops at its QVERIFY and does
    // not run against an empty folder.
    return false;
}

// In the last column "new" means the saved record can be read at the path, "old" that the earlier
// file is still there with its bytes, and "untouched" that the path itself is as before, even if
// nothing was there. In the messages %2 is the missing link target and %3 the file behind the
// other member's link.
void tst_OptionsFile::save_data()
{
    QTest::addColumn<QString>("what");        // what stands at the path
    QTest::addColumn<bool>("folderWritable"); // may the user make a new file in the folder
    QTest::addColumn<int>("sizeLimit");       // RLIMIT_FSIZE in bytes, 0 for none
    QTest::addColumn<QString>("error");       // %1: the path
    QTest::addColumn<QString>("after");       // "new", "old" or "untouched"

    const QString notRegularEnd = QStringLiteral(", not a regular file.");
    QTest::newRow("writable folder, no file") << "nothing" << true << 0 << ""
                                              << "new";
    QTest::newRow("writable folder, old file replaced") << "file" << true << 0 << ""
                                                        << "new";
    // With no right to create files in the folder, a replacement cannot be made beside the old
    // file, so the save has to write into the existing one.
    QTest::newRow("read-only folder, writable file: saved in place") << "file" << false << 0 << ""
                                                                     << "new";
    QTest::newRow("read-only folder, no file")
        << "nothing" << false << 0 << "Cannot save %1: Permission denied."
        << "untouched";
    // Replacing a file by renaming needs write access to the folder, not to the file, so the
    // system alone would allow it here. The save must respect the read-only mode itself.
    QTest::newRow("read-only file in a writable folder")
        << "read-only file" << true << 0 << "Cannot save %1: Permission denied."
        << "old";
    QTest::newRow("read-only file in a read-only folder")
        << "read-only file" << false << 0 << "Cannot save %1: Permission denied."
        << "old";
    // The save goes through the link to its target. Renaming a new file over the path would
    // instead turn the link into a plain file and leave the target out of date.
    QTest::newRow("a link to a file: that file, link kept") << "link to a file" << true << 0 << ""
                                                            << "new";
    QTest::newRow("a link to a file in a read-only folder") << "link to a file" << false << 0 << ""
                                                            << "new";
    QTest::newRow("a folder") << "folder" << true << 0
                              << "Cannot save %1: it is a folder" + notRegularEnd << "untouched";
    QTest::newRow("a FIFO") << "fifo" << true << 0
                            << "Cannot save %1: it is a named pipe (FIFO)" + notRegularEnd
                            << "untouched";
    QTest::newRow("a socket") << "socket" << true << 0
                              << "Cannot save %1: it is a socket" + notRegularEnd << "untouched";
    QTest::newRow("a link to a character device")
        << "link to /dev/null" << true << 0
        << "Cannot save %1: it is a link to /dev/null, a character device" + notRegularEnd
        << "untouched";
    // Opening a dangling link with permission to create would make the target file. The folder
    // listing in save() would show such a new gone.cfg.
    QTest::newRow("a dangling link: no target made")
        << "dangling link" << true << 0
        << "Cannot save %1: it is a link to " + QStringLiteral("%2") + ", which does not exist."
        << "untouched";
    QTest::newRow("another member's link: the user's file it leads to kept")
        << "member's link" << true << 0
        << "Cannot save %1: it is a link to %3 made by another user (" + memberName() +
               "), not followed."
        << "untouched";
    // The record to save has a banner of 2200 characters, so a limit of 512 bytes stops the write
    // part way. The old file must not have been replaced by then.
    QTest::newRow("write fails part way: size limit")
        << "file" << true << 512 << "Cannot save %1: File too large."
        << "old";
    // Here the old file itself is the one being written, so after the failure its former bytes
    // have to be in place again, in the same file.
    QTest::newRow("write in place fails part way: size limit")
        << "file" << false << 512 << "Cannot save %1: File too large."
        << "old";
}

// Records the state of the path and folder, saves as the unprivileged user, then checks the
// message, the folder's entries and, depending on the "after" column, what stands at the path.
void tst_OptionsFile::save()
{
    QFETCH(QString, what);
    QFETCH(bool, folderWritable);
    QFETCH(int, sizeLimit);
    QFETCH(QString, error);
    QFETCH(QString, after);

    QVERIFY(makeSituation(what));
    const QByteArray dir = QFile::encodeName(m_dir->path());
    const QByteArray file = QFile::encodeName(path());
    // QDir::System is needed so that FIFOs, sockets and dangling links are listed; without it they
    // would be missing from both lists and a change to them would go unseen.
    const QStringList entriesBefore =
        QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    struct stat before = {};
    // lstat looks at the link itself, so a dangling link counts as existing and its own mode and
    // inode can be compared later.
    const bool existed = ::lstat(file.constData(), &before) == 0;
    // Zeroed first, because stat fails when there is no file or the link dangles. The mode then
    // stays 0, S_ISREG is false and no bytes are read.
    struct stat targetBefore = {};
    ::stat(file.constData(), &targetBefore);
    // Read only where reading cannot wait for ever (a FIFO would).
    const QByteArray oldBytes = S_ISREG(targetBefore.st_mode) ? readFile(path()) : QByteArray();
    // Done after the setup and the first listing. Mode 0555 still lets the user list and enter the
    // folder but not add, rename or remove entries.
    if (!folderWritable)
        QVERIFY(::chmod(dir.constData(), 0555) == 0);

    // Long enough that a size limit cuts it part way.
    const MonitorConfig next =
        config(5, 6, 2, QStringLiteral("New banner ").repeated(200), false, true, 1);
    UnprivilegedLimits limits;
    // A row with 0 leaves the limits at their defaults, so just the two part-way rows run with a
    // file size limit.
    if (sizeLimit)
        limits.fileSize = rlim_t(sizeLimit);
    const std::optional<QByteArray> result =
        runUnprivileged([&] { return Write_Options_File(path(), next).toUtf8(); }, limits);
    QVERIFY2(result, "could not save as an unprivileged user");
    QCOMPARE(QString::fromUtf8(*result), error.replace(QLatin1String("%1"), path())
                                             .replace(QLatin1String("%2"), inDir("gone.cfg"))
                                             .replace(QLatin1String("%3"), inDir("station.cfg")));

    // Nothing left beside it, whatever the outcome.
    QStringList entriesAfter =
        QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expectedEntries = entriesBefore;
    // A new entry is expected in one case: nothing stood at the path and the save succeeded.
    // Another name in the list would be a leftover of the save.
    if (!existed && after == QLatin1String("new"))
        expectedEntries << QString::fromLatin1(kOptionsFileName);
    // Both lists are sorted because a name appended to the expected one may not be where the
    // directory listing puts it.
    entriesAfter.sort();
    expectedEntries.sort();
    QCOMPARE(entriesAfter, expectedEntries);

    struct stat now = {};
    const bool exists = ::lstat(file.constData(), &now) == 0;
    if (after == QLatin1String("new")) {
        // Reading follows a link, so this also checks the target's content in the rows where the
        // options path is a link.
        QCOMPARE(readFile(path()), FormatOptionsText(next));
        if (existed) {
            // A link stays a link, and the saver's account does not take the file.
            QCOMPARE(now.st_mode & S_IFMT, before.st_mode & S_IFMT);
            struct stat target = {};
            QVERIFY(::stat(file.constData(), &target) == 0);
            QCOMPARE(target.st_uid, targetBefore.st_uid);
            QCOMPARE(target.st_mode, targetBefore.st_mode);
            if (!folderWritable) // written in place: the very same file
                QCOMPARE(target.st_ino, targetBefore.st_ino);
        }
    } else if (after == QLatin1String("old")) {
        QCOMPARE(readFile(path()), oldBytes);
        // The same inode shows that the old file itself survived, not a copy with equal bytes put
        // in its place.
        QCOMPARE(now.st_ino, before.st_ino);
    } else {
        // If nothing stood at the path, nothing may be there now. Otherwise mode and inode are
        // those of the entry itself, so a link, FIFO or socket must not have been swapped for
        // something else.
        QCOMPARE(exists, existed);
        if (existed) {
            QCOMPARE(now.st_mode, before.st_mode);
            QCOMPARE(now.st_ino, before.st_ino);
        }
        // The checks above cover the link alone. The bytes read through it before the save are
        // compared with station.cfg, to show that nothing was written to its target.
        if (what == QLatin1String("member's link"))
            QCOMPARE(readFile(inDir("station.cfg")), oldBytes);
    }
}

void tst_OptionsFile::saveByAnotherAccountKeepsTheOwner()
{
    // As after `sudo Dulcavel` in the user's own station folder: the file stays the user's,
    // so the user's next run can still save it.
    QVERIFY(makeSituation(QStringLiteral("file")));
    struct stat before = {};
    QVERIFY(::stat(QFile::encodeName(path()).constData(), &before) == 0);
    // Called directly and not through runUnprivileged(), so the save runs with the tester's
    // account on a file that makeSituation() gave to the unprivileged user.
    QCOMPARE(Write_Options_File(path(), config(1, 2, 3, "By root", false, false, 5)), QString());
    struct stat after = {};
    QVERIFY(::stat(QFile::encodeName(path()).constData(), &after) == 0);
    QVERIFY(after.st_ino != before.st_ino); // a new file took the old one's place
    // A newly created file belongs to the account that made it. Since the inode has changed, equal
    // owner, group and mode mean that the save carried them over to the new file.
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
}

// Runs the tests without creating an application object, so code that needs a QCoreApplication
// cannot be tested here. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_APPLESS_MAIN(tst_OptionsFile)
#include "tst_optionsfile.moc"
