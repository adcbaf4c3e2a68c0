// SPDX-License-Identifier: GPL-3.0-or-later
#include "safe_file.h"
#include "setting_texts.h"
#include "settings_file.h"
#include "test_files.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// QTest columns hold their values as QVariant, so the type is declared to the meta-type system at
// global scope, ahead of the addColumn and QFETCH calls that use it.
Q_DECLARE_METATYPE(SequencerSettings)

namespace {

// Sixteen fields of two hexadecimal digits each, numbered from 0 in the rows below. Field 1, for
// example, is the TX delay OUT-1 to OUT-2, where 08 stands for 100 ms.
const QByteArray kDefaultImage = "00080808080808080808082001000705";
const QByteArray kHeader = "Zentrova TR Sequencer settings, version 1\n";

// A file of the header, the image with its right checksum (the write command's, of the
// image in upper case), and `more` lines.
QByteArray fileWith(const QByteArray &image, const QByteArray &more = {})
{
    return kHeader + "Image = " + image + "\nChecksum = " + WriteCommandChecksum(image.toUpper()) +
           "\n" + more;
}

// The file Vornex writes for `settings` as a person might write it: the readable lines
// alone, `from` replaced by `to`.
QByteArray handWritten(const SequencerSettings &settings, const QByteArray &from = {},
                       const QByteArray &to = {})
{
    QByteArray text;
    for (const QByteArray &line : FormatSettingsFile(settings).split('\n'))
        if (!line.startsWith("Image") && !line.startsWith("Checksum") && !line.isEmpty())
            text += line + '\n';
    // Every occurrence of `from` is replaced, and one that is not found changes nothing, so `from`
    // has to match the written line exactly.
    return from.isEmpty() ? text : text.replace(from, to);
}

// Settings away from the defaults in most places. No delay repeats within its own list, so two
// swapped transitions would show, and the indexes include both ends, 0 and 19. The OFF outputs run
// from OUT-4 to the last, the only arrangement the parser takes.
SequencerSettings busySettings()
{
    SequencerSettings s;
    s.OutputState = {OutputState::NormallyClosed,
                     OutputState::NormallyOpen,
                     OutputState::NormallyClosed,
                     OutputState::Off,
                     OutputState::Off,
                     OutputState::Off};
    s.TxDelay = {0, 19, 1, 18, 11};
    s.RxDelay = {19, 0, 7, 12, 9};
    s.FeedbackEnabled = {true, false, true, false, false, true};
    s.PttLogic = PttLogic::NoCurrentKeyed;
    s.SwitchingTones = false;
    s.TimeoutTone = false;
    // The delay is set although the timeout tone is off, so losing it in that state would be
    // noticed.
    s.TimeoutDelay = 13;
    return s;
}

QByteArray withField(int field, const QByteArray &value, QByteArray base = kDefaultImage)
{
    // Field n starts at digit 2n, so field 13 replaces digits 26 and 27. `base` is a copy, which
    // lets calls be nested to change several fields; a two-digit value keeps the image at 32
    // digits.
    return base.replace(2 * field, 2, value);
}

SequencerSettings offFrom(int first)
{
    SequencerSettings s;
    // `first` counts from 1 as the output names do, while the array counts from 0: offFrom(4) sets
    // indexes 3, 4 and 5. Callers start at 3 or later because OUT-1 and OUT-2 have no OFF.
    for (int k = first - 1; k < kOutputCount; ++k)
        s.OutputState[k] = OutputState::Off;
    return s;
}

} // namespace

// QTest runs each _data slot before the slot of the same name, then runs that slot once per row.
// The first tests work on text in memory; those from readOnlyRegularFiles on use real files, each
// in a temporary folder of its own.
class tst_SettingsFile : public QObject
{
    Q_OBJECT
private slots:
    void defaultFile();
    void roundTrip_data();
    void roundTrip();
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void messageNamesFileAndLine();

    void readOnlyRegularFiles_data();
    void readOnlyRegularFiles();
    void saveReplacesWhole();
    void saveThroughLink();
    void saveRefusesWhatIsNoFile_data();
    void saveRefusesWhatIsNoFile();
    void unreadableSettingsNotSaved();
    void fullDiskKeepsOldFile();
    void unprivilegedUserKeepsOldFile();
};

// Pins the exact text of the default file, which a round trip cannot do: a wording changed in both
// the writer and the parser would still read back.
void tst_SettingsFile::defaultFile()
{
    const QByteArray text = FormatSettingsFile(SequencerSettings{});
    QVERIFY(text.startsWith(kHeader));
    const QList<QByteArray> lines = text.split('\n');
    QVERIFY(lines.contains("Image = 00080808080808080808082001000705"));
    QVERIFY(lines.contains("Checksum = 5F"));
    for (const char *line :
         {"OUT-1 Rx = N.O.", "OUT-6 Rx = N.O.", "TX delay OUT-1 to OUT-2 = 100 ms",
          "RX delay OUT-6 to OUT-5 = 100 ms", "RX delay OUT-2 to OUT-1 = 100 ms",
          "OUT-3 FB = Disabled", "PTT logic = Current-Keyed", "Switching tones = Tones Enabled",
          "FB alarm tone = Tone Enabled", "TX timeout tone = Tone Enabled",
          "Timeout delay = 3 mins"})
        QVERIFY2(lines.contains(line), line);
    // One line per setting, and nothing else that is not for people.
    qsizetype settingLines = 0;
    // Counting the lines with " = " catches a stray or missing line that the list above does not
    // name.
    for (const QByteArray &line : lines)
        settingLines += line.contains(" = ") ? 1 : 0;
    // The two extra lines are Image and Checksum.
    QCOMPARE(settingLines, SettingLineNames().size() + 2);
}

void tst_SettingsFile::roundTrip_data()
{
    QTest::addColumn<SequencerSettings>("settings");
    QTest::newRow("start-up settings") << SequencerSettings{};
    SequencerSettings s;
    s.OutputState = {OutputState::NormallyClosed, OutputState::NormallyOpen,
                     OutputState::NormallyClosed, OutputState::NormallyClosed,
                     OutputState::NormallyOpen,   OutputState::NormallyClosed};
    s.TxDelay = {0, 19, 1, 18, 11};
    s.RxDelay = {19, 0, 7, 12, 9};
    s.FeedbackEnabled = {true, false, true, false, false, true};
    s.PttLogic = PttLogic::NoCurrentKeyed;
    s.SwitchingTones = false;
    s.FeedbackAlarmTone = false;
    s.TimeoutDelay = 19;
    QTest::newRow("delays at both ends, mixed states") << s;
    // Each row holds its own copy of `s`, so changing it here leaves the row above as it was. The
    // delay goes from the last index, 19, to the first, 0.
    s.TimeoutTone = false;
    s.TimeoutDelay = 0;
    QTest::newRow("timeout tone off keeps its delay") << s;
    // Covers every legal start of an OFF run, from OUT-3 to OUT-6 alone.
    for (int first = 3; first <= 6; ++first)
        QTest::addRow("off from OUT-%d", first) << offFrom(first);
}

void tst_SettingsFile::roundTrip()
{
    QFETCH(SequencerSettings, settings);
    const SettingsFileResult read = ParseSettingsFile(FormatSettingsFile(settings));
    // The result has settings only when the text was accepted, so this check must come before they
    // are dereferenced.
    QVERIFY2(read.settings, qPrintable(read.message("file")));
    QCOMPARE(*read.settings, settings);
}

void tst_SettingsFile::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("image");
    const QByteArray full = FormatSettingsFile(SequencerSettings{});
    QTest::newRow("as written") << full << kDefaultImage;
    // replace() edits in place, so it works on a copy and `full` stays usable for the next rows.
    QTest::newRow("CR LF line ends") << QByteArray(full).replace("\n", "\r\n") << kDefaultImage;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + full << kDefaultImage;
    QTest::newRow("no final line end") << full.chopped(1) << kDefaultImage;
    QTest::newRow("image and checksum only") << fileWith(kDefaultImage) << kDefaultImage;
    // With an image present the readable lines may be few. This row also puts the checksum before
    // the image and varies case and spacing, down to two spaces inside "3  MINS".
    QTest::newRow("comments, blanks, other case")
        << kHeader + "\n# kept at the mast\n  checksum=5f\n" +
               "out-3 rx   =   n.o.\nIMAGE = 00080808080808080808082001000705\n" +
               "Timeout Delay = 3  MINS\n"
        << kDefaultImage;
    const QByteArray lower = "0F0a0b0c0d0e0f1011121308010F0713";
    // The expected image is upper case because accepted() compares a fresh encoding, not the text
    // that was read.
    QTest::newRow("lower-case image") << fileWith(lower, "OUT-4 Rx = N.C.\n") << lower.toUpper();
    // Field 11 marks the last output in use with a single bit: 20 in the default image is OUT-6,
    // and 08 here is OUT-4, which agrees with OUT-5 and OUT-6 being OFF.
    QTest::newRow("OFF from OUT-5, lines in any order")
        << fileWith("03080808080808080808080801000705",
                    "OUT-6 Rx = OFF\nOUT-1 Rx = N.C.\nOUT-5 Rx = OFF\nOUT-4 Rx = N.O.\n")
        << QByteArray("03080808080808080808080801000705");
    // Without Image and Checksum the readable lines must carry every setting on their own.
    QTest::newRow("by hand: start-up settings")
        << handWritten(SequencerSettings{}) << kDefaultImage;
    QTest::newRow("by hand: OFF from OUT-4, timeout tone off, every delay its own")
        << handWritten(busySettings()) << EncodeSettingsImage(busySettings());
    QByteArray shuffled = handWritten(busySettings());
    QList<QByteArray> lines = shuffled.split('\n');
    // The header has to stay the first line, so the reversal starts after it. The empty piece
    // behind the final line end moves up to become a blank line, which is why the join below adds
    // a line end before its comment.
    std::reverse(lines.begin() + 1, lines.end());
    shuffled = lines.join('\n') + "\n# by hand\n";
    QTest::newRow("by hand: lines reversed, other case, comments")
        << shuffled.replace("OUT-5 Rx = OFF", "out-5 rx=off")
        << EncodeSettingsImage(busySettings());
}

// Compares by encoding the settings again, so rows with different spelling, line order or line
// ends can share one expected image.
void tst_SettingsFile::accepted()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, image);
    const SettingsFileResult read = ParseSettingsFile(text);
    QVERIFY2(read.settings, qPrintable(read.message("file")));
    QCOMPARE(EncodeSettingsImage(*read.settings), image);
}

// Each row breaks one thing and gives the line to be blamed, counted from 1, with 0 for a fault of
// the whole file such as a missing line. The error text may be just a part of the full message.
void tst_SettingsFile::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");

    const QByteArray full = FormatSettingsFile(SequencerSettings{});
    QTest::newRow("empty file") << QByteArray() << 0 << "the file is empty";
    QTest::newRow("not a settings file")
        << QByteArray("[General]\nport=1\n") << 1 << "this is not a settings file";
    QTest::newRow("unknown format version") << QByteArray(full).replace("version 1", "version 2")
                                            << 1 << "format version \"2\" is not known";
    // The right checksum is 5F, so the image is intact and only this line is at fault.
    QTest::newRow("bad checksum") << QByteArray(full).replace("Checksum = 5F", "Checksum = 5E") << 5
                                  << "the checksum 5E does not match the image";
    QTest::newRow("contradicting line")
        << QByteArray(full).replace("OUT-3 Rx = N.O.", "OUT-3 Rx = N.C.") << 8
        << "\"OUT-3 Rx = N.C.\" contradicts the image, which holds OUT-3 Rx = N.O.";
    QTest::newRow("contradicting delay")
        << fileWith(kDefaultImage, "\nTX delay OUT-1 to OUT-2 = 250 ms\n") << 5
        << "which holds TX delay OUT-1 to OUT-2 = 100 ms";
    QTest::newRow("unknown line") << fileWith(kDefaultImage, "OUT-7 Rx = N.O.\n") << 4
                                  << "\"OUT-7 Rx = N.O.\" is not a line of a settings file";
    QTest::newRow("line without a value")
        << fileWith(kDefaultImage, "just words\n") << 4 << "\"just words\" is not a line";
    QTest::newRow("no image") << kHeader + "Checksum = 5F\n" << 0 << "no Image line";
    const QByteArray lower = "0F0a0b0c0d0e0f1011121308010F0713";
    // The checksum here is taken of the lower-case letters and gives 7F, while the upper-case form
    // gives BF. A file is judged by the upper-case form whatever case its image has.
    QTest::newRow("lower-case image with its own letters' checksum")
        << kHeader + "Image = " + lower + "\nChecksum = " + WriteCommandChecksum(lower) + "\n"
        << 3 << "the checksum 7F does not match the image (its checksum is BF)";
    // The two lines agree, yet the repeat is refused all the same, and the message points back to
    // the first.
    QTest::newRow("second line for one setting")
        << fileWith(kDefaultImage, "OUT-2 Rx = N.O.\nOUT-2 Rx = N.O.\n") << 5
        << "a second line for OUT-2 Rx (the first is line 4)";
    QTest::newRow("by hand: a setting left out")
        << handWritten(SequencerSettings{}, "Timeout delay = 3 mins\n", "") << 0
        << "no line for Timeout delay";
    QTest::newRow("by hand: a delay no list holds")
        << handWritten(SequencerSettings{}, "TX delay OUT-2 to OUT-3 = 100 ms",
                       "TX delay OUT-2 to OUT-3 = 110 ms")
        << 11 << "\"110 ms\" is not a value of TX delay OUT-2 to OUT-3 (it takes 20 ms, 30 ms";
    QTest::newRow("by hand: OUT-1 OFF")
        << handWritten(SequencerSettings{}, "OUT-1 Rx = N.O.", "OUT-1 Rx = OFF") << 4
        << "\"OFF\" is not a value of OUT-1 Rx (it takes N.O., N.C.)";
    // OUT-4 is still OFF in these settings, and an output behind an OFF one is OFF too, so the
    // line that says N.C. is blamed rather than the one for OUT-4.
    QTest::newRow("by hand: an output in use after an OFF one")
        << handWritten(busySettings(), "OUT-5 Rx = OFF", "OUT-5 Rx = N.C.") << 8
        << "\"OUT-5 Rx = N.C.\" cannot be: with the file's other lines the window shows "
           "OUT-5 Rx = OFF";
    QTest::newRow("no checksum") << kHeader + "Image = " + kDefaultImage + "\n"
                                 << 0 << "no Checksum line";
    QTest::newRow("second image") << fileWith(kDefaultImage, "Image = " + kDefaultImage + "\n") << 4
                                  << "a second Image line (the first is line 2)";
    // fileWith() computes the checksum of the shortened image as well, so the length is the only
    // fault.
    QTest::newRow("31 digits") << fileWith(kDefaultImage.chopped(1)) << 2
                               << "the image must be 32 hexadecimal digits";
    QTest::newRow("not hexadecimal")
        << fileWith(withField(13, "0G")) << 2 << "the image must be 32 hexadecimal digits";
    // A lone E9 byte is no valid UTF-8 sequence. It sits in a comment line, which shows that
    // comments are checked too.
    QTest::newRow("not UTF-8") << fileWith(kDefaultImage, "# caf\xE9\n") << 4
                               << "this line is not UTF-8 text";
    // Fields the window cannot show, each with its checksum right.
    QTest::newRow("delay beyond the list")
        << fileWith(withField(1, "14")) << 2 << "TX delay OUT-1 to OUT-2 field is 14";
    QTest::newRow("RX delay beyond the list")
        << fileWith(withField(10, "FF")) << 2 << "RX delay OUT-2 to OUT-1 field is FF";
    // The inner call sets the timeout delay to 14 and the outer one clears the timeout tone's bit,
    // 07 to 05. The delay must be in range even while its tone is off.
    QTest::newRow("timeout beyond the list, tone off")
        << fileWith(withField(14, "05", withField(15, "14"))) << 2 << "timeout delay field is 14";
    // 0A is 08 and 02 together, two marks where one output can be the last in use.
    QTest::newRow("two outputs-in-use bits")
        << fileWith(withField(11, "0A")) << 2 << "outputs in use field is 0A";
    QTest::newRow("outputs-in-use code 00")
        << fileWith(withField(11, "00")) << 2 << "would show and write it as 20";
    // 04 makes OUT-3 the last output in use, while 24 sets the N.C. bits of OUT-3 and OUT-6; the
    // second belongs to an output that is OFF.
    QTest::newRow("N.C. bit of an OFF output")
        << fileWith(withField(0, "24", withField(11, "04"))) << 2 << "receive states field is 24";
    // 0F adds the bit 08 to the three tone bits of the default 07.
    QTest::newRow("unused tone bit") << fileWith(withField(14, "0F")) << 2 << "tones field is 0F";
    QTest::newRow("unused PTT bit")
        << fileWith(withField(12, "03")) << 2 << "PTT logic field is 03";
}

void tst_SettingsFile::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, error);
    const SettingsFileResult read = ParseSettingsFile(text);
    // A refused text must yield no settings at all, not a partly filled set.
    QVERIFY(!read.settings);
    QCOMPARE(read.line, line);
    QVERIFY2(read.error.contains(error), qPrintable(read.error));
}

// A line number of 0 means the fault has no line of its own, so the message leaves that part out.
void tst_SettingsFile::messageNamesFileAndLine()
{
    SettingsFileResult result;
    result.line = 4;
    result.error = QStringLiteral("what is wrong");
    QCOMPARE(result.message("mast.zts"), QStringLiteral("mast.zts, line 4: what is wrong"));
    result.line = 0;
    QCOMPARE(result.message("mast.zts"), QStringLiteral("mast.zts: what is wrong"));
}

namespace {

// Puts what `kind` names at box.zts in `dir` and gives the path a read or a save is to use:
// a folder, a pipe, a link to nothing, a device, a file over the size limit, a path in a
// folder that does not exist; "missing" puts nothing there. Empty where it could not.
QString placeInstead(const QTemporaryDir &dir, const QString &kind)
{
    // Each kind works at this one path unless it returns another. An empty result tells the caller
    // that the set-up failed, so it is not mistaken for a refusal by the code under test.
    const QString path = dir.filePath("box.zts");
    if (kind == "folder" || kind == "fifo")
        return makeNonFile(path, kind) ? path : QString();
    // gone.zts is never made here, so the save test can tell from its absence that nothing was
    // written through the link.
    if (kind == "dangling")
        return makeNonFile(path, "link to " + dir.filePath("gone.zts")) ? path : QString();
    if (kind == "device")
        return QStringLiteral("/dev/null");
    // The padding is one comment line of 71680 bytes behind a valid start, so only the 64 KiB
    // limit can be the reason to refuse it.
    if (kind == "large")
        return writeFile(path, fileWith(kDefaultImage, QByteArray(70 * 1024, '#'))) ? path
                                                                                    : QString();
    if (kind == "nofolder")
        return dir.filePath("no/such/box.zts");
    return path;
}

} // namespace

void tst_SettingsFile::readOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    QTest::newRow("folder") << "folder"
                            << "is a folder, not a file";
    // A pipe must be refused without waiting for a writer that never comes.
    QTest::newRow("pipe") << "fifo"
                          << "is a pipe, not a file";
    QTest::newRow("device") << "device"
                            << "is a device, not a file";
    QTest::newRow("too large") << "large"
                               << "is larger than 64 KiB";
}

void tst_SettingsFile::readOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = placeInstead(dir, kind);
    QVERIFY(!path.isEmpty());
    const SettingsFileResult read = ReadSettingsFile(path);
    QVERIFY(!read.settings);
    // The refusal comes before any line is read, hence 0. The reason is bare here, while
    // WriteSettingsFile() puts the path in front of its own.
    QCOMPARE(read.line, 0);
    QCOMPARE(read.error, reason);
}

void tst_SettingsFile::saveReplacesWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("box.zts");
    // The old text is much longer than the new one, so overwriting in place without cutting the
    // file would leave a tail of it behind.
    QVERIFY(writeFile(path, "an older file, much longer than the new one will be\n" +
                                QByteArray(8000, 'x')));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const SequencerSettings settings = offFrom(4);
    QCOMPARE(WriteSettingsFile(path, settings), QString());
    QCOMPARE(readFile(path), FormatSettingsFile(settings));
    // The mask leaves out Qt's User bits, which describe the user running the test, and compares
    // those of owner, group and others. The saved file must keep the mode set above.
    QCOMPARE(QFile::permissions(path) & 0x7077,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Hidden files are listed too, so a temporary file left behind by the save would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"box.zts"});
    const SettingsFileResult read = ReadSettingsFile(path);
    QVERIFY(read.settings);
    QCOMPARE(*read.settings, settings);
}

void tst_SettingsFile::saveThroughLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("kept"));
    const QString target = dir.filePath("kept/box.zts");
    QVERIFY(writeFile(target, "old"));
    // The target lies in another folder than the link, so a save that replaced the link itself
    // would leave "old" in the target and a plain file here.
    QVERIFY(QFile::link(target, dir.filePath("box.zts")));
    QCOMPARE(WriteSettingsFile(dir.filePath("box.zts"), SequencerSettings{}), QString());
    QVERIFY(QFileInfo(dir.filePath("box.zts")).isSymLink());
    QCOMPARE(readFile(target), FormatSettingsFile(SequencerSettings{}));
}

void tst_SettingsFile::saveRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << "folder"
                            << "is a folder, not a file";
    QTest::newRow("pipe") << "fifo"
                          << "is a pipe, not a file";
    QTest::newRow("link to nothing") << "dangling"
                                     << "is a link to a file that does not exist";
    // The reason is left empty, so for this row only the path at the start of the message is
    // checked.
    QTest::newRow("no such folder") << "nofolder"
                                    << "";
}

void tst_SettingsFile::saveRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = placeInstead(dir, kind);
    QVERIFY(!path.isEmpty());
    const QString error = WriteSettingsFile(path, SequencerSettings{});
    QVERIFY(error.startsWith(path + ": "));
    if (!reason.isEmpty())
        QCOMPARE(error, path + ": " + reason);
    // Saving through the dangling link must not create the file it names.
    QVERIFY(!QFileInfo(dir.filePath("gone.zts")).exists());
    // QDir::System is needed to list pipes and broken links; without it the folder would look
    // empty for those rows.
    const QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // What stood at the path must still be there and alone; in the "nofolder" row nothing was put
    // there and nothing may appear.
    QCOMPARE(left, kind == "nofolder" ? QStringList() : QStringList{"box.zts"});
}

void tst_SettingsFile::unreadableSettingsNotSaved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("box.zts");
    SequencerSettings settings;
    // Index 2 is the third step of the RX order, OUT-4 to OUT-3. The value 25 is 19 in
    // hexadecimal, past the last item at 13, so the save must stop before it makes a file.
    settings.RxDelay[2] = 25;
    QCOMPARE(WriteSettingsFile(path, settings),
             path + ": not saved: the image's RX delay OUT-4 to OUT-3 field is 19, which is no "
                    "item of its list (the last, \"1000 ms\", is 13)");
    QVERIFY(!QFileInfo::exists(path));
}

void tst_SettingsFile::fullDiskKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("box.zts");
    // The old settings differ from the defaults saved below, so the final comparison can tell
    // which of the two files survived.
    const QByteArray old = FormatSettingsFile(offFrom(3));
    QVERIFY(writeFile(path, old));

    // A file-size limit below the new file's size fails its write as a full disk does.
    struct rlimit saved = {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it turns
    // the event into a failed write that the code under test has to report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 100;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = WriteSettingsFile(path, SequencerSettings{});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal handling are restored before the checks, because a failed QVERIFY returns
    // at once and would leave the later tests with a 100-byte limit.
    std::signal(SIGXFSZ, previous);

    QVERIFY(error.startsWith(path + ": "));
    QCOMPARE(readFile(path), old);
    // The partly written file must be gone as well, not just kept away from the old one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"box.zts"});
}

void tst_SettingsFile::unprivilegedUserKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("box.zts");
    const QByteArray old = FormatSettingsFile(offFrom(5));
    QVERIFY(writeFile(path, old));
    QVERIFY(onlyFileWritable(dir.path(), path));

    // The file itself may be written by anyone, its folder only by its owner: the new file
    // cannot be made beside it, and the old one must stay whole.
    const std::optional<QByteArray> error =
        runUnprivileged([&] { return WriteSettingsFile(path, SequencerSettings{}).toUtf8(); });
    // The optional must hold a value before it is used: without one there is no result of the save
    // to judge.
    QVERIFY(error);
    // The error text shows that the save was really denied; an unchanged file alone could have
    // other causes.
    QVERIFY2(error->contains("Permission denied"), error->constData());
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"box.zts"});
}

// The tests need no window, so this main makes a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
