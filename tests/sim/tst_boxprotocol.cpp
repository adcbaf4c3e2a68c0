// SPDX-License-Identifier: GPL-3.0-or-later
// The box's protocol without a line: for each command, state and fault, the reply and the
// state the box is left in, written out as literal bytes; and how the bytes the box takes
// are cut into commands.

#include "box_protocol.h"

#include <QTest>

// Checks the box's rules with no port and no clock. One half hands boxStep a command, a state and
// a set of faults and compares the reply and the next state it returns; the noise test chains such
// steps, each starting from the state the last one left. The other half feeds chunks of bytes to a
// CommandSplitter and compares the commands that come out. Most cases are table rows, and
// declaring the two box types as metatypes lets those rows carry them.
Q_DECLARE_METATYPE(BoxState)
Q_DECLARE_METATYPE(BoxFaults)

namespace {

const QByteArray kDefaultImage = "00080808080808080808082001000705";
// Holds the hex letters that the default image lacks, so a change of letter case shows in the
// reply.
const QByteArray kLettered = "3F0A0B0C0D0E0F101112132001FF07AB";

BoxState holding(const QByteArray &image)
{
    BoxState state;
    state.image = image;
    return state;
}

BoxState afterPolls(quint64 polls)
{
    BoxState state;
    state.polls = polls;
    return state;
}

} // namespace

class tst_BoxProtocol : public QObject
{
    Q_OBJECT

private slots:
    void step_data();
    void step();
    void garbageIsNoiseAndMovesOn();
    void splitter_data();
    void splitter();
};

void tst_BoxProtocol::step_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<BoxState>("state");
    QTest::addColumn<BoxFaults>("faults");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<BoxState>("next");

    const BoxState box;
    const QByteArray report = "M122222200\n";
    // The two digits after the image are the low byte of the sum of its 32 character codes, in
    // upper-case hex, without the U. Here the codes add up to 0x6F1, which gives F1; the default
    // image adds up to 0x65F, which gives 5F.
    const QByteArray lettersWrite = "U" + kLettered + "F1";
    const QByteArray defaultsWrite = "U" + kDefaultImage + "5F";

    QTest::newRow("S: version, image, CR LF")
        << QByteArray("S") << box << BoxFaults{} << "S12" + kDefaultImage + "\r\n"
        << box;
    QTest::newRow("S in lower-case hex")
        << QByteArray("S") << holding(kLettered) << BoxFaults{.lowerCaseHex = true}
        << QByteArray("S123f0a0b0c0d0e0f101112132001ff07ab\r\n") << holding(kLettered);
    QTest::newRow("S with extra bytes") << QByteArray("S") << box << BoxFaults{.extraBytes = "XY"}
                                        << "S12" + kDefaultImage + "\r\nXY" << box;
    QTest::newRow("M: the report") << QByteArray("M") << box << BoxFaults{} << report << box;
    QTest::newRow("M with extra bytes") << QByteArray("M") << box << BoxFaults{.extraBytes = "Z"}
                                        << QByteArray("M122222200\nZ") << box;
    // The count held before the poll decides: at 0 the poll is answered and the count becomes 1,
    // at 1 it is ignored and the count becomes 2.
    QTest::newRow("first of every other poll: answered")
        << QByteArray("M") << box << BoxFaults{.answerEveryOtherPoll = true} << report
        << afterPolls(1);
    QTest::newRow("second of every other poll: ignored")
        << QByteArray("M") << afterPolls(1) << BoxFaults{.answerEveryOtherPoll = true}
        << QByteArray() << afterPolls(2);
    QTest::newRow("polls are not counted without the fault")
        << QByteArray("M") << afterPolls(1) << BoxFaults{} << report << afterPolls(1);
    QTest::newRow("R: nothing") << QByteArray("R") << box << BoxFaults{} << QByteArray() << box;
    QTest::newRow("lower-case s: nothing")
        << QByteArray("s") << box << BoxFaults{} << QByteArray() << box;
    QTest::newRow("SS: nothing") << QByteArray("SS") << box << BoxFaults{} << QByteArray() << box;
    // The garbage fault is on here to show that an empty line is no command: it draws no noise and
    // leaves the state as it was.
    QTest::newRow("empty line: nothing")
        << QByteArray() << box << BoxFaults{.garbage = true} << QByteArray() << box;
    QTest::newRow("write, right checksum: stored, no reply")
        << lettersWrite << box << BoxFaults{} << QByteArray() << holding(kLettered);
    // Starts from the lettered image, because storing the defaults over the defaults would prove
    // nothing.
    QTest::newRow("write of the defaults")
        << defaultsWrite << holding(kLettered) << BoxFaults{} << QByteArray() << box;
    QTest::newRow("write, wrong checksum: kept")
        << "U" + kLettered + "F0" << box << BoxFaults{} << QByteArray() << box;
    // 5f has the right value, so this row fails the write on letter case alone.
    QTest::newRow("write, lower-case checksum: kept")
        << "U" + kDefaultImage + "5f" << holding(kLettered) << BoxFaults{} << QByteArray()
        << holding(kLettered);
    // 31 image characters and the checksum make 34 characters with the U, where a full write has
    // 35.
    QTest::newRow("write one character short: kept")
        << "U" + kDefaultImage.left(31) + "5F" << holding(kLettered) << BoxFaults{} << QByteArray()
        << holding(kLettered);
    QTest::newRow("write, writes ignored: kept")
        << lettersWrite << box << BoxFaults{.ignoreWrites = true} << QByteArray() << box;
    QTest::newRow("silent: S answers nothing")
        << QByteArray("S") << box << BoxFaults{.silent = true} << QByteArray() << box;
    QTest::newRow("silent: a write is still stored")
        << lettersWrite << box << BoxFaults{.silent = true} << QByteArray() << holding(kLettered);
    // boxStep returns the same bytes with or without a delay or gap; spacing them out in time is
    // left to its caller.
    QTest::newRow("timing faults leave the bytes alone")
        << QByteArray("M") << box << BoxFaults{.replyDelayMs = 300, .splitReplyGapMs = 120}
        << report << box;
}

void tst_BoxProtocol::step()
{
    QFETCH(QByteArray, command);
    QFETCH(BoxState, state);
    QFETCH(BoxFaults, faults);
    QFETCH(QByteArray, reply);
    QFETCH(BoxState, next);

    const BoxStep step = boxStep(command, state, faults);
    QCOMPARE(step.reply, reply);
    QCOMPARE(step.next.image, next.image);
    QCOMPARE(step.next.polls, next.polls);
    // Compares the states as a whole; the field checks come first because QCOMPARE prints the
    // differing values and QVERIFY does not.
    QVERIFY(step.next == next);
}

void tst_BoxProtocol::garbageIsNoiseAndMovesOn()
{
    // Every command, even one never answered, gets 1 to 40 bytes of noise, different each
    // time and the same for the same state; a write is not stored meanwhile.
    const BoxFaults faults{.garbage = true};
    BoxState state;
    QList<QByteArray> replies;
    // M comes twice so that the noise is seen to follow the state and not just the command.
    for (const QByteArray command : {"M", "S", "R", "M"}) {
        const BoxStep step = boxStep(command, state, faults);
        QVERIFY(step.reply.size() >= 1 && step.reply.size() <= 40);
        QVERIFY(step.next.noise != state.noise);
        QCOMPARE(boxStep(command, state, faults).reply, step.reply);
        QVERIFY(!replies.contains(step.reply));
        replies << step.reply;
        // Without this step forward the second M would start from the first one's state and repeat
        // its noise.
        state = step.next;
    }
    // The same write is stored when no fault is set, so the unchanged image below is the fault's
    // doing.
    const BoxStep write = boxStep("U" + kLettered + "F1", state, faults);
    QVERIFY(!write.reply.isEmpty());
    QCOMPARE(write.next.image, kDefaultImage);
}

void tst_BoxProtocol::splitter_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("commands");

    using List = QList<QByteArray>;
    QTest::newRow("one command") << List{"S\r\n"} << List{"S"};
    QTest::newRow("line feed alone ends a line") << List{"S\n"} << List{"S"};
    QTest::newRow("two in one chunk") << List{"M\r\nS\r\n"} << List{"M", "S"};
    // The last cut falls between CR and LF, so the splitter must carry an unfinished line, CR
    // included, from one call to the next.
    QTest::newRow("cut across chunks") << List{"U0008", "0808\r", "\n"} << List{"U00080808"};
    QTest::newRow("empty lines are no commands") << List{"\r\n\n"} << List{};
    QTest::newRow("a CR inside stays") << List{"S\rM\r\n"} << List{"S\rM"};
    QTest::newRow("no line end yet") << List{"S\r"} << List{};
    // The lengths are given because a QByteArray built from a plain literal would end at the first
    // NUL.
    QTest::newRow("noise before a command spoils it")
        << List{QByteArray("\0\0S\r\n", 5)} << List{QByteArray("\0\0S", 3)};
    // No line end parts the 257 characters from the M, yet M comes out alone: the overlong text is
    // thrown away without waiting for its line end.
    QTest::newRow("257 characters: dropped, the next line counts")
        << List{QByteArray(257, 'A'), "M\r\n"} << List{"M"};
    QTest::newRow("256 characters: kept")
        << List{QByteArray(256, 'A'), "\n"} << List{QByteArray(256, 'A')};
}

void tst_BoxProtocol::splitter()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, commands);
    // One splitter serves the whole row, since it holds the unfinished line between chunks.
    CommandSplitter splitter;
    QList<QByteArray> got;
    for (const QByteArray &chunk : chunks)
        got += splitter.take(chunk);
    QCOMPARE(got, commands);
}

QTEST_APPLESS_MAIN(tst_BoxProtocol)
#include "tst_boxprotocol.moc"
