// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the sound devices and the Sound Device dialog's list, from values alone.

#include "sound_device.h"

#include <QRegularExpression>
#include <QTest>

// Makes the enum known to Qt's metatype system, so that the "kind" column of parse_data() can be
// stored and fetched with its type checked. The macro belongs outside any namespace and ahead of
// the column's first use.
Q_DECLARE_METATYPE(SoundDeviceTarget::Kind)

namespace {

// The second output has no description, so entries() expects its bare name as the text. The order
// counts too: currentChoiceInTheList_data() holds fixed positions, with these two at 1 and 2 and
// the cards below at 3 to 5.
const QList<SoundOutput> kOutputs = {
    {QStringLiteral("alsa_output.usb-Burr-Brown_USB_Audio_CODEC-00.analog-stereo"),
     QStringLiteral("USB Audio CODEC Analog Stereo")},
    {QStringLiteral("speakers"), QString()}};
// The first two differ only in device number and device name, so both must get an entry of their
// own. The third has the same card and device name, which entries() expects to see once, not as
// "USB Audio CODEC: USB Audio CODEC".
const QList<SoundCardDevice> kCards = {
    {QStringLiteral("PCH"), QStringLiteral("HDA Intel PCH"), 0, QStringLiteral("ALC892 Analog")},
    {QStringLiteral("PCH"), QStringLiteral("HDA Intel PCH"), 3, QStringLiteral("HDMI 0")},
    {QStringLiteral("CODEC"), QStringLiteral("USB Audio CODEC"), 0,
     QStringLiteral("USB Audio CODEC")}};

} // namespace

// Qt Test runs each slot ending in _data first and then calls the slot of the same name once for
// every row it added, so the two names must stay in step.
class tst_SoundDevice : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void namesMadeAreReadBack_data();
    void namesMadeAreReadBack();
    void entries();
    void currentChoiceInTheList_data();
    void currentChoiceInTheList();
    void goneMessage();
};

void tst_SoundDevice::parse_data()
{
    QTest::addColumn<QString>("device");
    // Default and Other go with an empty name in these rows; ServerOutput and Card carry the name
    // read from the string.
    QTest::addColumn<SoundDeviceTarget::Kind>("kind");
    QTest::addColumn<QString>("name");
    using Kind = SoundDeviceTarget::Kind;
    QTest::newRow("empty") << "" << Kind::Default << "";
    QTest::newRow("blanks only") << "  " << Kind::Default << "";
    QTest::newRow("ALSA's own default by name") << "default" << Kind::Default << "";
    QTest::newRow("server output, quoted")
        << "pulse:DEVICE=\"alsa_output.pci-0000_00_1f.3.analog-stereo\"" << Kind::ServerOutput
        << "alsa_output.pci-0000_00_1f.3.analog-stereo";
    QTest::newRow("server output, written by hand without quotes")
        << "pulse:DEVICE=radio" << Kind::ServerOutput << "radio";
    QTest::newRow("server output, positional") << "pulse:radio" << Kind::ServerOutput << "radio";
    // Once C++ has read the literal, the value in quotes is a\"b\\c; the parser must drop one
    // backslash from each pair and give a"b\c.
    QTest::newRow("server output with a quote in its name")
        << "pulse:DEVICE=\"a\\\"b\\\\c\"" << Kind::ServerOutput << "a\"b\\c";
    QTest::newRow("the server's own default: no output named") << "pulse" << Kind::Other << "";
    QTest::newRow("card by id") << "plughw:CARD=\"CODEC\",DEV=0" << Kind::Card << "CODEC";
    // The card is found by its key, not its place, so DEV=1 coming first must not be taken for it.
    QTest::newRow("card by id, device first") << "plughw:DEV=1,CARD=CODEC" << Kind::Card << "CODEC";
    // Without keys the first argument is the card: "1,0" gives "1", and the 0 is no part of the
    // name.
    QTest::newRow("card by number, positional") << "hw:1,0" << Kind::Card << "1";
    QTest::newRow("card alone") << "hw:2" << Kind::Card << "2";
    // A CARD= argument is not enough to make a card; the plugin before the colon decides.
    QTest::newRow("another plugin") << "dmix:CARD=CODEC" << Kind::Other << "";
    QTest::newRow("a name of the station's own ALSA setup") << "radio_out" << Kind::Other << "";
}

void tst_SoundDevice::parse()
{
    QFETCH(QString, device);
    QFETCH(SoundDeviceTarget::Kind, kind);
    QFETCH(QString, name);
    const SoundDeviceTarget target = ParseSoundDevice(device);
    QCOMPARE(target.kind, kind);
    QCOMPARE(target.name, name);
}

void tst_SoundDevice::namesMadeAreReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "speakers";
    QTest::newRow("dots and dashes") << "alsa_output.usb-Burr-Brown_USB_Audio_CODEC-00.analog";
    // A comma parts the arguments of a device string, so an unquoted one would cut the name short.
    QTest::newRow("comma") << "a,b";
    QTest::newRow("a colon") << "a:b";
    QTest::newRow("quote and backslash") << "a\"b\\c";
    QTest::newRow("blank and equals") << "my out=1";
}

void tst_SoundDevice::namesMadeAreReadBack()
{
    QFETCH(QString, name);
    // Only what a plain word cannot hold is quoted.
    QCOMPARE(ServerOutputDevice(name).contains(QLatin1Char('"')),
             name.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]"))));
    // The parentheses around the braced target keep its comma from being read as one more macro
    // argument.
    QCOMPARE(ParseSoundDevice(ServerOutputDevice(name)),
             (SoundDeviceTarget{SoundDeviceTarget::Kind::ServerOutput, name}));
    // The 2 is a device number; the expected target has only the kind and the name, so the number
    // must not alter what is read back.
    QCOMPARE(ParseSoundDevice(CardDevice(name, 2)),
             (SoundDeviceTarget{SoundDeviceTarget::Kind::Card, name}));
}

void tst_SoundDevice::entries()
{
    const QList<SoundDeviceEntry> expected = {
        {"Default device", ""},
        {"USB Audio CODEC Analog Stereo (sound server)",
         "pulse:DEVICE=alsa_output.usb-Burr-Brown_USB_Audio_CODEC-00.analog-stereo"},
        {"speakers (sound server)", "pulse:DEVICE=speakers"},
        {"HDA Intel PCH: ALC892 Analog (sound card)", "plughw:CARD=PCH,DEV=0"},
        {"HDA Intel PCH: HDMI 0 #3 (sound card)", "plughw:CARD=PCH,DEV=3"},
        {"USB Audio CODEC (sound card)", "plughw:CARD=CODEC,DEV=0"}};
    QCOMPARE(SoundDeviceEntries(kOutputs, kCards, QString()), expected);
    // With no outputs and no cards the default entry still stands, so the list is not empty.
    QCOMPARE(SoundDeviceEntries({}, {}, QString()), QList<SoundDeviceEntry>{expected.first()});
}

void tst_SoundDevice::currentChoiceInTheList_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("lastText"); // of the list: a choice not there ends it
    QTest::newRow("empty: the default") << "" << 0 << "USB Audio CODEC (sound card)";
    QTest::newRow("default by name") << "default" << 0 << "USB Audio CODEC (sound card)";
    QTest::newRow("a listed output")
        << "pulse:DEVICE=speakers" << 2 << "USB Audio CODEC (sound card)";
    QTest::newRow("a listed card")
        << "plughw:CARD=CODEC,DEV=0" << 5 << "USB Audio CODEC (sound card)";
    // One default, two outputs and three cards fill positions 0 to 5, so an added entry lands at
    // 6. Its text shows the parsed name, not the whole device string.
    QTest::newRow("an output unplugged") << "pulse:DEVICE=\"headset\"" << 6 << "Not found: headset";
    QTest::newRow("a card unplugged") << "plughw:CARD=\"Radio\",DEV=0" << 6 << "Not found: Radio";
    // This string parses as Other with an empty name, so the text has to show the string itself.
    QTest::newRow("a name written by hand") << "radio_out" << 6 << "Not found: radio_out";
}

void tst_SoundDevice::currentChoiceInTheList()
{
    QFETCH(QString, current);
    QFETCH(int, index);
    const QList<SoundDeviceEntry> list = SoundDeviceEntries(kOutputs, kCards, current);
    // The list must be built with the same choice that is looked up, since a choice not among the
    // devices is found only through the entry added for it.
    QCOMPARE(SoundDeviceIndex(list, current), index);
    QTEST(list.last().text, "lastText");
    // What is chosen is handed back as it was kept.
    if (ParseSoundDevice(current).kind != SoundDeviceTarget::Kind::Default)
        QCOMPARE(list.at(index).device, current);
    // This output is neither listed nor the current choice, so the lookup must answer -1 instead
    // of falling back to the default at 0.
    QCOMPARE(SoundDeviceIndex(list, QStringLiteral("pulse:DEVICE=\"never\"")), -1);
}

void tst_SoundDevice::goneMessage()
{
    // The device string appears as it was given, quotes included, unlike the "Not found" entries,
    // which show the parsed name.
    QCOMPARE(SoundDeviceGoneMessage("Dulcavel", "pulse:DEVICE=\"radio\"",
                                    "the sound server has no such output"),
             QStringLiteral("Dulcavel: the sound device pulse:DEVICE=\"radio\" is not there (the "
                            "sound server has no such output); the sounds stay silent until it "
                            "is back or another is chosen"));
}

// Runs the tests without creating an application object, so a case added here cannot count on an
// event loop.
QTEST_APPLESS_MAIN(tst_SoundDevice)
#include "tst_sounddevice.moc"
