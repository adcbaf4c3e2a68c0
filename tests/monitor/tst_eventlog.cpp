// SPDX-License-Identifier: GPL-3.0-or-later
// The event log's pure units: what a sequence of poll outcomes gives as log lines, and the
// line format read back.

#include "event_detector.h"
#include "first_bad_digit.h"
#include "monitor_event.h"
#include "status_reports.h"

#include <QTest>
#include <QTimeZone>

using Kind = MonitorEvent::Kind;
// Lets roundTrip_data() and roundTrip() pass a whole MonitorEvent through a test table column.
Q_DECLARE_METATYPE(MonitorEvent)

namespace {

// The offset is fixed at 7200 s, written +02:00, so the expected texts do not depend on the time
// zone of the machine that runs the test.
const QDateTime kBase(QDate(2026, 3, 1), QTime(12, 0), QTimeZone(2 * 3600));

// Expected lines get their time from EventTimeText() itself, so the tables below cannot catch a
// wrong time format; timeCarriesItsOffset() checks that against literal text.
QString at(int ms)
{
    return EventTimeText(kBase.addMSecs(ms));
}

// "<ms> <what>": start, end, miss, fail (the tenth miss), R <state> <outputs> <tone> [alarm]
// (a report), text <11 characters with \n for the line feed> (not decoded as a report, or
// decoded with its bad digit), porterror <reason>, wall <ms> (the wall clock is set that far
// on, or back when negative; the monotonic clock goes on as it was).
QStringList run(const QStringList &script)
{
    EventDetector detector;
    QStringList lines;
    // Sum of all "wall" steps so far. It shifts only the wall time given to the detector, never
    // the monotonic one.
    qint64 wallStepMs = 0;
    for (const QString &step : script) {
        // Splits at each space, so a step needs at least a time and a word, and a "text" argument
        // cannot hold a space. Only a port error's reason is joined together again.
        const QStringList words = step.split(QLatin1Char(' '));
        const qint64 ms = words[0].toLongLong();
        const QString what = words[1];
        if (what == QLatin1String("wall")) {
            // The step's own time is not used: the shift applies to the steps after it in the
            // list. After "2000 wall 3600000", a step at 5000 has wall time 3605000 and monotonic
            // time 5000.
            wallStepMs += words[2].toLongLong();
            continue;
        }
        // Wall clock first, monotonic clock second: the first dates the line, the second measures
        // lengths and the folding second.
        const EventTime now{kBase.addMSecs(ms + wallStepMs), ms};
        MonitorEvents events;
        if (what == QLatin1String("start")) {
            events = detector.started(now, 1);
        } else if (what == QLatin1String("end")) {
            events = detector.ended(now, 1);
        } else if (what == QLatin1String("miss")) {
            events = detector.miss(now, 1, MissOutcome{});
        } else if (what == QLatin1String("fail")) {
            events = detector.miss(now, 1, MissOutcome{true, true});
        } else if (what == QLatin1String("R")) {
            const QByteArray text =
                report(qPrintable(words[2]), qPrintable(words[3]), qPrintable(words[4]));
            // Dereferenced unchecked, so an R step must spell a report that decodes. Damaged
            // reports belong in a "text" step, which handles both results.
            const SequencerStatus status = *DecodeStatusReport(text);
            events = detector.report(now, 1, status, FirstBadDigitInUse(status),
                                     words.size() > 5 && words[5] == QLatin1String("alarm"));
        } else if (what == QLatin1String("text")) {
            // The script spells the line feed as a backslash and an n, turned into one byte here.
            // toLatin1() keeps a character such as \x07 a single byte, so the length of the report
            // stays as written.
            const QByteArray text = words[2].toLatin1().replace("\\n", "\n");
            const std::optional<SequencerStatus> status = DecodeStatusReport(text);
            // A text that decodes counts as an answer from the box even with a bad digit, so it
            // can bring the link back; one that does not decode goes to notAReport(), which is
            // given no port.
            events = status ? detector.report(now, 1, *status, FirstBadDigitInUse(*status))
                            : detector.notAReport(now, text);
        } else if (what == QLatin1String("porterror")) {
            events = detector.portError(now, 1, words.mid(2).join(QLatin1Char(' ')));
        }
        // One step can give several lines or none; they are kept in the detector's order. The line
        // feed is chopped off so that the tables can leave it out.
        for (const MonitorEvent &event : events)
            lines << QString::fromLatin1(FormatEventLine(event)).chopped(1);
    }
    return lines;
}

} // namespace

// Each slot with a _data partner runs once per row of its table. The slots share no members, and
// every script gets a fresh detector, so rows cannot affect each other.
class tst_EventLog : public QObject
{
    Q_OBJECT
private slots:
    void reportsToLines_data();
    void reportsToLines();
    void roundTrip_data();
    void roundTrip();
    void refusedLines_data();
    void refusedLines();
    void flappingOutputsKeepTheirTotals();
    void timeCarriesItsOffset();
    void notificationsOnlyForWhatNeedsTheOperator();
};

// An expected line has seven columns: time, event, port, output, length in seconds, count, and
// text. So ",tx_ended,,,65.4,," has only a length, and ",fault_raised,,3,,2," is output 3 with a
// count of 2.
void tst_EventLog::reportsToLines_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("start, first report")
        << QStringList{"0 start", "200 R 1 222222 0"}
        << QStringList{at(0) + ",started,1,,,,", at(200) + ",link_ok,1,,,,",
                       at(200) + ",armed,,,,,"};
    // From 100 to 65500 is 65400 ms, written 65.4. The report at 65400 differs only in its tone
    // digit and gives no line.
    QTest::newRow("TX with its length")
        << QStringList{"0 R 1 222222 0", "100 R 3 444444 0", "65400 R 3 444444 8",
                       "65500 R 1 222222 8"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,", at(100) + ",tx_began,,,,,",
                       at(65500) + ",tx_ended,,,65.4,,"};
    QTest::newRow("disarmed TX is TX too")
        << QStringList{"0 R 0 222222 0", "100 R 2 444444 0", "300 R 0 222222 0"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",disarmed,,,,,",
                       at(100) + ",tx_began,,,,,", at(300) + ",tx_ended,,,0.2,,"};
    // The 8 in fourth place is a fault on OUT-4. Its repeat at 1100 is no new event. The changes
    // at 2000 and 3100 each come over a second after the line before, so neither is folded.
    QTest::newRow("a fault that stays is one, cleared and back is two")
        << QStringList{"0 R 1 222822 0", "1100 R 1 222822 0", "2000 R 1 222422 0",
                       "3100 R 1 222822 0"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,",
                       at(0) + ",fault_raised,,4,,,", at(2000) + ",fault_cleared,,4,,,",
                       at(3100) + ",fault_raised,,4,,,"};
    // The 0 digits at 100 give no line. The clears are dated 1200, when the digits 1 and 4 arrive.
    QTest::newRow("no indication keeps the fault")
        << QStringList{"0 R 1 822228 0", "100 R 1 022220 0", "1200 R 1 122224 0"}
        << QStringList{at(0) + ",link_ok,1,,,,",          at(0) + ",armed,,,,,",
                       at(0) + ",fault_raised,,1,,,",     at(0) + ",fault_raised,,6,,,",
                       at(1200) + ",fault_cleared,,1,,,", at(1200) + ",fault_cleared,,6,,,"};
    // The repeated 1 at 200 gives nothing, and state C counts as disarmed.
    QTest::newRow("armed and disarmed on change only")
        << QStringList{"0 R 0 222222 0", "100 R 1 222222 0", "200 R 1 222222 0", "300 R C 222222 0"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",disarmed,,,,,", at(100) + ",armed,,,,,",
                       at(300) + ",disarmed,,,,,"};
    // Losing the link closes the transmission at 1000, after the link_fail line. When the box
    // answers again a new tx_began is logged but no second armed line: the armed state is
    // remembered across the silence.
    QTest::newRow("link FAIL once while silent, ends TX")
        << QStringList{"0 R 3 444444 0", "1000 fail", "2000 fail", "2500 miss", "3000 R 3 444444 0"}
        << QStringList{at(0) + ",link_ok,1,,,,",       at(0) + ",armed,,,,,",
                       at(0) + ",tx_began,,,,,",       at(1000) + ",link_fail,1,,,,",
                       at(1000) + ",tx_ended,,,1.0,,", at(3000) + ",link_ok,1,,,,",
                       at(3000) + ",tx_began,,,,,"};
    // The link can fail without ever having been up, and the second failure adds no line.
    QTest::newRow("port closed from the start")
        << QStringList{"0 start", "0 porterror No such file or directory", "1000 fail", "2000 fail"}
        << QStringList{at(0) + ",started,1,,,,",
                       at(0) + ",port_error,1,,,,No such file or directory",
                       at(1000) + ",link_fail,1,,,,"};
    QTest::newRow("timeout alarm with the time in TX")
        << QStringList{"0 R 3 444444 0", "30000 R 3 444444 0 alarm", "30100 R 3 444444 0"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,", at(0) + ",tx_began,,,,,",
                       at(30000) + ",timeout_alarm,,,30.0,,"};
    // The first bad report is logged at once. The five from 200 to 600 are folded and come out
    // with the miss at 1100, dated by the last of them, each character listed once in order of
    // first appearance. The literal is split after \x07 because a hex escape would otherwise
    // swallow the digits that follow.
    QTest::newRow("bad reports within a second folded, each distinct character named")
        << QStringList{"0 R 1 222222 0",
                       "100 text X122222200\\n",
                       "200 text X122222200\\n",
                       "300 text M1222222$0\\n",
                       "400 text X122222200\\n",
                       "500 text M122222;00\\n",
                       "600 text M12222\x07"
                       "200\\n",
                       "1100 miss"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,",
                       at(100) + ",bad_report,,,,1,0x58 'X'",
                       at(600) + ",bad_report,,,,5,0x58 'X'; 0x24 '$'; 0x3B ';'; 0x07"};
    // The nine reports from 100 to 900 make one line. The one at 1000 gives that line out and
    // starts the next fold, so 1000, 1100 and 1200 make the count of 3.
    QTest::newRow("garbage without end: one line a second")
        << QStringList{"0 text Z\\n",    "100 text Z\\n", "200 text Z\\n",  "300 text Z\\n",
                       "400 text Z\\n",  "500 text Z\\n", "600 text Z\\n",  "700 text Z\\n",
                       "800 text Z\\n",  "900 text Z\\n", "1000 text Z\\n", "1100 text Z\\n",
                       "1200 text Y\\n", "2300 miss"}
        << QStringList{at(0) + ",bad_report,,,,1,0x5A 'Z'", at(900) + ",bad_report,,,,9,0x5A 'Z'",
                       at(1200) + ",bad_report,,,,3,0x5A 'Z'; 0x59 'Y'"};
    QTest::newRow("a quiet second starts a new burst")
        << QStringList{"0 text Q\\n", "1500 text Q\\n"}
        << QStringList{at(0) + ",bad_report,,,,1,0x51 'Q'", at(1500) + ",bad_report,,,,1,0x51 'Q'"};
    // The $ stands among the output digits. The report still restores the link at 200, but logs
    // neither a fault nor a second armed line, and the good report at 300 finds nothing changed.
    QTest::newRow("bad digit in use changes no state, brings the link back")
        << QStringList{"0 R 1 222222 0", "100 fail", "200 text M122$22200\\n", "300 R 1 222222 0"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,",
                       at(100) + ",link_fail,1,,,,", at(200) + ",link_ok,1,,,,",
                       at(200) + ",bad_report,,,,1,0x24 '$'"};
    // The * stands where the armed report of an earlier row had its $. With state 0 that digit is
    // ignored and no bad_report is made.
    QTest::newRow("bad tone digit of a disarmed report is not in use")
        << QStringList{"0 text M0222222*0\\n"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",disarmed,,,,,"};
    // A comma stands where the line feed belongs. As it is also the column separator, the whole
    // field is quoted.
    QTest::newRow("not a report: the eleventh character, a comma quoted")
        << QStringList{"0 text M122222200,"}
        << QStringList{at(0) + ",bad_report,,,,1,\"0x2C ','\""};
    QTest::newRow("not a report: a control character by its code")
        << QStringList{"0 text \x07"
                       "122222200\\n"}
        << QStringList{at(0) + ",bad_report,,,,1,0x07"};
    // The failure at 500 comes before the folding second is over. The fold is given out first, so
    // that the lines stay in order of time.
    QTest::newRow("later events wait for the folded bad reports")
        << QStringList{"0 text X\\n", "100 text X\\n", "200 text X\\n", "500 fail"}
        << QStringList{at(0) + ",bad_report,,,,1,0x58 'X'", at(200) + ",bad_report,,,,2,0x58 'X'",
                       at(500) + ",link_fail,1,,,,"};
    // The line is dated 3605000 by the wall clock, but the length is 5.0 from the monotonic clock;
    // the wall clock would have made it 3605.0.
    QTest::newRow("wall clock set an hour on during TX: the length is the real one")
        << QStringList{"0 R 3 444444 0", "2000 wall 3600000", "5000 R 1 222222 0"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,", at(0) + ",tx_began,,,,,",
                       at(3605000) + ",tx_ended,,,5.0,,"};
    // By the wall clock the alarm would come 569 s before the transmission began; the monotonic
    // clock gives 31.0.
    QTest::newRow("wall clock set back during TX: the alarm's time in TX is the real one")
        << QStringList{"0 R 3 444444 0", "1000 wall -600000", "31000 R 3 444444 0 alarm",
                       "31500 fail"}
        << QStringList{at(0) + ",link_ok,1,,,,",
                       at(0) + ",armed,,,,,",
                       at(0) + ",tx_began,,,,,",
                       at(31000 - 600000) + ",timeout_alarm,,,31.0,,",
                       at(31500 - 600000) + ",link_fail,1,,,,",
                       at(31500 - 600000) + ",tx_ended,,,31.5,,"};
    // After the step the wall clock reads earlier than the first report, so a fold timed by it
    // would stay open for seconds too long. The monotonic clock closes it at 1000, with the
    // reports at 100 and 900 counted.
    QTest::newRow("wall clock set back: bad reports still fold by the second")
        << QStringList{"0 text Z\\n",   "100 text Z\\n",  "150 wall -5000",
                       "900 text Z\\n", "1000 text Z\\n", "2100 miss"}
        << QStringList{at(0) + ",bad_report,,,,1,0x5A 'Z'",
                       at(900 - 5000) + ",bad_report,,,,2,0x5A 'Z'",
                       at(1000 - 5000) + ",bad_report,,,,1,0x5A 'Z'"};
    // The changes from 100 to 400 hold two raises and end in fault, hence "raised, 2" at 1000. The
    // clear at 1000 opens the next fold, which holds one raise (1100) and ends cleared at 1200. A
    // folded fault line is dated when it is given out, not by its last change as bad reports are.
    QTest::newRow("a flapping output: its first change at once, then a line a second")
        << QStringList{"0 R 1 228222 0",    "100 R 1 224222 0",  "200 R 1 228222 0",
                       "300 R 1 224222 0",  "400 R 1 228222 0",  "1000 R 1 224222 0",
                       "1100 R 1 228222 0", "1200 R 1 224222 0", "2000 R 1 224222 0",
                       "3000 R 1 224222 0", "3100 R 1 228222 0"}
        << QStringList{at(0) + ",link_ok,1,,,,",           at(0) + ",armed,,,,,",
                       at(0) + ",fault_raised,,3,,,",      at(1000) + ",fault_raised,,3,,2,",
                       at(2000) + ",fault_cleared,,3,,1,", at(3100) + ",fault_raised,,3,,,"};
    // OUT-1 changed once, at 300, so its line has no count. OUT-6 cleared at 600 and rose again at
    // 700, so its line counts one raise. Each output has its own fold.
    QTest::newRow("a single change folded is a plain line; outputs fold apart")
        << QStringList{"0 R 1 822228 0",   "300 R 1 422228 0",  "600 R 1 422224 0",
                       "700 R 1 422228 0", "1000 R 1 422228 0", "1700 miss"}
        << QStringList{at(0) + ",link_ok,1,,,,",          at(0) + ",armed,,,,,",
                       at(0) + ",fault_raised,,1,,,",     at(0) + ",fault_raised,,6,,,",
                       at(1000) + ",fault_cleared,,1,,,", at(1000) + ",fault_raised,,6,,1,"};
    // Ending does not wait for the second to pass: the fold comes out at 300, before the ended
    // line, and no raise is lost.
    QTest::newRow("the end gives out what is folded")
        << QStringList{"0 R 1 228222 0", "100 R 1 224222 0", "200 R 1 228222 0", "300 end"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,",
                       at(0) + ",fault_raised,,3,,,", at(300) + ",fault_raised,,3,,1,",
                       at(300) + ",ended,1,,,,"};
    QTest::newRow("end in TX ends the transmission first")
        << QStringList{"0 R 3 444444 0", "5000 end"}
        << QStringList{at(0) + ",link_ok,1,,,,", at(0) + ",armed,,,,,", at(0) + ",tx_began,,,,,",
                       at(5000) + ",tx_ended,,,5.0,,", at(5000) + ",ended,1,,,,"};
    QTest::newRow("a port error's reason on one line, commas quoted")
        << QStringList{"0 porterror /dev/ttyUSB0: Input/output error, gone"}
        << QStringList{at(0) + ",port_error,1,,,,\"/dev/ttyUSB0: Input/output error, gone\""};
}

// The whole list is compared, so a line too many, one missing or two swapped all fail the row.
void tst_EventLog::reportsToLines()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, lines);
    QCOMPARE(run(script), lines);
}

void tst_EventLog::roundTrip_data()
{
    QTest::addColumn<MonitorEvent>("event");
    // The 1234 ms put a fraction in the time, so a round trip that dropped milliseconds would
    // fail.
    auto make = [](Kind kind) {
        MonitorEvent event;
        event.when = kBase.addMSecs(1234);
        event.kind = kind;
        return event;
    };
    MonitorEvent started = make(Kind::Started);
    started.port = 3;
    QTest::newRow("started") << started;
    MonitorEvent txEnded = make(Kind::TxEnded);
    // This is 1 h 2 min 3.4 s, a whole number of tenths, so writing the length in tenths of a
    // second loses nothing.
    txEnded.lengthMs = 3723400;
    QTest::newRow("tx_ended over an hour") << txEnded;
    MonitorEvent alarm = make(Kind::TimeoutAlarm);
    QTest::newRow("timeout_alarm, length not known") << alarm;
    MonitorEvent fault = make(Kind::FaultCleared);
    fault.output = 6;
    QTest::newRow("fault_cleared OUT-6") << fault;
    MonitorEvent bad = make(Kind::BadReport);
    bad.count = 17;
    // The quotation mark is also what quotes a field, so it has to come back as data and not end
    // the field.
    bad.badCharacters = "\"";
    QTest::newRow("bad_report, a quotation mark") << bad;
    bad.badCharacters = "\xff";
    QTest::newRow("bad_report, byte 0xFF") << bad;
    // The explicit length of 5 is needed: without it the array would stop at the zero byte and
    // lose that byte and the comma.
    bad.badCharacters = QByteArray("; '\x00,", 5);
    QTest::newRow("bad_report, characters that look like the separators") << bad;
    MonitorEvent folded = make(Kind::FaultCleared);
    folded.output = 2;
    folded.count = 14;
    QTest::newRow("fault_cleared of a flapping output") << folded;
    MonitorEvent error = make(Kind::PortError);
    error.port = 2;
    error.reason = QStringLiteral("Permission denied, \"really\"");
    QTest::newRow("port_error with quotes and a comma") << error;
    MonitorEvent utc = make(Kind::Armed);
    utc.when = QDateTime(QDate(2026, 7, 1), QTime(0, 0, 0, 5), QTimeZone::utc());
    QTest::newRow("armed, in UTC") << utc;
    MonitorEvent west = make(Kind::LinkFail);
    // The offset is -34200 s. The half hour and the minus sign must both survive, and in UTC this
    // moment falls on the next day, so a mix-up of local time and UTC would show.
    west.when = QDateTime(QDate(2026, 1, 1), QTime(23, 59, 59, 999), QTimeZone(-(9 * 3600 + 1800)));
    west.port = 1;
    QTest::newRow("link_fail at -09:30") << west;
}

void tst_EventLog::roundTrip()
{
    QFETCH(MonitorEvent, event);
    const QByteArray line = FormatEventLine(event);
    QVERIFY(line.endsWith('\n'));
    // One event must be exactly one line, whatever its reason or bad characters hold, since the
    // log is read back line by line.
    QCOMPARE(line.count('\n'), 1);
    const std::optional<MonitorEvent> back = ParseEventLine(line);
    QVERIFY2(back, line.constData());
    QCOMPARE(back->when, event.when);
    // Comparing two QDateTime values compares moments only, so 12:00+02:00 equals 10:00+00:00. The
    // offset needs a check of its own.
    QCOMPARE(back->when.offsetFromUtc(), event.when.offsetFromUtc());
    // Formatting the parsed event again compares all remaining fields at once, as far as the line
    // carries them.
    QCOMPARE(FormatEventLine(*back), line);
}

// The parser must give nothing rather than a half-filled event. Most rows are a valid line with a
// single thing wrong, so each shows one rule.
void tst_EventLog::refusedLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("the header") << kEventLogHeader;
    QTest::newRow("empty") << QByteArray("\n");
    QTest::newRow("cut short by a full disk") << QByteArray("2026-03-01T12:00:00.000+02:00,tx_en");
    QTest::newRow("unknown event") << QByteArray("2026-03-01T12:00:00.000+02:00,reboot,,,,,\n");
    QTest::newRow("time without offset") << QByteArray("2026-03-01T12:00:00.000,armed,,,,,\n");
    QTest::newRow("no time") << QByteArray("yesterday,armed,,,,,\n");
    QTest::newRow("output 7") << QByteArray("2026-03-01T12:00:00.000+02:00,fault_raised,,7,,,\n");
    QTest::newRow("port missing") << QByteArray("2026-03-01T12:00:00.000+02:00,started,,,,,\n");
    // Six commas after the event name make eight columns; a valid line has seven.
    QTest::newRow("a column too many") << QByteArray("2026-03-01T12:00:00.000+02:00,armed,,,,,,\n");
    QTest::newRow("quote left open")
        << QByteArray("2026-03-01T12:00:00.000+02:00,port_error,1,,,,\"open\n");
    QTest::newRow("text after a closing quote")
        << QByteArray("2026-03-01T12:00:00.000+02:00,port_error,1,,,,\"a\"b\n");
    QTest::newRow("bad count") << QByteArray(
        "2026-03-01T12:00:00.000+02:00,bad_report,,,,0,0x41\n");
    QTest::newRow("bad characters without their separator")
        << QByteArray("2026-03-01T12:00:00.000+02:00,bad_report,,,,2,0x41 'A'0x42\n");
    // A plain raise leaves the count empty, and a folded line that ends raised holds at least one
    // raise, so 0 cannot occur.
    QTest::newRow("a fault folded from no raise")
        << QByteArray("2026-03-01T12:00:00.000+02:00,fault_raised,,2,,0,\n");
    // The text 1e3 would pass a general number parser, but lengths are written in plain decimals
    // only.
    QTest::newRow("length not a number")
        << QByteArray("2026-03-01T12:00:00.000+02:00,tx_ended,,,1e3,,\n");
}

void tst_EventLog::refusedLines()
{
    QFETCH(QByteArray, line);
    QVERIFY(!ParseEventLine(line));
}

void tst_EventLog::flappingOutputsKeepTheirTotals()
{
    // Two loose wires for five minutes at the poll's pace: OUT-2 flips every report, OUT-5
    // every third; OUT-1 stays in fault.
    EventDetector detector;
    // Counted from the reports as they are made, independently of the detector; `logged` collects
    // what the lines say, and the two must agree at the end.
    std::array<int, kOutputCount> raises{};
    std::array<bool, kOutputCount> fault{};
    std::array<int, kOutputCount> logged{};
    std::array<std::optional<qint64>, kOutputCount> lastLineMs{};
    std::array<std::optional<bool>, kOutputCount> lastSaid{};
    int lines = 0;
    // A failed check in here returns from the lambda only. The test is still marked as failed, but
    // the loop outside goes on.
    auto take = [&](const MonitorEvents &events) {
        for (const MonitorEvent &event : events) {
            ++lines;
            const QByteArray line = FormatEventLine(event);
            const std::optional<MonitorEvent> back = ParseEventLine(line);
            QVERIFY2(back && *back == event, line.constData());
            if (event.kind != Kind::FaultRaised && event.kind != Kind::FaultCleared)
                continue;
            const std::size_t i = std::size_t(event.output - 1);
            const qint64 ms = kBase.msecsTo(event.when);
            // Checked for each output by itself: two outputs may have lines at the same moment,
            // but one output's lines are at least a second apart.
            if (lastLineMs[i])
                QVERIFY2(ms - *lastLineMs[i] >= 1000, line.constData());
            lastLineMs[i] = ms;
            logged[i] += FaultRaises(event);
            lastSaid[i] = event.kind == Kind::FaultRaised;
        }
    };
    qint64 ms = 0;
    // 3000 ticks of 100 ms are the five minutes. `ms` lives outside the loop because the end event
    // needs the time after the last tick, 300000.
    for (int tick = 0; tick < 3000; ++tick, ms += 100) {
        QByteArray outputs("822222");
        // The pairs are a zero-based place in the digits and the ticks between flips. Place 1 is
        // OUT-2, on at even ticks: 1500 raises. Place 4 is OUT-5, on for three ticks and off for
        // three: 500 raises.
        for (const auto &[output, every] : {std::pair{1, 1}, std::pair{4, 3}}) {
            const bool on = (tick / every) % 2 == 0;
            outputs[output] = on ? '8' : '2';
            if (on && !fault[std::size_t(output)])
                ++raises[std::size_t(output)];
            fault[std::size_t(output)] = on;
        }
        // OUT-1 reads 8 in every report, so it is raised just once, at the first.
        if (tick == 0)
            raises[0] = 1;
        fault[0] = true;
        take(detector.report({kBase.addMSecs(ms), ms}, 1,
                             *DecodeStatusReport(report("1", outputs.constData())), std::nullopt));
    }
    // Gives out the changes still folded from the last second; without it the totals below could
    // fall short.
    take(detector.ended({kBase.addMSecs(ms), ms}, 1));
    QCOMPARE(logged, raises);
    // Folding may drop changes in between, but the last line of an output must tell the state it
    // was left in.
    for (int i : {0, 1, 4})
        QCOMPARE(lastSaid[std::size_t(i)], std::optional<bool>(fault[std::size_t(i)]));
    // A line a second for each of the two, against ten changes a second unfolded.
    QVERIFY2(lines <= 2 * 301 + 5, qPrintable(QString::number(lines)));
}

// Literal texts, unlike the at() of the tables: milliseconds have three digits, and UTC is written
// +00:00, not Z.
void tst_EventLog::timeCarriesItsOffset()
{
    QCOMPARE(at(1), QStringLiteral("2026-03-01T12:00:00.001+02:00"));
    const QDateTime utc(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    QCOMPARE(EventTimeText(utc), QStringLiteral("2026-03-01T10:00:00.000+00:00"));
}

void tst_EventLog::notificationsOnlyForWhatNeedsTheOperator()
{
    // Two fresh detectors give a mix of events, with faults on OUT-1 and OUT-2. The check works
    // both ways: a wanted event must have a notification and any other must have none.
    for (const MonitorEvent &event :
         EventDetector().report({kBase, 0}, 2, *DecodeStatusReport(report("3", "882222")),
                                std::nullopt) +
             EventDetector().miss({kBase, 0}, 2, MissOutcome{true, false})) {
        const std::optional<NotificationText> text = NotificationFor(event);
        const bool wanted = event.kind == Kind::FaultRaised || event.kind == Kind::LinkFail;
        QCOMPARE(text.has_value(), wanted);
        if (text)
            QVERIFY2(text->body.contains(QStringLiteral("12:00:00")), qPrintable(text->body));
    }
    MonitorEvent fault;
    fault.when = kBase;
    fault.kind = Kind::FaultRaised;
    fault.output = 3;
    QCOMPARE(NotificationFor(fault)->summary, QStringLiteral("OUT-3 feedback fault"));
    MonitorEvent alarm;
    alarm.when = kBase;
    alarm.kind = Kind::TimeoutAlarm;
    // 180000 ms is three minutes, shown as 03:00.0 in minutes, seconds and tenths, where the log
    // line would use plain seconds.
    alarm.lengthMs = 180000;
    QVERIFY(NotificationFor(alarm)->body.contains(QStringLiteral("03:00.0 in TX")));
}

// No window is needed, so the test runs without a display. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_EventLog)
#include "tst_eventlog.moc"
