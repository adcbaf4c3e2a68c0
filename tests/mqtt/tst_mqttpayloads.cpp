// SPDX-License-Identifier: GPL-3.0-or-later
// The status and event payloads, both ways, and the Home Assistant discovery configurations.

#include "home_assistant.h"
#include "mqtt_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTimeZone>

using Output = StationStatus::Output;
using Link = StationStatus::Link;
using Kind = MonitorEvent::Kind;

// Both types travel through the test tables as QVariant values, so they must be known to Qt's
// meta-type system before the first addColumn or QFETCH names them.
Q_DECLARE_METATYPE(StationStatus)
Q_DECLARE_METATYPE(MonitorEvent)

namespace {

// The offset written in the text stays with the result, which the round-trip tests rely on. Text
// that does not parse gives an invalid QDateTime without any message, so a typo in a row shows up
// only as a failed comparison.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Sets only the kind and the time. Each row then adds just the fields its kind carries in JSON,
// because the event is later compared with one parsed back from that JSON.
MonitorEvent eventOf(Kind kind, const char *when)
{
    MonitorEvent event;
    event.kind = kind;
    event.when = at(when);
    return event;
}

// Serves twice: as the exact bytes expected for the first statusJson row, and as the text that
// badStatus_data damages one place at a time. After a change here, the search strings there must
// still match.
const QByteArray kGoodStatus =
    R"({"time":"2026-12-21T03:27:21.123+01:00","port":1,"link":"ok","armed":true,)"
    R"("transmitting":false,"outputs":["open","closed","off","fault","unknown","open"],)"
    R"("tx_seconds":null,"timeout_alarm":false,"firmware":null})";

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the table for
// the slot of the same name without the suffix. Rename such pairs together, or the test loses its
// rows.
class tst_MqttPayloads : public QObject
{
    Q_OBJECT

private slots:
    void statusJson_data();
    void statusJson();
    void statusReadsBack();
    void badStatus_data();
    void badStatus();
    void eventJson_data();
    void eventJson();
    void badEvent_data();
    void badEvent();
    void homeAssistant();
};

void tst_MqttPayloads::statusJson_data()
{
    // The column names must match the variable names in the QFETCH calls of statusJson, since the
    // lookup is by that text at run time.
    QTest::addColumn<StationStatus>("status");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("json");

    StationStatus armedRx;
    armedRx.link = Link::Ok;
    armedRx.armed = true;
    // Six outputs cover the five meanings, so Open appears twice. The port is left at its default,
    // which the expected text shows as 1.
    armedRx.outputs = {Output::Open,  Output::Closed,  Output::Off,
                       Output::Fault, Output::Unknown, Output::Open};
    QTest::newRow("armed RX, every output meaning")
        << armedRx << at("2026-12-21T03:27:21.123+01:00") << kGoodStatus;

    StationStatus tx = armedRx;
    tx.port = 3;
    tx.transmitting = true;
    // The writer keeps one decimal, so 12.34 is expected as 12.3 in the JSON.
    tx.txSeconds = 12.34;
    tx.timeoutAlarm = true;
    tx.outputs.fill(Output::Closed);
    QTest::newRow("TX with its time, to the tenth")
        << tx << at("2026-07-01T23:59:59.000-04:30")
        << QByteArray(R"({"time":"2026-07-01T23:59:59.000-04:30","port":3,"link":"ok",)"
                      R"("armed":true,"transmitting":true,"outputs":["closed","closed","closed",)"
                      R"("closed","closed","closed"],"tx_seconds":12.3,"timeout_alarm":true,)"
                      R"("firmware":null})");

    StationStatus justBegun = tx;
    // A time of zero is still a value: it is written as 0.0, while an empty txSeconds is written
    // as null. The Z in this row's time must come out as +00:00.
    justBegun.txSeconds = 0.0;
    justBegun.timeoutAlarm = false;
    QTest::newRow("TX just begun: 0, not null")
        << justBegun << at("2026-07-01T23:59:59.000Z")
        << QByteArray(R"({"time":"2026-07-01T23:59:59.000+00:00","port":3,"link":"ok",)"
                      R"("armed":true,"transmitting":true,"outputs":["closed","closed","closed",)"
                      R"("closed","closed","closed"],"tx_seconds":0.0,"timeout_alarm":false,)"
                      R"("firmware":null})");

    // Only the link is set, so this row also pins the defaults: port 1, disarmed, not
    // transmitting, six unknown outputs, no TX time and no firmware.
    StationStatus lent;
    lent.link = Link::Lent;
    QTest::newRow("port lent, lamps gray")
        << lent << at("2026-12-21T03:27:21.123+01:00")
        << QByteArray(R"({"time":"2026-12-21T03:27:21.123+01:00","port":1,"link":"lent",)"
                      R"("armed":false,"transmitting":false,"outputs":["unknown","unknown",)"
                      R"("unknown","unknown","unknown","unknown"],"tx_seconds":null,)"
                      R"("timeout_alarm":false,"firmware":null})");
    // Left wholly at its defaults, which shows that a fresh StationStatus reports a failed link
    // until something sets it otherwise.
    StationStatus failed;
    QTest::newRow("link failed") << failed << at("2026-12-21T03:27:21.123+01:00")
                                 << QByteArray(R"({"time":"2026-12-21T03:27:21.123+01:00",)"
                                               R"("port":1,"link":"fail","armed":false,)"
                                               R"("transmitting":false,"outputs":["unknown",)"
                                               R"("unknown","unknown","unknown","unknown",)"
                                               R"("unknown"],"tx_seconds":null,)"
                                               R"("timeout_alarm":false,"firmware":null})");
}

void tst_MqttPayloads::statusJson()
{
    QFETCH(StationStatus, status);
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, json);
    // Compares bytes, not parsed values, so key order, spacing and number format are all fixed by
    // this test.
    QCOMPARE(StatusJson(status, when), json);
    const std::optional<TimedStatus> back = ParseStatusJson(json);
    // A failure ends the function here, so the lines below never dereference an empty optional.
    QVERIFY(back);
    // The JSON holds tenths only, so the expected value is rounded the same way before comparing:
    // 12.34 becomes 123.4, then 123, then 12.3. QFETCH made a local copy, so the table row is
    // untouched.
    if (status.txSeconds)
        status.txSeconds = std::round(*status.txSeconds * 10) / 10;
    QCOMPARE(back->status, status);
    QCOMPARE(back->when, when);
    // QDateTime equality compares instants: 03:27 at +01:00 equals 02:27 UTC. Without this
    // separate check, a parser that dropped the station's offset would still pass.
    QCOMPARE(back->when.offsetFromUtc(), when.offsetFromUtc());
}

void tst_MqttPayloads::statusReadsBack()
{
    // Another publisher's spacing and key order, and a key added later, read the same.
    const QByteArray json = R"({ "firmware": "2.1", "timeout_alarm": false, "tx_seconds": 4,
        "outputs": ["open","closed","off","fault","unknown","open"], "transmitting": false,
        "armed": true, "link": "ok", "port": 1, "time": "2026-12-21T03:27:21.123+01:00",
        "battery": 12.8 })";
    // The whole number 4 must be accepted as a TX time although the writer itself always prints a
    // decimal. The text also pairs that time with transmitting false, so the reader must not
    // reject the combination.
    const std::optional<TimedStatus> status = ParseStatusJson(json);
    QVERIFY(status);
    QCOMPARE(status->status.txSeconds, std::optional<double>(4.0));
    QCOMPARE(status->status.outputs[3], Output::Fault);
}

void tst_MqttPayloads::badStatus_data()
{
    QTest::addColumn<QByteArray>("json");
    // Works on a copy of the good status and replaces each occurrence of the given text. If the
    // text is not found, the status stays valid, the parser accepts it and the row fails, so a
    // stale search string does not go unnoticed.
    const auto with = [](const char *from, const char *to) {
        QByteArray json = kGoodStatus;
        return json.replace(from, to);
    };
    QTest::newRow("not JSON") << QByteArray("online");
    QTest::newRow("an array") << QByteArray("[1,2]");
    // Drops only the closing brace, the smallest cut that leaves the JSON incomplete.
    QTest::newRow("cut short") << kGoodStatus.left(kGoodStatus.size() - 1);
    QTest::newRow("empty") << QByteArray();
    // The trailing comma goes with the key, so the rest is still well-formed JSON and the missing
    // time is the only reason to refuse it.
    QTest::newRow("no time") << with(R"("time":"2026-12-21T03:27:21.123+01:00",)", "");
    QTest::newRow("time without offset")
        << with("2026-12-21T03:27:21.123+01:00", "2026-12-21T03:27:21.123");
    QTest::newRow("time not a time") << with("2026-12-21T03:27:21.123+01:00", "yesterday");
    QTest::newRow("port as text") << with(R"("port":1)", R"("port":"1")");
    QTest::newRow("port 0") << with(R"("port":1)", R"("port":0)");
    QTest::newRow("port a fraction") << with(R"("port":1)", R"("port":1.5)");
    QTest::newRow("unknown link") << with(R"("link":"ok")", R"("link":"up")");
    QTest::newRow("armed as number") << with(R"("armed":true)", R"("armed":1)");
    // The leading comma and closing bracket make the pattern match only the last output, not the
    // "open" that begins the list. Five entries remain here, and the next row makes seven.
    QTest::newRow("five outputs") << with(R"(,"open"])", "]");
    QTest::newRow("seven outputs") << with(R"(,"open"])", R"(,"open","open"])");
    QTest::newRow("unknown output meaning") << with(R"("fault")", R"("red")");
    QTest::newRow("outputs not a list") << with(R"("outputs":[)", R"("outputs":{"a":[)");
    QTest::newRow("negative TX time") << with(R"("tx_seconds":null)", R"("tx_seconds":-1)");
    QTest::newRow("TX time as text") << with(R"("tx_seconds":null)", R"("tx_seconds":"3")");
    QTest::newRow("no timeout alarm") << with(R"("timeout_alarm":false,)", "");
    // Firmware may be null or text, as "2.1" in statusReadsBack shows, but not a number.
    QTest::newRow("firmware a number") << with(R"("firmware":null)", R"("firmware":2)");
    // A missing key is not the same as null: the good status has a null firmware and is accepted,
    // this one is refused. Firmware comes last, so here the comma before it is removed.
    QTest::newRow("no firmware") << with(R"(,"firmware":null)", "");
}

void tst_MqttPayloads::badStatus()
{
    QFETCH(QByteArray, json);
    QVERIFY(!ParseStatusJson(json));
}

void tst_MqttPayloads::eventJson_data()
{
    QTest::addColumn<MonitorEvent>("event");
    QTest::addColumn<QByteArray>("json");

    MonitorEvent started = eventOf(Kind::Started, "2026-12-21T03:27:21.123+01:00");
    started.port = 2;
    QTest::newRow("started: port")
        << started
        << QByteArray(R"({"time":"2026-12-21T03:27:21.123+01:00","event":"started","port":2})");
    QTest::newRow("armed: time and event only")
        << eventOf(Kind::Armed, "2026-12-21T03:27:22.000+01:00")
        << QByteArray(R"({"time":"2026-12-21T03:27:22.000+01:00","event":"armed"})");
    MonitorEvent txEnded = eventOf(Kind::TxEnded, "2026-12-21T03:28:27.400+01:00");
    // The event holds milliseconds and the JSON seconds: 65300 becomes 65.3, and reading it back
    // must give 65300 again.
    txEnded.lengthMs = 65300;
    QTest::newRow("tx_ended: seconds")
        << txEnded
        << QByteArray(
               R"({"time":"2026-12-21T03:28:27.400+01:00","event":"tx_ended","seconds":65.3})");
    // With no length set, the seconds key is left out altogether, unlike the status payload, which
    // writes null for a missing TX time.
    MonitorEvent unknownLength = eventOf(Kind::TxEnded, "2026-12-21T03:28:27.400+01:00");
    QTest::newRow("tx_ended of unknown length")
        << unknownLength
        << QByteArray(R"({"time":"2026-12-21T03:28:27.400+01:00","event":"tx_ended"})");
    MonitorEvent fault = eventOf(Kind::FaultRaised, "2026-12-21T03:29:00.050-05:00");
    fault.output = 3;
    QTest::newRow("fault_raised: output")
        << fault
        << QByteArray(
               R"({"time":"2026-12-21T03:29:00.050-05:00","event":"fault_raised","output":3})");
    MonitorEvent bad = eventOf(Kind::BadReport, "2026-12-21T03:30:00.000+01:00");
    bad.count = 7;
    // The detail text is the hex code followed by the character in quotes, here 0x22 and a double
    // quote, which JSON must escape with a backslash.
    bad.badCharacters = QByteArrayLiteral("\"");
    QTest::newRow("bad_report: count, quote in detail")
        << bad
        << QByteArray(R"({"time":"2026-12-21T03:30:00.000+01:00","event":"bad_report",)"
                      R"("count":7,"detail":"0x22 '\"'"})");
    MonitorEvent portError = eventOf(Kind::PortError, "2026-12-21T03:31:00.000+01:00");
    portError.port = 1;
    // The text holds a single backslash, which JSON doubles, while the non-ASCII letter goes out
    // as its two raw UTF-8 bytes. Those bytes sit in an ordinary literal below because a raw
    // string would not interpret the hex escapes.
    portError.reason = QStringLiteral("Permission denied, \\ä");
    QTest::newRow("port_error: comma, backslash, non-ASCII")
        << portError
        << QByteArray(R"({"time":"2026-12-21T03:31:00.000+01:00","event":"port_error",)"
                      R"("port":1,"detail":"Permission denied, \\)"
                      "\xc3\xa4"
                      R"("})");
}

void tst_MqttPayloads::eventJson()
{
    QFETCH(MonitorEvent, event);
    QFETCH(QByteArray, json);
    QCOMPARE(EventJson(event), json);
    QJsonParseError error;
    // Qt's own parser checks that the expected text is valid JSON, independently of
    // ParseEventJson, which could share a mistake with the writer.
    QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const std::optional<MonitorEvent> back = ParseEventJson(json);
    QVERIFY(back);
    QCOMPARE(*back, event);
}

void tst_MqttPayloads::badEvent_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not JSON") << QByteArray("tx_ended");
    QTest::newRow("no time") << QByteArray(R"({"event":"armed"})");
    QTest::newRow("unknown event")
        << QByteArray(R"({"time":"2026-12-21T03:27:22.000+01:00","event":"exploded"})");
    // A started event must name its port, whereas a tx_ended event without seconds is accepted in
    // eventJson.
    QTest::newRow("port missing") << QByteArray(
        R"({"time":"2026-12-21T03:27:22.000+01:00","event":"started"})");
    QTest::newRow("port as text") << QByteArray(
        R"({"time":"2026-12-21T03:27:22.000+01:00","event":"started","port":"1"})");
    // There are six outputs, so 7 is the first number past the end.
    QTest::newRow("output 7") << QByteArray(
        R"({"time":"2026-12-21T03:27:22.000+01:00","event":"fault_raised","output":7})");
    QTest::newRow("seconds as text") << QByteArray(
        R"({"time":"2026-12-21T03:27:22.000+01:00","event":"tx_ended","seconds":"3.0"})");
}

void tst_MqttPayloads::badEvent()
{
    QFETCH(QByteArray, json);
    QVERIFY(!ParseEventJson(json));
}

void tst_MqttPayloads::homeAssistant()
{
    // The space and the inner slashes are deliberate test input: they must survive in the state
    // topics and the device name but not reach the discovery topics.
    const QString base = QStringLiteral("zentrova/shack pc/COM1");
    const QList<RetainedMessage> configs = HomeAssistantConfigs(base);
    // Link, Armed, TX, the timeout alarm and TX time make five, and one feedback fault for each of
    // the six outputs makes eleven.
    QCOMPARE(configs.size(), 11);
    QSet<QString> uniqueIds;
    QSet<QString> names;
    QSet<QString> problems;
    for (const RetainedMessage &config : configs) {
        // Four slashes mean exactly five topic levels. The base has two slashes of its own, so
        // pasting it in unchanged would add levels and break the count.
        QVERIFY2(config.topic.startsWith(QLatin1String("homeassistant/")) &&
                     config.topic.endsWith(QLatin1String("/config")) &&
                     config.topic.count(u'/') == 4 && !config.topic.contains(u' '),
                 qPrintable(config.topic));
        QJsonParseError error;
        // Text that does not parse gives an empty object here, so the error is checked next,
        // before the fields are read.
        const QJsonObject object = QJsonDocument::fromJson(config.payload, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object[u"availability_topic"].toString(), base + QStringLiteral("/availability"));
        QCOMPARE(object[u"payload_available"].toString(), QStringLiteral("online"));
        QCOMPARE(object[u"payload_not_available"].toString(), QStringLiteral("offline"));
        QCOMPARE(object[u"state_topic"].toString(), base + QStringLiteral("/status"));
        QCOMPARE(object[u"device"][u"name"].toString(),
                 QStringLiteral("Zentrova TR Sequencer (zentrova/shack pc/COM1)"));
        // All the entities share one state topic, so each needs a template to pick its own value
        // out of the status JSON.
        QVERIFY(!object[u"value_template"].toString().isEmpty());
        uniqueIds << object[u"unique_id"].toString();
        names << object[u"name"].toString();
        if (object[u"device_class"].toString() == QLatin1String("problem"))
            problems << object[u"name"].toString();
        if (object[u"name"].toString() == QLatin1String("Link"))
            QCOMPARE(object[u"device_class"].toString(), QStringLiteral("connectivity"));
        if (config.topic.startsWith(QLatin1String("homeassistant/sensor/")))
            QCOMPARE(object[u"unit_of_measurement"].toString(), QStringLiteral("s"));
    }
    // A set drops duplicates, so equal sizes prove that no two configurations share an id.
    QCOMPARE(uniqueIds.size(), configs.size());
    QCOMPARE(names,
             (QSet<QString>{"Link", "Armed", "TX", "TX timeout alarm", "OUT-1 feedback fault",
                            "OUT-2 feedback fault", "OUT-3 feedback fault", "OUT-4 feedback fault",
                            "OUT-5 feedback fault", "OUT-6 feedback fault", "TX time"}));
    // Seven matches the timeout alarm plus six feedback faults. Only the number is checked, not
    // which names are in the set.
    QCOMPARE(problems.size(), 7);

    // The same station gives the same ids every time; another station others.
    QCOMPARE(HomeAssistantConfigs(base).front().payload, configs.front().payload);
    // This base ends in the same COM1 as the first, so ids built from the port name alone would
    // collide and fail the loop below.
    const QList<RetainedMessage> other =
        HomeAssistantConfigs(QStringLiteral("zentrova/tower/COM1"));
    for (const RetainedMessage &config : other)
        QVERIFY(!uniqueIds.contains(
            QJsonDocument::fromJson(config.payload).object()[u"unique_id"].toString()));
}

// Supplies a main function with a QCoreApplication and no GUI, so the test runs without a display.
// The moc file is included after it because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_GUILESS_MAIN(tst_MqttPayloads)
#include "tst_mqttpayloads.moc"
