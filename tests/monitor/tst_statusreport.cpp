// SPDX-License-Identifier: GPL-3.0-or-later
#include "first_bad_digit.h"
#include "status_report.h"
#include "status_reports.h"

#include <QTest>

class tst_StatusReport : public QObject
{
    Q_OBJECT

private slots:
    void recognise_data();
    void recognise();
    void digits_data();
    void digits();
    void firstBadDigit_data();
    void firstBadDigit();
    void badDigitMessage_data();
    void badDigitMessage();
};

void tst_StatusReport::recognise_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isReport");

    QTest::newRow("armed RX, all open") << report("1", "222222", "0") << true;
    QTest::newRow("ten characters, line feed last") << QByteArray("M12222220\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("lower-case m") << QByteArray("m122222200\n") << false;
    QTest::newRow("carriage return at 11") << QByteArray("M122222200\r") << false;
    QTest::newRow("line feed at 10, not 11") << QByteArray("M12222220\n0") << false;
    QTest::newRow("characters after the eleventh ignored")
        << report("1", "222222", "0") + "M1222" << true;
    QTest::newRow("bad digits are still a report") << QByteArray("MZZZZZZZZZ\n") << true;
}

void tst_StatusReport::recognise()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isReport);
    QCOMPARE(DecodeStatusReport(text).has_value(), isReport);
}

void tst_StatusReport::digits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("transmitting");
    QTest::addColumn<bool>("longTone");
    QTest::addColumn<QList<int>>("indications");

    using I = OutputIndication;
    const auto list = [](std::initializer_list<I> values) {
        QList<int> out;
        for (I v : values)
            out << int(v);
        return out;
    };
    QTest::newRow("disarmed RX, all off") << report("0", "111111", "0") << false << false << false
                                          << list({I::OutputOff, I::OutputOff, I::OutputOff,
                                                   I::OutputOff, I::OutputOff, I::OutputOff});
    QTest::newRow("armed TX, open closed fault in turn")
        << report("3", "248248", "8") << true << true << true
        << list({I::OutputOpen, I::OutputClosed, I::OutputFault, I::OutputOpen, I::OutputClosed,
                 I::OutputFault});
    QTest::newRow("state 7 is armed TX: bit 2 ignored")
        << report("7", "000000", "0") << true << true << false
        << list({I::NoIndication, I::NoIndication, I::NoIndication, I::NoIndication,
                 I::NoIndication, I::NoIndication});
    QTest::newRow("state C is disarmed RX: bits 2 and 3 ignored")
        << report("C", "222222", "0") << false << false << false
        << list({I::OutputOpen, I::OutputOpen, I::OutputOpen, I::OutputOpen, I::OutputOpen,
                 I::OutputOpen});
    QTest::newRow("digits that give no indication")
        << report("1", "035679", "0") << true << false << false
        << list({I::NoIndication, I::NoIndication, I::NoIndication, I::NoIndication,
                 I::NoIndication, I::NoIndication});
    QTest::newRow("lower-case hex, tone f has the flag")
        << report("a", "248248", "f") << false << true << true
        << list({I::OutputOpen, I::OutputClosed, I::OutputFault, I::OutputOpen, I::OutputClosed,
                 I::OutputFault});
    // Upper-case letters in every place: A 1010, B 1011, C 1100, D 1101, E 1110, F 1111.
    QTest::newRow("upper-case A: disarmed TX, tone A has the flag")
        << report("A", "ABCDEF", "A") << false << true << true
        << list({I::NoIndication, I::NoIndication, I::NoIndication, I::NoIndication,
                 I::NoIndication, I::NoIndication});
    QTest::newRow("upper-case B: armed TX, tone B has the flag")
        << report("B", "248FED", "B") << true << true << true
        << list({I::OutputOpen, I::OutputClosed, I::OutputFault, I::NoIndication, I::NoIndication,
                 I::NoIndication});
    QTest::newRow("upper-case D: armed RX, tone C has the flag")
        << report("D", "CBA842", "C") << true << false << true
        << list({I::NoIndication, I::NoIndication, I::NoIndication, I::OutputFault, I::OutputClosed,
                 I::OutputOpen});
    QTest::newRow("upper-case E: disarmed TX, tone D has the flag")
        << report("E", "111111", "D") << false << true << true
        << list({I::OutputOff, I::OutputOff, I::OutputOff, I::OutputOff, I::OutputOff,
                 I::OutputOff});
    QTest::newRow("upper-case F: armed TX, tone E has the flag")
        << report("F", "FFFFFF", "E") << true << true << true
        << list({I::NoIndication, I::NoIndication, I::NoIndication, I::NoIndication,
                 I::NoIndication, I::NoIndication});
    QTest::newRow("upper-case F tone while armed RX")
        << report("1", "222222", "F") << true << false << true
        << list({I::OutputOpen, I::OutputOpen, I::OutputOpen, I::OutputOpen, I::OutputOpen,
                 I::OutputOpen});
    QTest::newRow("tone 7 has no flag") << report("1", "222222", "7") << true << false << false
                                        << list({I::OutputOpen, I::OutputOpen, I::OutputOpen,
                                                 I::OutputOpen, I::OutputOpen, I::OutputOpen});
}

void tst_StatusReport::digits()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, armed);
    QFETCH(bool, transmitting);
    QFETCH(bool, longTone);
    QFETCH(QList<int>, indications);

    const std::optional<SequencerStatus> status = DecodeStatusReport(text);
    QVERIFY(status);
    QCOMPARE(status->armed(), armed);
    QCOMPARE(status->transmitting(), transmitting);
    QCOMPARE(status->longTone(), longTone);
    QList<int> got;
    for (int i = 0; i < kOutputCount; ++i)
        got << int(status->outputIndication(i));
    QCOMPARE(got, indications);
    QVERIFY(!FirstBadDigitInUse(*status));
}

void tst_StatusReport::firstBadDigit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("bad"); // empty: none in use

    QTest::newRow("bad state digit before a bad output") << report("G", "2X2222", "0") << "G";
    QTest::newRow("bad tone digit while armed RX") << report("1", "222222", "Z") << "Z";
    QTest::newRow("bad tone digit while armed TX, before OUT-1")
        << report("3", "X22222", "Z") << "Z";
    QTest::newRow("bad tone digit while disarmed is never used")
        << report("0", "222222", "Z") << "";
    QTest::newRow("bad tone digit in disarmed TX is never used")
        << report("2", "222222", "Z") << "";
    QTest::newRow("blank at OUT-1") << report("0", " 22222", "0") << " ";
    QTest::newRow("bad OUT-3 before a bad OUT-5") << report("1", "22x2y2", "0") << "x";
    QTest::newRow("bad OUT-6") << report("1", "22222-", "0") << "-";
    QTest::newRow("position 10 is never looked at") << report("1", "222222", "0", '?') << "";
    QTest::newRow("letter past f") << report("1", "222g22", "0") << "g";
}

void tst_StatusReport::firstBadDigit()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, bad);
    const std::optional<SequencerStatus> status = DecodeStatusReport(text);
    QVERIFY(status);
    const std::optional<char> found = FirstBadDigitInUse(*status);
    QCOMPARE(found ? QString(QLatin1Char(*found)) : QString(), bad);
}

void tst_StatusReport::badDigitMessage_data()
{
    QTest::addColumn<char>("character");
    QTest::addColumn<QString>("message");

    QTest::newRow("letter") << 'X' << "'$X' is not a valid integer value.";
    QTest::newRow("blank") << ' ' << "'$ ' is not a valid integer value.";
    QTest::newRow("8-bit byte") << char(0xE9)
                                << QString::fromUtf8("'$é' is not a valid integer value.");
    QTest::newRow("NUL stays inside the text")
        << char(0)
        << QStringLiteral("'$") + QChar(0) + QStringLiteral("' is not a valid integer value.");
}

void tst_StatusReport::badDigitMessage()
{
    QFETCH(char, character);
    QFETCH(QString, message);
    QCOMPARE(BadDigitMessage(character), message);
}

QTEST_APPLESS_MAIN(tst_StatusReport)
#include "tst_statusreport.moc"
