// SPDX-License-Identifier: GPL-3.0-or-later
// The read and write scripts and the progress bar's stepping rule.

#include "recording_hex_message.h"
#include "transfer_script.h"

#include <QTest>

namespace {

// One word per step, waits and sent lines spelt out, so a script reads as a sentence.
QString describe(const TransferScript &script)
{
    QStringList words;
    for (const TransferStep &step : script) {
        // There is no default branch, so a new step kind without a case here would leave no word
        // in the text.
        switch (step.kind) {
        case TransferStep::Kind::Open:
            words << QStringLiteral("Open");
            break;
        case TransferStep::Kind::Purge:
            words << QStringLiteral("Purge");
            break;
        case TransferStep::Kind::Send:
            // Percent-encoding keeps letters and digits and spells out control bytes, so "R\r\n"
            // reads as Send(R%0D%0A) and a wrong line end shows up in the comparison.
            words << QStringLiteral("Send(%1)")
                         .arg(QString::fromLatin1(
                             step.text.toPercentEncoding(QByteArray(), QByteArray(), '%')));
            break;
        case TransferStep::Kind::Receive:
            words << QStringLiteral("Receive");
            break;
        case TransferStep::Kind::Close:
            words << QStringLiteral("Close");
            break;
        case TransferStep::Kind::Advance:
            words << QStringLiteral("Advance");
            break;
        case TransferStep::Kind::Wait:
            words << QStringLiteral("Wait(%1)").arg(step.waitMs);
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

// Qt Test calls the private slots in turn. A slot ending in _data fills the table for the slot it
// is named after, which then runs once per row, so the two names must stay in step.
class tst_TransferScript : public QObject
{
    Q_OBJECT
private slots:
    void readScript();
    void writeScript();
    void stepProgress_data();
    void stepProgress();
    void readOutcome_data();
    void readOutcome();
    void writeOutcome_data();
    void writeOutcome();
};

void tst_TransferScript::readScript()
{
    // The whole script is compared as one string, so a missing, extra or swapped step fails, as
    // does a changed wait.
    QCOMPARE(describe(ReadScript()),
             QStringLiteral("Open Purge Send(S%0D%0A) Advance Wait(5500) Receive Advance "
                            "Send(R%0D%0A) Advance Wait(1500) Close Advance"));
}

void tst_TransferScript::writeScript()
{
    // The command brings its own line end. The expected text has %0D%0A just once after it, so the
    // script must send the bytes as given.
    const QByteArray command = QByteArrayLiteral("U000808080808080808080820010007055F\r\n");
    QCOMPARE(describe(WriteScript(command)),
             QStringLiteral("Open Send(U000808080808080808080820010007055F%0D%0A) Advance "
                            "Wait(5500) Send(R%0D%0A) Advance Wait(1500) Purge Send(S%0D%0A) "
                            "Advance Wait(1000) Receive Advance Send(R%0D%0A) Close"));
}

// Each row steps a bar from `start` as often as `expected` has entries.
void tst_TransferScript::stepProgress_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("read from an empty bar") << 0 << kReadProgressStep << QList<int>{20, 40, 60, 80};
    // 100 is still a valid position. Only the next step, which would give 120, goes back to 0.
    QTest::newRow("read reaching exactly 100 does not wrap")
        << 40 << kReadProgressStep << QList<int>{60, 80, 100, 0};
    QTest::newRow("read from a full bar starts over")
        << 100 << kReadProgressStep << QList<int>{0, 20, 40, 60};
    QTest::newRow("write from an empty bar")
        << 0 << kWriteProgressStep << QList<int>{17, 34, 51, 68, 85};
    // 85 + 17 is 102, and the bar restarts at 0 instead of carrying over the 2.
    QTest::newRow("write past 100 from 85 starts over")
        << 85 << kWriteProgressStep << QList<int>{0, 17, 34, 51, 68};
    QTest::newRow("write from 99") << 99 << kWriteProgressStep << QList<int>{0, 17, 34, 51, 68};
    // QProgressBar reports -1 until a value is set. Counting from there would give 19, so the
    // first step must treat it as 0 to reach 20.
    QTest::newRow("bar never set counts as empty")
        << -1 << kReadProgressStep << QList<int>{20, 40, 60, 80};
}

void tst_TransferScript::stepProgress()
{
    QFETCH(int, start);
    QFETCH(int, step);
    QFETCH(QList<int>, expected);

    QList<int> positions;
    int position = start;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Each result is the next start, so a wrong step also shifts the positions after it.
        position = StepProgress(position, step);
        positions << position;
    }
    QCOMPARE(positions, expected);
}

namespace {

// 32 characters. With "S" and two version characters in front they make 35, so a carriage return
// is the 36th and a line feed the 37th.
const QByteArray kImage = "0A0B0C0D0E0F0A0B0C0D0E200107070C";

} // namespace

void tst_TransferScript::readOutcome_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("success");
    QTest::newRow("37 characters, line feed last") << "S3B" + kImage + "\r\n" << true;
    QTest::newRow("40 characters, 37th a line feed") << "S3B" + kImage + "\r\nXYZ" << true;
    QTest::newRow("first and 36th characters not looked at") << "?3B" + kImage + "?\n" << true;
    // 3 + 31 + 2 gives 36 characters, one short of the least that is accepted.
    QTest::newRow("36 characters") << "S3B" + kImage.left(31) + "\r\n" << false;
    QTest::newRow("37th not a line feed") << "S3B" + kImage + "\n\r" << false;
    QTest::newRow("nothing arrived") << QByteArray() << false;
    // The length and line end are right, but the second pair is hexadecimal 14, which is 20.
    QTest::newRow("valid but a delay index above 19")
        << QByteArray("S3B0A140C0D0E0F0A0B0C0D0E200107070C\r\n") << false;
}

void tst_TransferScript::readOutcome()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, success);
    RecordingHexMessage message;
    const std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer, &message);
    QCOMPARE(decoded.has_value(), success);
    // Holds for the rejected rows too: decoding reports failure through the empty result, not
    // through a message.
    QCOMPARE(message.shown(), 0);
    // An empty optional must not be dereferenced. QCOMPARE leaves the function on a mismatch, so
    // here success also means a value is present.
    if (success) {
        QCOMPARE(decoded->FirmwareVersion, QStringLiteral("3B"));
        // Encoding the decoded settings must give back the same 32 characters, which shows that no
        // field was lost or altered.
        QCOMPARE(EncodeSettingsImage(decoded->settings), kImage);
    }
}

void tst_TransferScript::writeOutcome_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("version");
    QTest::newRow("echo of the image") << "S4C" + kImage + "\r\n" << true << "4C";
    // Unlike the read answer, an echo counts without its line end.
    QTest::newRow("echo without its line feed") << "S4C" + kImage << true << "4C";
    // The comparison is case-sensitive, and the version is still read from an answer that fails.
    QTest::newRow("lower-case echo") << "S4C" + kImage.toLower() + "\r\n" << false << "4C";
    QTest::newRow("one field differs")
        << QByteArray("S4C0A0B0C0D0E0F0A0B0C0D0E200107070D\r\n") << false << "4C";
    QTest::newRow("cut short") << "S4C" + kImage.left(31) << false << "4C";
    QTest::newRow("nothing arrived") << QByteArray() << false << "";
    // Bytes E9 and FF must map one to one, as in Latin-1; read as UTF-8 they would be invalid.
    QTest::newRow("version bytes above 127 keep one character each")
        << "S\xE9\xFF" + kImage << true << "\u00E9\u00FF";
}

void tst_TransferScript::writeOutcome()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, success);
    QFETCH(QString, version);
    QCOMPARE(AnswerCarriesImage(answer, kImage), success);
    QCOMPARE(FirmwareVersion(answer), version);
}

// No application object is created, so the code under test must work without an event loop.
QTEST_APPLESS_MAIN(tst_TransferScript)
#include "tst_transferscript.moc"
