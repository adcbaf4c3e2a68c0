// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_hex_message.h"
#include "settings_image.h"

#include <QTest>

namespace {

// Sixteen fields of two hexadecimal digits, counted from 0. Field 0 has the receive-state bits, 1
// to 5 the TX delays, 6 to 10 the RX delays from OUT-6 down, 11 the outputs-in-use code, 12 the
// PTT code, 13 the feedback bits, 14 the tone bits and 15 the timeout.
const QByteArray kDefaultImage = "00080808080808080808082001000705";

// An image from its sixteen fields, left to right.
QByteArray image(const QList<QByteArray> &fields)
{
    // Joins the fields without checking their number or length, so the caller must give sixteen of
    // two characters.
    QByteArray text;
    for (const QByteArray &f : fields)
        text += f;
    return text;
}

// The default image with field `field` (0-based) replaced.
QByteArray withField(int field, const QByteArray &value, QByteArray base = kDefaultImage)
{
    // Field 11 starts at character 22. `base` is a copy, so the default image stays as it is, and
    // calls can be nested to change several fields. A value that is not two characters long would
    // shift the fields after it.
    return base.replace(2 * field, 2, value);
}

// What the box sends after "S": anything, version, image, anything, line feed.
QByteArray answerFor(const QByteArray &img, const QByteArray &version = "A7")
{
    // Counted from 0, the version is at 1 and 2, the image at 3 to 34, the carriage return at 35
    // and the line feed at 36, which makes 37 characters.
    return "#" + version + img + "\r\n";
}

// Outputs below `first` take the state `before`, and those from `first` on are off: offFrom(5)
// leaves OUT-1 to OUT-4 in use.
SequencerSettings offFrom(int first, OutputState before = OutputState::NormallyOpen)
{
    SequencerSettings s;
    for (int k = 0; k < kOutputCount; ++k)
        s.OutputState[k] = k + 1 >= first ? OutputState::Off : before;
    return s;
}

} // namespace

// Needed for the test columns that hold a settings record.
Q_DECLARE_METATYPE(SequencerSettings)

class tst_SettingsImage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs each _data function first and then the test of the same name once per row.
    // roundTrip() has no data function and runs once.
    void encode_data();
    void encode();
    void writeCommand_data();
    void writeCommand();
    void hexToBitString_data();
    void hexToBitString();
    void fieldNumber_data();
    void fieldNumber();
    void decode_data();
    void decode();
    void decodeBadBitField_data();
    void decodeBadBitField();
    void decodeRefused_data();
    void decodeRefused();
    void validity_data();
    void validity();
    void carriesImage_data();
    void carriesImage();
    void roundTrip();
};

// The expected images are written out digit by digit, so the encoder is not checked against its
// own output.
void tst_SettingsImage::encode_data()
{
    QTest::addColumn<SequencerSettings>("settings");
    QTest::addColumn<QByteArray>("image");

    QTest::newRow("start-up settings") << SequencerSettings{} << kDefaultImage;

    // OUT-1 to OUT-4 are N.C. and set bits 0 to 3 of field 0, giving 0F. The two off outputs leave
    // their bits clear.
    SequencerSettings twoOff = offFrom(5, OutputState::NormallyClosed);
    QTest::newRow("OUT-5 and OUT-6 off, the rest N.C.")
        << twoOff << withField(11, "08", withField(0, "0F"));

    // The code is a single bit that moves up with the first off output: 02 for OUT-3, 04 for
    // OUT-4, 08 for OUT-5 and 10 for OUT-6. With none off it is 20, the next bit.
    QTest::newRow("off from OUT-3") << offFrom(3) << withField(11, "02");
    QTest::newRow("off from OUT-4") << offFrom(4) << withField(11, "04");
    QTest::newRow("off from OUT-5") << offFrom(5) << withField(11, "08");
    QTest::newRow("off from OUT-6") << offFrom(6) << withField(11, "10");

    // Only the first off output reaches the code, so OUT-3 gives 02 although OUT-4 and OUT-5 are
    // not off. OUT-4 is N.C. and still sets bit 3 of field 0, giving 08.
    SequencerSettings gap;
    gap.OutputState[2] = OutputState::Off;
    gap.OutputState[3] = OutputState::NormallyClosed;
    gap.OutputState[5] = OutputState::Off;
    QTest::newRow("OUT-3 off decides whatever follows")
        << gap << withField(11, "02", withField(0, "08"));

    // Every delay is different, so a misplaced one shows. TX index 19 becomes 13, and the last RX
    // delay, 14, comes first as 0E.
    SequencerSettings delays;
    delays.TxDelay = {0, 1, 2, 3, 19};
    delays.RxDelay = {10, 11, 12, 13, 14};
    QTest::newRow("delays in image order, RX from OUT-6 down")
        << delays
        << image({"00", "00", "01", "02", "03", "13", "0E", "0D", "0C", "0B", "0A", "20", "01",
                  "00", "07", "05"});

    // Feedback on OUT-1, OUT-3 and OUT-6 sets bits 0, 2 and 5: 1 + 4 + 32 = 37, or 25 hexadecimal.
    // Of the tones only the alarm is on, giving 04, and timeout 12 is written as 0C.
    SequencerSettings misc;
    misc.PttLogic = PttLogic::NoCurrentKeyed;
    misc.FeedbackEnabled = {true, false, true, false, false, true};
    misc.SwitchingTones = false;
    misc.TimeoutTone = false;
    misc.TimeoutDelay = 12;
    QTest::newRow("no-current PTT, feedback, timeout written with its tone off")
        << misc
        << image({"00", "08", "08", "08", "08", "08", "08", "08", "08", "08", "08", "20", "00",
                  "25", "04", "0C"});

    // With no timeout in the record, field 15 is still written as 05, the same as in the default
    // image.
    SequencerSettings tones;
    tones.SwitchingTones = false;
    tones.FeedbackAlarmTone = false;
    tones.TimeoutDelay.reset();
    QTest::newRow("timeout tone only, no timeout carried") << tones << withField(14, "02");
}

void tst_SettingsImage::encode()
{
    QFETCH(SequencerSettings, settings);
    QFETCH(QByteArray, image);
    QCOMPARE(EncodeSettingsImage(settings), image);
}

void tst_SettingsImage::writeCommand_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("checksum");

    // The expected checksums fit the low byte of the sum of the 32 character codes. Here the
    // digits add up to 95, which is 5F, and the 32 times 48 for the character 0 is 1536, which
    // adds nothing to the low byte.
    QTest::newRow("start-up image") << kDefaultImage << QByteArray("5F");
    QTest::newRow("all zeros") << QByteArray(32, '0') << QByteArray("00");
    // The letter F has character code 70, so 32 of them make 2240, or 8C0 hexadecimal, and the low
    // byte is C0.
    QTest::newRow("all F") << QByteArray(32, 'F') << QByteArray("C0");
}

void tst_SettingsImage::writeCommand()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, checksum);
    QCOMPARE(WriteCommandChecksum(image), checksum);
    // One letter, 32 image digits, 2 checksum digits and the two line-end characters make the 37
    // checked below.
    const QByteArray command = BuildWriteCommand(image);
    QCOMPARE(command, "U" + image + checksum + "\r\n");
    QCOMPARE(command.size(), 37);
}

// Each digit becomes four bits, highest first, in either letter case: 3c gives 0011 and 1100. One
// bad character empties the whole result.
void tst_SettingsImage::hexToBitString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<int>("messages");

    QTest::newRow("3 and lower-case c") << "3c"
                                        << "00111100" << 0;
    QTest::newRow("every digit")
        << "0123456789ABCDEF"
        << "0000000100100011010001010110011110001001101010111100110111101111" << 0;
    QTest::newRow("G first") << "G0"
                             << "" << 1;
    QTest::newRow("G second") << "0g"
                              << "" << 1;
    // The message comes once per call, not once per bad character.
    QTest::newRow("two bad characters, one message") << "zz"
                                                     << "" << 1;
    QTest::newRow("blank") << " 1"
                           << "" << 1;
    // Empty text gives an empty result without a message, so an empty result alone does not mean
    // bad input.
    QTest::newRow("empty") << ""
                           << "" << 0;
}

void tst_SettingsImage::hexToBitString()
{
    QFETCH(QString, text);
    QFETCH(QString, bits);
    QFETCH(int, messages);
    // Records the message texts, so the test can count them and no one has to close a box.
    RecordingHexMessage message;
    QCOMPARE(HexToBitString(text, &message), bits);
    QCOMPARE(message.texts.size(), messages);
    for (const QString &shown : message.texts)
        QCOMPARE(shown, QStringLiteral("This is not hexadecimal number"));
}

void tst_SettingsImage::fieldNumber_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("number"); // -1: refused

    // A field must be exactly two hexadecimal digits in either case. Shorter or longer text is
    // refused, not padded or cut.
    QTest::newRow("upper case") << "0A" << 10;
    QTest::newRow("lower case") << "0a" << 10;
    QTest::newRow("highest") << "ff" << 255;
    QTest::newRow("one digit") << "A" << -1;
    QTest::newRow("three digits") << "00A" << -1;
    QTest::newRow("blank inside") << " 8" << -1;
    QTest::newRow("sign") << "-1" << -1;
}

void tst_SettingsImage::fieldNumber()
{
    QFETCH(QString, field);
    QFETCH(int, number);
    // A refused field has no value, and value_or turns that into -1 so that one int column can
    // hold both outcomes.
    QCOMPARE(FieldNumber(field).value_or(-1), number);
}

void tst_SettingsImage::decode_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<SequencerSettings>("settings");
    QTest::addColumn<QString>("version"); // as the window shows it

    SequencerSettings defaults;
    QTest::newRow("start-up image") << answerFor(kDefaultImage) << defaults << "A7";
    // None of these codes has any of the bits 02, 04, 08 or 10 set, so every output counts as in
    // use.
    for (const char *code : {"20", "00", "01", "40"})
        QTest::addRow("in-use code %s: no output off", code)
            << answerFor(withField(11, code)) << defaults << "A7";
    // 0A has bits 08 and 02 set. The lower one wins, so the outputs are off from OUT-3 and not
    // from OUT-5.
    QTest::newRow("in-use code 0A: off from OUT-3")
        << answerFor(withField(11, "0A")) << offFrom(3) << "A7";
    QTest::newRow("in-use code 02") << answerFor(withField(11, "02")) << offFrom(3) << "A7";
    QTest::newRow("in-use code 04") << answerFor(withField(11, "04")) << offFrom(4) << "A7";
    QTest::newRow("in-use code 08") << answerFor(withField(11, "08")) << offFrom(5) << "A7";
    QTest::newRow("in-use code 10") << answerFor(withField(11, "10")) << offFrom(6) << "A7";
    // 3F sets the receive bit of all six outputs, but the in-use code turns OUT-5 and OUT-6 off
    // and that takes precedence. Encoding the result again would give 0F.
    QTest::newRow("receive bit set on an off output")
        << answerFor(withField(11, "08", withField(0, "3F")))
        << offFrom(5, OutputState::NormallyClosed) << "A7";

    SequencerSettings delays;
    delays.TxDelay = {0, 1, 2, 3, 19};
    delays.RxDelay = {10, 11, 12, 13, 14};
    QTest::newRow("delays, RX fields from OUT-6 down")
        << answerFor(image({"00", "00", "01", "02", "03", "13", "0e", "0D", "0c", "0B", "0a", "20",
                            "01", "00", "07", "05"}),
                     "3b")
        << delays << "3b";

    // Field 12 is fe, whose bit 0 is clear, so PTT is keyed by no current. Feedback 32 is 0011
    // 0010 in bits, which is OUT-2, OUT-5 and OUT-6. Tones 03 are switching and timeout without
    // the alarm, and timeout 13 is index 19.
    SequencerSettings misc;
    misc.OutputState[1] = OutputState::NormallyClosed;
    misc.PttLogic = PttLogic::NoCurrentKeyed;
    misc.FeedbackEnabled = {false, true, false, false, true, true};
    misc.FeedbackAlarmTone = false;
    misc.TimeoutDelay = 19;
    QTest::newRow("lower-case digits, PTT bits above 0 ignored")
        << answerFor(image({"02", "08", "08", "08", "08", "08", "08", "08", "08", "08", "08", "20",
                            "fe", "32", "03", "13"}))
        << misc << "A7";

    // 05 leaves the timeout bit clear, so field 15 is skipped: its zz causes neither a refusal nor
    // a message, and the record has no timeout.
    SequencerSettings noTimeout;
    noTimeout.TimeoutTone = false;
    noTimeout.TimeoutDelay.reset();
    QTest::newRow("timeout tone off: timeout field not read")
        << answerFor(withField(15, "zz", withField(14, "05"))) << noTimeout << "A7";

    // One character, the version and the image make 35, X is the 36th and the line feed the 37th.
    // The line feed at the very start does no harm, and the text after the 37th is ignored.
    QTest::newRow("40 characters, first and 36th anything")
        << ("\n" + QByteArray("A7") + kDefaultImage + "X\nabc") << defaults << "A7";
    // The version is passed on as text and never read as a number.
    QTest::newRow("version characters as they stand, blank and sign")
        << answerFor(kDefaultImage, " -") << defaults << " -";
}

void tst_SettingsImage::decode()
{
    QFETCH(QByteArray, answer);
    QFETCH(SequencerSettings, settings);
    QFETCH(QString, version);
    RecordingHexMessage message;
    const std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer, &message);
    QVERIFY(decoded);
    QCOMPARE(decoded->FirmwareVersion, version);
    // Compared as images first because a failure then prints both. The record comparison after it
    // is still needed: a missing timeout and a timeout of 5 both encode as 05.
    QCOMPARE(EncodeSettingsImage(decoded->settings), EncodeSettingsImage(settings));
    QVERIFY(decoded->settings == settings);
    QCOMPARE(message.texts.size(), 0);
}

// A bad digit in a bit field does not refuse the answer. The bits read as clear, and a message
// comes for each bit tested.
void tst_SettingsImage::decodeBadBitField_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("messages");
    QTest::addColumn<SequencerSettings>("settings");

    SequencerSettings allClear;
    QTest::newRow("receive-state bits: one message per output") << 0 << 6 << allClear;
    QTest::newRow("outputs-in-use code: all four bits tested") << 11 << 4 << allClear;
    // A clear PTT bit means keyed by no current, so a bad PTT field changes this setting from its
    // start-up value.
    SequencerSettings noPtt;
    noPtt.PttLogic = PttLogic::NoCurrentKeyed;
    QTest::newRow("PTT code: one message") << 12 << 1 << noPtt;
    QTest::newRow("feedback bits: one message per output") << 13 << 6 << allClear;
    // With all three tone bits read as clear the timeout tone is off, so the timeout field is not
    // read and the record has none.
    SequencerSettings noTones;
    noTones.SwitchingTones = noTones.TimeoutTone = noTones.FeedbackAlarmTone = false;
    noTones.TimeoutDelay.reset();
    QTest::newRow("tone bits: three messages, timeout not read") << 14 << 3 << noTones;
}

void tst_SettingsImage::decodeBadBitField()
{
    QFETCH(int, field);
    QFETCH(int, messages);
    QFETCH(SequencerSettings, settings);
    RecordingHexMessage message;
    const auto decoded = DecodeSettingsAnswer(answerFor(withField(field, "G1")), &message);
    QVERIFY(decoded);
    QCOMPARE(message.texts.size(), messages);
    QVERIFY(decoded->settings == settings);
}

// Delay and timeout fields are read as numbers, so unlike bit fields a bad digit or an index above
// 19 refuses the whole answer. Hexadecimal 13 is 19 and accepted, while 14 is 20 and refused.
void tst_SettingsImage::decodeRefused_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("refused");

    QTest::newRow("TX delay not hexadecimal") << answerFor(withField(1, "G8")) << true;
    QTest::newRow("RX delay not hexadecimal") << answerFor(withField(10, "8 ")) << true;
    QTest::newRow("delay index 19") << answerFor(withField(5, "13")) << false;
    QTest::newRow("delay index 20") << answerFor(withField(5, "14")) << true;
    QTest::newRow("delay index FF") << answerFor(withField(6, "ff")) << true;
    QTest::newRow("timeout index 19") << answerFor(withField(15, "13")) << false;
    QTest::newRow("timeout index 20") << answerFor(withField(15, "14")) << true;
    QTest::newRow("timeout not hexadecimal") << answerFor(withField(15, "x5")) << true;
    // Tones 05 turn the timeout tone off, so the index that was refused two rows above is not
    // looked at.
    QTest::newRow("timeout index 20, its tone off")
        << answerFor(withField(15, "14", withField(14, "05"))) << false;
    // The image is complete in these 36 characters, but the answer is refused without its 37th.
    QTest::newRow("36 characters") << answerFor(kDefaultImage).left(36) << true;
}

void tst_SettingsImage::decodeRefused()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, refused);
    RecordingHexMessage message;
    QCOMPARE(!DecodeSettingsAnswer(answer, &message).has_value(), refused);
    // None of these answers has a bad bit field, so none may show the message.
    QCOMPARE(message.texts.size(), 0);
}

// An answer is valid when its 37th character is a line feed. Longer answers pass, and a line feed
// elsewhere does not count.
void tst_SettingsImage::validity_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("valid");

    const QByteArray good = answerFor(kDefaultImage);
    QTest::newRow("37 characters, 37th a line feed") << good << true;
    QTest::newRow("36 characters") << good.left(36) << false;
    QTest::newRow("40 characters, 37th a line feed") << good + "xyz" << true;
    // Position 36 counted from 0 is the 37th character.
    QTest::newRow("37th a carriage return") << QByteArray(good).replace(36, 1, "\r") << false;
    QTest::newRow("line feed at 36 only") << "#A7" + kDefaultImage + "\nX" << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_SettingsImage::validity()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, valid);
    QCOMPARE(AnswerIsValid(answer), valid);
}

void tst_SettingsImage::carriesImage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("carries");

    // The last field has a letter digit, which the lower-case row needs: the image is compared as
    // text, so 0a does not match 0A.
    const QByteArray sent = withField(15, "0A");
    // The version Z9 differs from the usual A7 and must not affect the comparison.
    QTest::newRow("same image") << answerFor(sent, "Z9") << sent << true;
    QTest::newRow("no line feed needed") << ("x12" + sent) << sent << true;
    QTest::newRow("one field differs") << answerFor(withField(3, "09", sent)) << sent << false;
    QTest::newRow("lower-case digits") << answerFor(withField(15, "0a")) << sent << false;
    // Three leading characters and the image need 35, so at 34 the last image digit is missing.
    QTest::newRow("34 characters") << ("x12" + sent).left(34) << sent << false;
}

void tst_SettingsImage::carriesImage()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, image);
    QFETCH(bool, carries);
    QCOMPARE(AnswerCarriesImage(answer, image), carries);
}

void tst_SettingsImage::roundTrip()
{
    // What the tool writes, the box sends back; decoding it must give the record again.
    SequencerSettings s;
    // The off outputs run through to the last one because the image records only where they begin.
    // An output in use after an off one would come back as off.
    s.OutputState = {OutputState::NormallyClosed,
                     OutputState::NormallyOpen,
                     OutputState::NormallyClosed,
                     OutputState::Off,
                     OutputState::Off,
                     OutputState::Off};
    s.TxDelay = {19, 0, 7, 9, 12};
    s.RxDelay = {1, 2, 3, 4, 5};
    s.PttLogic = PttLogic::NoCurrentKeyed;
    s.FeedbackEnabled = {true, true, true, false, false, false};
    s.SwitchingTones = false;
    // The timeout tone keeps its start-up value, on. With it off, decoding would drop this delay
    // and the records would differ.
    s.TimeoutDelay = 17;
    const QByteArray img = EncodeSettingsImage(s);
    const auto decoded = DecodeSettingsAnswer(answerFor(img));
    QVERIFY(decoded);
    QVERIFY(decoded->settings == s);
    QVERIFY(AnswerCarriesImage(answerFor(img), img));
}

// Starts without a GUI application, which is enough because no widget is created here.
QTEST_GUILESS_MAIN(tst_SettingsImage)
#include "tst_settingsimage.moc"
