// SPDX-License-Identifier: GPL-3.0-or-later
// The state cases and output lamps as step lists: what each report colours, writes and
// sounds, in which order, and where a bad digit stops it.

#include "status_display.h"
#include "status_report.h"

#include <QTest>

namespace {

// Turns a colour into the word the expected step lists use. The switch has no default: a colour
// added to the enum needs a case here, or its steps are described with an empty colour name.
QString colourName(LampColour colour)
{
    switch (colour) {
    case LampColour::Gray:
        return QStringLiteral("gray");
    case LampColour::Green:
        return QStringLiteral("green");
    case LampColour::PaleGreen:
        return QStringLiteral("pale green");
    case LampColour::Amber:
        return QStringLiteral("amber");
    case LampColour::PaleAmber:
        return QStringLiteral("pale amber");
    case LampColour::Red:
        return QStringLiteral("red");
    }
    // Reached only by a value outside the six cases above.
    return QString();
}

// One line per step, so a table row reads like the case it checks.
QStringList describe(const DisplaySteps &steps)
{
    // Lines are added in step order and the tests compare whole lists, so a step that is missing,
    // extra or out of place fails the row. A step kind without a case below adds no line and would
    // go unseen by the tables.
    QStringList lines;
    for (const DisplayStep &step : steps) {
        using Kind = DisplayStep::Kind;
        switch (step.kind) {
        case Kind::StatusLamp:
            lines << QStringLiteral("PTT %1 (%2)")
                         .arg(colourName(step.look.colour), step.look.meaning);
            break;
        case Kind::OutputLamp:
            // The step index counts outputs from 0 and OutputLampName turns it into the label, so
            // index 2 reads OUT-3. The panel number further down is printed as it stands.
            lines << QStringLiteral("%1 %2 (%3)")
                         .arg(OutputLampName(step.index), colourName(step.look.colour),
                              step.look.meaning);
            break;
        case Kind::Panel:
            lines << QStringLiteral("panel %1 \"%2\"").arg(step.index).arg(step.text);
            break;
        case Kind::Sound:
            lines << QStringLiteral("play ") + step.text;
            break;
        case Kind::StartTxPeriod:
            lines << QStringLiteral("start TX period");
            break;
        case Kind::EndTxPeriod:
            lines << QStringLiteral("end TX period");
            break;
        case Kind::CheckTimeoutTone:
            lines << QStringLiteral("check timeout tone");
            break;
        case Kind::BadDigit:
            // QLatin1Char appends the character itself, so the row shows exactly what the report
            // held, such as "bad digit z".
            lines << QStringLiteral("bad digit ") + QLatin1Char(step.badCharacter);
            break;
        }
    }
    return lines;
}

// "M", state, OUT-1..OUT-6, tone, a filler, line feed.
SequencerStatus status(char state, const char *outputs = "000000", char tone = '0')
{
    // Starting from a QByteArray makes each + append to it. status('1', "241124") builds
    // "M12411240x" and a line feed. The outputs string has to be six characters long, or the tone
    // digit lands in the wrong place.
    const QByteArray text = QByteArray("M") + state + outputs + tone + "x\n";
    const std::optional<SequencerStatus> decoded = DecodeStatusReport(text);
    // qFatal ends the run, so the dereference below never meets an empty optional. Rows with bad
    // digits, such as status('X'), rely on the decoder accepting them: the bad digit has to show
    // up later, as a step.
    if (!decoded)
        qFatal("not a report: %s", text.constData());
    return *decoded;
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row; slots
// without one run once. The tables hold reports and the step lists expected from them, the slots
// turn both into text through describe() and compare. The class has no members, so no slot depends
// on another having run.
class tst_StatusDisplay : public QObject
{
    Q_OBJECT
private slots:
    void everyStateDigit_data();
    void everyStateDigit();
    void stateSteps_data();
    void stateSteps();
    void outputSteps_data();
    void outputSteps();
    void grayAllLamps();
    void lampColours_data();
    void lampColours();
    void lampDescription();
    void lampStepsCarryWhatTheWindowShows();
};

void tst_StatusDisplay::everyStateDigit_data()
{
    // QFETCH looks columns up by name and type, so these have to match the fetches in
    // everyStateDigit(), and each row streams its values in this order.
    QTest::addColumn<char>("digit");
    QTest::addColumn<int>("value");
    QTest::addColumn<StateCase>("stateCase");
    // Written out digit by digit: bit 0 armed, bit 1 transmitting, bits 2 and 3 nothing.
    using S = StateCase;
    // Example: 'D' is 13, binary 1101, with bit 0 set and bit 1 clear, so it is ArmedRx, the same
    // as '1'. The letters appear in both cases because a and A must decode to the same value.
    const struct
    {
        char digit;
        int value;
        StateCase stateCase;
    } digits[] = {
        {'0', 0, S::DisarmedRx},  {'1', 1, S::ArmedRx},     {'2', 2, S::DisarmedTx},
        {'3', 3, S::ArmedTx},     {'4', 4, S::DisarmedRx},  {'5', 5, S::ArmedRx},
        {'6', 6, S::DisarmedTx},  {'7', 7, S::ArmedTx},     {'8', 8, S::DisarmedRx},
        {'9', 9, S::ArmedRx},     {'A', 10, S::DisarmedTx}, {'B', 11, S::ArmedTx},
        {'C', 12, S::DisarmedRx}, {'D', 13, S::ArmedRx},    {'E', 14, S::DisarmedTx},
        {'F', 15, S::ArmedTx},    {'a', 10, S::DisarmedTx}, {'b', 11, S::ArmedTx},
        {'c', 12, S::DisarmedRx}, {'d', 13, S::ArmedRx},    {'e', 14, S::DisarmedTx},
        {'f', 15, S::ArmedTx},
    };
    // newRow takes a zero-terminated string, which a lone char is not; the one-character
    // QByteArray supplies it and lives until the statement ends.
    for (const auto &[digit, value, stateCase] : digits)
        QTest::newRow(QByteArray(1, digit).constData()) << digit << value << stateCase;
}

void tst_StatusDisplay::everyStateDigit()
{
    QFETCH(char, digit);
    QFETCH(int, value);
    QFETCH(StateCase, stateCase);
    // Outputs and tone stay at '0', so a BadDigit step found below could come only from the state
    // digit.
    const SequencerStatus decoded = status(digit);
    QCOMPARE(decoded.stateDigit, value);
    QCOMPARE(StateCaseOf(decoded.stateDigit), stateCase);
    QCOMPARE(decoded.armed(), stateCase == StateCase::ArmedRx || stateCase == StateCase::ArmedTx);
    QCOMPARE(decoded.transmitting(),
             stateCase == StateCase::DisarmedTx || stateCase == StateCase::ArmedTx);
    // A good state digit never stops the steps.
    for (const DisplayStep &step : StateSteps(decoded, true))
        QVERIFY(step.kind != DisplayStep::Kind::BadDigit);
}

void tst_StatusDisplay::stateSteps_data()
{
    QTest::addColumn<SequencerStatus>("report");
    QTest::addColumn<bool>("sequenceTones");
    QTest::addColumn<QStringList>("steps");

    // The shared lists pin the order too. Three cases colour the lamp first, end the TX period and
    // write panel 2 before panel 1; disarmed TX is among them, although it transmits. Armed TX
    // starts the period first, colours the lamp third and leaves panel 2 alone.
    const QStringList disarmedRx{"PTT pale green (RX, disarmed)", "end TX period", "panel 2 \"RX\"",
                                 "panel 1 \"DISARMED\""};
    const QStringList armedRx{"PTT green (RX, armed)", "end TX period", "panel 2 \"RX\"",
                              "panel 1 \"ARMED\""};
    const QStringList disarmedTx{"PTT pale amber (TX, disarmed)", "end TX period", "panel 2 \"TX\"",
                                 "panel 1 \"DISARMED\""};
    const QStringList armedTx{"start TX period", "panel 1 \"ARMED\"", "PTT amber (TX, armed)",
                              "check timeout tone"};

    QTest::newRow("0: disarmed RX") << status('0') << true << disarmedRx;
    QTest::newRow("C: bits 2 and 3 ignored, disarmed RX") << status('C') << true << disarmedRx;
    QTest::newRow("1: armed RX") << status('1') << true << armedRx;
    QTest::newRow("2: disarmed TX") << status('2') << true << disarmedTx;
    QTest::newRow("3: armed TX") << status('3') << true << armedTx;
    QTest::newRow("7: bit 2 ignored, armed TX") << status('7') << true << armedTx;
    QTest::newRow("f lower case: armed TX") << status('f') << true << armedTx;

    // The sound comes right after the lamp and before the TX period ends. With tones off only that
    // step drops out, and the rest of the list stays the same.
    QTest::newRow("armed RX, long tone, tones on")
        << status('1', "000000", '8') << true
        << QStringList{"PTT green (RX, armed)", "play T1_Long.wav", "end TX period",
                       "panel 2 \"RX\"", "panel 1 \"ARMED\""};
    QTest::newRow("armed RX, long tone, tones off")
        << status('1', "000000", '8') << false << armedRx;
    // 7 is binary 0111 and stays silent, while 8 (1000) and F (1111) play a file.
    QTest::newRow("armed RX, tone digit 7 has no flag")
        << status('1', "000000", '7') << true << armedRx;
    QTest::newRow("armed TX, long tone, tones on")
        << status('3', "000000", 'F') << true
        << QStringList{"start TX period", "panel 1 \"ARMED\"", "PTT amber (TX, armed)",
                       "play T6_Long.wav", "check timeout tone"};
    QTest::newRow("armed TX, long tone, tones off: timeout still checked")
        << status('3', "000000", '8') << false << armedTx;
    QTest::newRow("disarmed RX, long tone: silent")
        << status('0', "000000", '8') << true << disarmedRx;
    QTest::newRow("disarmed TX, long tone: silent")
        << status('2', "000000", '8') << true << disarmedTx;

    // G is no hex digit, yet the full list is expected: the disarmed cases never decode the tone
    // digit, so it cannot stop them.
    QTest::newRow("disarmed RX, bad tone digit never looked at")
        << status('0', "000000", 'G') << true << disarmedRx;
    QTest::newRow("disarmed TX, bad tone digit never looked at")
        << status('2', "000000", 'G') << true << disarmedTx;
    // Tones are off here and the bad digit still stops the steps, so the tone digit has to be
    // decoded before the setting is consulted. Neither the end of the TX period nor the panels
    // follow.
    QTest::newRow("armed RX, bad tone digit: only the lamp")
        << status('1', "000000", 'G') << false
        << QStringList{"PTT green (RX, armed)", "bad digit G"};
    // The stop also drops the timeout check, which otherwise ends the armed TX list.
    QTest::newRow("armed TX, bad tone digit: first three steps")
        << status('3', "000000", 'z') << true
        << QStringList{"start TX period", "panel 1 \"ARMED\"", "PTT amber (TX, armed)",
                       "bad digit z"};
    QTest::newRow("bad state digit: nothing") << status('X') << true << QStringList{"bad digit X"};
}

void tst_StatusDisplay::stateSteps()
{
    QFETCH(SequencerStatus, report);
    QFETCH(bool, sequenceTones);
    QFETCH(QStringList, steps);
    QCOMPARE(describe(StateSteps(report, sequenceTones)), steps);
}

void tst_StatusDisplay::outputSteps_data()
{
    QTest::addColumn<SequencerStatus>("report");
    QTest::addColumn<bool>("sequenceTones");
    QTest::addColumn<QStringList>("steps");

    // The first character belongs to OUT-1: 2 is open, 4 closed, 1 off. The state digit only picks
    // between full and pale colours.
    QTest::newRow("armed: open green, closed amber, off gray")
        << status('1', "241124") << true
        << QStringList{"OUT-1 green (open, armed)", "OUT-2 amber (closed, armed)",
                       "OUT-3 gray (off)",          "OUT-4 gray (off)",
                       "OUT-5 green (open, armed)", "OUT-6 amber (closed, armed)"};
    // State 2 transmits but has bit 0 clear, so the pale pair applies. Gray for off has no pale
    // form.
    QTest::newRow("disarmed: pale colours") << status('2', "241124") << true
                                            << QStringList{"OUT-1 pale green (open, disarmed)",
                                                           "OUT-2 pale amber (closed, disarmed)",
                                                           "OUT-3 gray (off)",
                                                           "OUT-4 gray (off)",
                                                           "OUT-5 pale green (open, disarmed)",
                                                           "OUT-6 pale amber (closed, disarmed)"};
    // 7 is binary 0111, so bit 0 is set. The four zeros add no step, which leaves two lines for
    // six outputs.
    QTest::newRow("7: armed TX picks the armed pair")
        << status('7', "240000") << true
        << QStringList{"OUT-1 green (open, armed)", "OUT-2 amber (closed, armed)"};
    // These are valid digits, so the list is empty rather than ending in a bad digit. 3, 5, 9, C
    // and f each have more than one bit set.
    QTest::newRow("no indication (0 3 5 9 C f): lamps keep their look")
        << status('1', "0359Cf") << true << QStringList{};
    QTest::newRow("fault, tones on: red, then the alarm")
        << status('1', "480000") << true
        << QStringList{"OUT-1 amber (closed, armed)", "OUT-2 red (feedback fault)", "play Alm.wav"};
    // The state is disarmed, yet the red is not paled: a fault looks the same in either state.
    QTest::newRow("fault, tones off: red and silent")
        << status('0', "080000") << false << QStringList{"OUT-2 red (feedback fault)"};
    // Each alarm follows its own lamp instead of being gathered at the end, and a second fault
    // sounds again.
    QTest::newRow("two faults: two alarms, in output order")
        << status('3', "808004") << true
        << QStringList{"OUT-1 red (feedback fault)", "play Alm.wav", "OUT-3 red (feedback fault)",
                       "play Alm.wav", "OUT-6 amber (closed, armed)"};
    // The steps made before the bad digit stay. The three 8s behind it are never reached, so no
    // red lamp and no alarm appear.
    QTest::newRow("bad digit at OUT-3: OUT-1 and OUT-2 only")
        << status('1', "42X888") << true
        << QStringList{"OUT-1 amber (closed, armed)", "OUT-2 green (open, armed)", "bad digit X"};
    QTest::newRow("bad digit at OUT-1: nothing")
        << status('1', "-44444") << true << QStringList{"bad digit -"};
    QTest::newRow("bad tone digit plays no part here")
        << status('0', "200000", '?') << true << QStringList{"OUT-1 pale green (open, disarmed)"};
}

void tst_StatusDisplay::outputSteps()
{
    QFETCH(SequencerStatus, report);
    QFETCH(bool, sequenceTones);
    QFETCH(QStringList, steps);
    QCOMPARE(describe(OutputSteps(report, sequenceTones)), steps);
}

void tst_StatusDisplay::grayAllLamps()
{
    // The gray is the same colour as for an output that is off, and only the meaning tells them
    // apart. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(describe(GrayAllLampSteps()),
             (QStringList{"PTT gray (link failed)", "OUT-1 gray (link failed)",
                          "OUT-2 gray (link failed)", "OUT-3 gray (link failed)",
                          "OUT-4 gray (link failed)", "OUT-5 gray (link failed)",
                          "OUT-6 gray (link failed)"}));
}

void tst_StatusDisplay::lampColours_data()
{
    QTest::addColumn<LampColour>("colour");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    // One row for each colour that colourName() knows; a new colour needs a row here as well.
    QTest::newRow("green") << LampColour::Green << 0 << 255 << 0;
    QTest::newRow("pale green") << LampColour::PaleGreen << 157 << 191 << 142;
    QTest::newRow("amber") << LampColour::Amber << 254 << 196 << 86;
    QTest::newRow("pale amber") << LampColour::PaleAmber << 190 << 173 << 137;
    QTest::newRow("gray") << LampColour::Gray << 128 << 128 << 128;
    QTest::newRow("red") << LampColour::Red << 255 << 0 << 0;
}

void tst_StatusDisplay::lampColours()
{
    QFETCH(LampColour, colour);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QCOMPARE(LampRgb(colour), (Rgb{red, green, blue}));
}

void tst_StatusDisplay::lampDescription()
{
    // The description joins lamp name and meaning and leaves the colour out, so the meaning has to
    // be clear without it.
    QCOMPARE(LampDescription(OutputLampName(2), {LampColour::Amber, "closed, armed"}),
             QStringLiteral("OUT-3: closed, armed"));
    QCOMPARE(LampDescription(kStatusLampName, {LampColour::Amber, "TX, armed"}),
             QStringLiteral("PTT: TX, armed"));
}

// The window fills a lamp from its step alone: the step carries the fill and the words.
void tst_StatusDisplay::lampStepsCarryWhatTheWindowShows()
{
    DisplaySteps steps = GrayAllLampSteps();
    // One state digit for each of the four state cases. Of the outputs "012345" only 1, 2 and 4
    // give a lamp step, so each state adds one status lamp and three output lamps.
    for (const char state : {'0', '1', '2', '3'})
        steps << StateSteps(status(state, "012345"), true)
              << OutputSteps(status(state, "012345"), true);
    int lamps = 0;
    for (const DisplayStep &step : steps) {
        // Sounds, panels and TX period steps colour no lamp, so they are passed over.
        if (step.kind != DisplayStep::Kind::StatusLamp &&
            step.kind != DisplayStep::Kind::OutputLamp)
            continue;
        ++lamps;
        const QString name = step.kind == DisplayStep::Kind::StatusLamp
                                 ? kStatusLampName
                                 : OutputLampName(step.index);
        // Fill and words are worked out again from the step's look, using the functions that
        // lampColours() and lampDescription() pin to fixed values.
        QCOMPARE(step.rgb, LampRgb(step.look.colour));
        QCOMPARE(step.description, LampDescription(name, step.look));
    }
    // The gray steps alone make 7 lamps, so more than 7 proves that lamps from the reports were
    // checked too. Here the count is 7 + 4 * 4 = 23.
    QVERIFY(lamps > 7);
}

// Runs without an application object, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(tst_StatusDisplay)
#include "tst_statusdisplay.moc"
