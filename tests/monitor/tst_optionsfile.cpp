#include "options_file.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(MonitorConfig)

namespace {

// The account file-permission cases run under, so that they fail for real when the suite
// runs as root (which reads and writes past permissions).
constexpr uid_t kUnprivileged = 65534;

// While alive, file access is checked as an unprivileged user when the process is root.
// The saved user stays root, so the destructor can take root back.
class AsUnprivileged
{
public:
    AsUnprivileged()
    {
        if (geteuid() != 0)
            return;
        m_switched = setegid(kUnprivileged) == 0 && seteuid(kUnprivileged) == 0;
        m_failed = !m_switched;
    }
    ~AsUnprivileged()
    {
        if (m_switched) {
            [[maybe_unused]] const int u = seteuid(0);
            [[maybe_unused]] const int g = setegid(0);
        }
    }
    AsUnprivileged(const AsUnprivileged &) = delete;
    AsUnprivileged &operator=(const AsUnprivileged &) = delete;
    bool failed() const { return m_failed; }

private:
    bool m_switched = false;
    bool m_failed = false;
};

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

const MonitorConfig kBefore; // the record before any file is read
const QString kDefaultBanner = QStringLiteral("Default Banner Text");

QString describe(const MonitorConfig &c)
{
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

class tst_OptionsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void read_data();
    void read();
    void unreadableFile_data();
    void unreadableFile();
    void noFileDefaults();
    void roundTrip_data();
    void roundTrip();
    void writtenBytes();
    void replacesWholeFile();
    void failedSave_data();
    void failedSave();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(QString::fromLatin1(kOptionsFileName)); }
};

void tst_OptionsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_OptionsFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<MonitorConfig>("expected");
    QTest::addColumn<QString>("error");

    const QString banner = kDefaultBanner;
    QTest::newRow("good file") << QByteArray(
                                      "247\r\n118\r\n2\r\nStation One\r\nTrue\r\nTrue\r\n3\r\n")
                               << config(247, 118, 2, "Station One", true, true, 3) << "";
    QTest::newRow("six lines: the seventh reads empty")
        << QByteArray("10\r\n20\r\n3\r\nSix\r\nTrue\r\nFalse\r\n")
        << config(10, 20, 3, "Six", true, false, 0) << "'' is not a valid integer value.";
    QTest::newRow("abc on line 1: nothing applied")
        << QByteArray("abc\r\n20\r\n3\r\nB\r\nTrue\r\nTrue\r\n4\r\n") << kBefore
        << "'abc' is not a valid integer value.";
    QTest::newRow("bad line 3 keeps lines 1 and 2")
        << QByteArray("5\r\n6\r\nCOM2\r\nB\r\nTrue\r\nTrue\r\n4\r\n")
        << config(5, 6, 1, banner, false, false, 0) << "'COM2' is not a valid integer value.";
    QTest::newRow("true in lower case is off")
        << QByteArray("1\r\n2\r\n1\r\nB\r\ntrue\r\n1\r\n0\r\n")
        << config(1, 2, 1, "B", false, false, 0) << "";
    QTest::newRow("True with a trailing blank is off")
        << QByteArray("1\r\n2\r\n1\r\nB\r\nTrue \r\nTrue\r\n0\r\n")
        << config(1, 2, 1, "B", false, true, 0) << "";
    QTest::newRow("line feeds alone: one long first line")
        << QByteArray("247\n118\n1\nB\nTrue\nFalse\n5\n") << kBefore
        << "'247\n118\n1\nB\nTrue\nFalse\n5\n' is not a valid integer value.";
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
    QTest::newRow("8-bit banner from an older system")
        << QByteArray("1\r\n2\r\n3\r\nCaf\xe9\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, QString::fromUtf8("Café"), false, false, 5) << "";
    QTest::newRow("UTF-8 banner")
        << QByteArray("1\r\n2\r\n3\r\nCaf\xc3\xa9 \xe2\x82\xac\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, 2, 3, QString::fromUtf8("Café €"), false, false, 5) << "";
    QTest::newRow("line 3 holds 7, taken without a range test")
        << QByteArray("1\r\n2\r\n7\r\nB\r\nFalse\r\nFalse\r\n25\r\n")
        << config(1, 2, 7, "B", false, false, 25) << "";
    QTest::newRow("values at the 32-bit limits")
        << QByteArray("-2147483648\r\n2147483647\r\n0\r\nB\r\nFalse\r\nFalse\r\n-1\r\n")
        << config(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 0, "B",
                  false, false, -1)
        << "";
    QTest::newRow("one past the top limit")
        << QByteArray("2147483648\r\n2\r\n3\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << kBefore
        << "'2147483648' is not a valid integer value.";
    QTest::newRow("one past the bottom limit")
        << QByteArray("1\r\n-2147483649\r\n3\r\nB\r\nFalse\r\nFalse\r\n5\r\n")
        << config(1, std::nullopt, 1, banner, false, false, 0)
        << "'-2147483649' is not a valid integer value.";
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

    QVERIFY(writeFile(path(), content));
    MonitorConfig got;
    QCOMPARE(Read_Options_File(path(), got), error);
    QVERIFY2(got == expected, qPrintable(describe(got) + " != " + describe(expected)));
}

void tst_OptionsFile::unreadableFile_data()
{
    QTest::addColumn<bool>("folderInTheWay");
    QTest::addColumn<QString>("error");

    QTest::newRow("no read access") << false << "Permission denied.";
    QTest::newRow("a folder with the file's name") << true << "Is a directory.";
}

void tst_OptionsFile::unreadableFile()
{
    QFETCH(bool, folderInTheWay);
    QFETCH(QString, error);

    // The folder must let the unprivileged user reach the file, or it would look absent.
    QVERIFY(QFile::setPermissions(
        m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadOther | QFileDevice::ExeOther));
    if (folderInTheWay) {
        QVERIFY(QDir(m_dir->path()).mkdir(QString::fromLatin1(kOptionsFileName)));
    } else {
        QVERIFY(writeFile(path(), "1\r\n2\r\n3\r\nB\r\nTrue\r\nTrue\r\n4\r\n"));
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0) == 0);
    }

    MonitorConfig got;
    QString result;
    if (folderInTheWay) {
        result = Read_Options_File(path(), got);
    } else {
        AsUnprivileged as;
        QVERIFY2(!as.failed(), "could not switch to an unprivileged user");
        result = Read_Options_File(path(), got);
    }
    QCOMPARE(result, error);
    QVERIFY(got == kBefore);
}

void tst_OptionsFile::noFileDefaults()
{
    MonitorConfig c = config(3, 4, 9, "Kept", true, true, 17);
    ApplyNoFileDefaults(c);
    QVERIFY2(c == config(3, 4, 1, "Kept", true, false, 5), qPrintable(describe(c)));
}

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
    QTest::newRow("banner with a line feed") << config(1, 2, 3, "a\nb", true, false, 5);
    QTest::newRow("banner True on the line before the flags")
        << config(1, 2, 3, "True", false, false, 5);
}

void tst_OptionsFile::roundTrip()
{
    QFETCH(MonitorConfig, written);
    QCOMPARE(Write_Options_File(path(), written), QString());
    MonitorConfig got;
    QCOMPARE(Read_Options_File(path(), got), QString());
    QVERIFY2(got == written, qPrintable(describe(got) + " != " + describe(written)));
}

void tst_OptionsFile::writtenBytes()
{
    // A CR or Ctrl+Z typed into the banner would end the line early and shift the flags and
    // the delay onto the wrong lines, so they are written as blanks.
    QCOMPARE(Write_Options_File(path(), config(-5, 7, 2, "a\rb\x1a", true, false, -1)), QString());
    QCOMPARE(readFile(path()), QByteArray("-5\r\n7\r\n2\r\na b \r\nTrue\r\nFalse\r\n-1\r\n"));
}

void tst_OptionsFile::replacesWholeFile()
{
    QVERIFY(writeFile(path(), QByteArray("1\r\n2\r\n3\r\nOld banner that is much longer\r\nTrue\r\n"
                                         "True\r\n4\r\nline eight\r\nline nine\r\n")));
    QCOMPARE(Write_Options_File(path(), config(9, 8, 1, "New", false, false, 5)), QString());
    QCOMPARE(readFile(path()), QByteArray("9\r\n8\r\n1\r\nNew\r\nFalse\r\nFalse\r\n5\r\n"));
    // The new file took the old one's place: nothing half-written is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromLatin1(kOptionsFileName)});
}

void tst_OptionsFile::failedSave_data()
{
    QTest::addColumn<bool>("folderInTheWay");
    QTest::addColumn<QString>("error");

    QTest::newRow("folder that cannot be written") << false << "Permission denied.";
    QTest::newRow("a folder with the file's name") << true << "Is a directory.";
}

void tst_OptionsFile::failedSave()
{
    QFETCH(bool, folderInTheWay);
    QFETCH(QString, error);

    const QByteArray old("1\r\n2\r\n3\r\nKeep me\r\nTrue\r\nTrue\r\n4\r\n");
    if (folderInTheWay) {
        QVERIFY(QDir(m_dir->path()).mkdir(QString::fromLatin1(kOptionsFileName)));
    } else {
        QVERIFY(writeFile(path(), old));
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555) == 0);
    }

    const MonitorConfig next = config(5, 5, 2, "New", false, false, 1);
    QString result;
    if (folderInTheWay) {
        result = Write_Options_File(path(), next);
    } else {
        AsUnprivileged as;
        QVERIFY2(!as.failed(), "could not switch to an unprivileged user");
        result = Write_Options_File(path(), next);
    }
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
    QCOMPARE(result, error);
    if (!folderInTheWay)
        QCOMPARE(readFile(path()), old);
}

QTEST_APPLESS_MAIN(tst_OptionsFile)
#include "tst_optionsfile.moc"
