// SPDX-License-Identifier: GPL-3.0-or-later
// The publisher against a real mosquitto: what a dashboard subscribed to the base topic
// sees, across a killed program, a broker restart, refused logins and TLS.

#include "event_detector.h"
#include "home_assistant.h"
#include "loopback_door.h"
#include "mqtt_broker.h"
#include "mqtt_payloads.h"
#include "mqtt_publisher.h"
#include "status_report.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <array>
#include <csignal>
#include <vector>

#include <unistd.h>

namespace {

// The detector measures lengths on its own clock; here it runs with the wall clock.
EventTime at(const QDateTime &wall)
{
    return EventTime{wall, wall.toMSecsSinceEpoch()};
}

const QString kBase = QStringLiteral("zentrova/test/COM1");
const QString kAvailability = Subtopic(kBase, kAvailabilityTopic);
const QString kStatus = Subtopic(kBase, kStatusTopic);
const QString kEvent = Subtopic(kBase, kEventTopic);

MqttSettings settingsFor(const TestBroker &broker)
{
    QString error;
    MqttSettings settings;
    settings.broker = *ParseBrokerUrl(broker.url(), error);
    settings.topic = kBase;
    settings.clientId = QStringLiteral("zentrova-test-COM1");
    return settings;
}

StationStatus statusWith(bool armed, bool transmitting, std::optional<double> txSeconds = {})
{
    StationStatus status;
    status.link = StationStatus::Link::Ok;
    status.armed = armed;
    status.transmitting = transmitting;
    status.txSeconds = txSeconds;
    status.outputs.fill(StationStatus::Output::Open);
    return status;
}

SequencerStatus decoded(const char *report)
{
    return *DecodeStatusReport(QByteArray(report));
}

QList<QByteArray> eventPayloads(const MonitorEvents &events)
{
    QList<QByteArray> payloads;
    for (const MonitorEvent &event : events)
        payloads << EventJson(event);
    return payloads;
}

// The statuses the observer saw, without their times.
QList<StationStatus> statusesOf(const QList<QByteArray> &payloads)
{
    QList<StationStatus> statuses;
    for (const QByteArray &payload : payloads)
        if (const std::optional<TimedStatus> status = ParseStatusJson(payload))
            statuses << status->status;
    return statuses;
}

} // namespace

class tst_MqttPublisher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void onlineAndStatusRetained();
    void homeAssistantDiscovery();
    void eventsOfEpisodes_data();
    void eventsOfEpisodes();
    void endOfTheProgram_data();
    void endOfTheProgram();
    void offlineAtStop();
    void queueAcrossBrokerRestart();
    void queueKeepsTheNewest();
    void login_data();
    void login();
    void tls_data();
    void tls();
    void nothingListening();
    void slowToLetIn_data();
    void slowToLetIn();

private:
    bool startBroker(const TestBroker::Options &options = {});
    bool startObserver(const QString &clientId = QString(), const MqttObserver::Login &login = {});

    std::unique_ptr<TestBroker> m_broker;
    std::unique_ptr<MqttObserver> m_observer;
};

bool tst_MqttPublisher::startBroker(const TestBroker::Options &options)
{
    m_broker = std::make_unique<TestBroker>();
    if (!m_broker->start(options)) {
        qWarning("%s", qPrintable(m_broker->error()));
        return false;
    }
    return true;
}

bool tst_MqttPublisher::startObserver(const QString &clientId, const MqttObserver::Login &login)
{
    m_observer = std::make_unique<MqttObserver>();
    if (!m_observer->start(m_broker->port(), kBase + QStringLiteral("/#"), clientId, login))
        return false;
    return QTest::qWaitFor([this] { return m_observer->subscribed(); }, 5000);
}

void tst_MqttPublisher::init()
{
    m_observer.reset();
    m_broker.reset();
}

void tst_MqttPublisher::cleanup()
{
    m_observer.reset();
    m_broker.reset();
}

void tst_MqttPublisher::onlineAndStatusRetained()
{
    QVERIFY(startBroker());
    QVERIFY(startObserver());
    MqttPublisher publisher(settingsFor(*m_broker));
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    QCOMPARE(connected.at(0).at(0).toBool(), true);

    const QList<StationStatus> changes{statusWith(false, false), statusWith(true, false),
                                       statusWith(true, true, 0.0), statusWith(true, true, 1.0)};
    for (qsizetype i = 0; i < changes.size(); ++i) {
        publisher.publishStatus(changes[i]);
        // Once the broker has it, a dashboard that subscribes only now is given this status
        // and "online", both retained.
        QTRY_COMPARE_WITH_TIMEOUT(statusesOf(m_observer->payloadsOn(kStatus)),
                                  changes.mid(0, i + 1), 5000);
        MqttObserver late;
        QVERIFY(late.start(m_broker->port(), kBase + QStringLiteral("/#")));
        QTRY_COMPARE_WITH_TIMEOUT(statusesOf(late.payloadsOn(kStatus)), changes.mid(i, 1), 5000);
        QVERIFY(late.messagesOn(kStatus).front().retained);
        QTRY_COMPARE_WITH_TIMEOUT(late.payloadsOn(kAvailability), QList<QByteArray>{kOnline}, 5000);
        QVERIFY(late.messagesOn(kAvailability).front().retained);
    }
}

void tst_MqttPublisher::homeAssistantDiscovery()
{
    QVERIFY(startBroker());
    MqttSettings settings = settingsFor(*m_broker);
    settings.homeAssistant = true;
    MqttPublisher publisher(settings);
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    publisher.publishStatus(statusWith(true, false));

    // Home Assistant started after the station finds every configuration, retained.
    MqttObserver homeAssistant;
    QVERIFY(homeAssistant.start(m_broker->port(), QStringLiteral("homeassistant/#")));
    const QList<RetainedMessage> configs = HomeAssistantConfigs(kBase);
    QTRY_COMPARE_WITH_TIMEOUT(homeAssistant.messages().size(), configs.size(), 5000);
    for (const RetainedMessage &config : configs) {
        const QList<MqttObserver::Message> seen = homeAssistant.messagesOn(config.topic);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.front().payload, config.payload);
        QVERIFY(seen.front().retained);
    }
}

void tst_MqttPublisher::eventsOfEpisodes_data()
{
    QTest::addColumn<QList<QByteArray>>("reports");
    // A TX episode: armed in RX, the PTT pressed for a while, released.
    QTest::newRow("TX episode") << QList<QByteArray>{"M122222208\n", "M344444400\n", "M344444400\n",
                                                     "M122222208\n"};
    // A fault episode: OUT-3 reports a feedback fault, then OUT-5 too, then both clear.
    QTest::newRow("fault episode")
        << QList<QByteArray>{"M122222200\n", "M122822200\n", "M122828200\n", "M122222200\n"};
}

void tst_MqttPublisher::eventsOfEpisodes()
{
    QFETCH(QList<QByteArray>, reports);
    QVERIFY(startBroker());
    QVERIFY(startObserver());
    MqttPublisher publisher(settingsFor(*m_broker));

    EventDetector detector;
    QDateTime now =
        QDateTime::fromString(QStringLiteral("2026-12-21T03:27:21.100+01:00"), Qt::ISODateWithMs);
    MonitorEvents made = detector.started(at(now), 1);
    for (const QByteArray &report : reports) {
        now = now.addMSecs(1300);
        made << detector.report(at(now), 1, decoded(report.constData()), std::nullopt);
    }
    made << detector.ended(at(now.addMSecs(100)), 1);
    QVERIFY(made.size() > 4);
    for (const MonitorEvent &event : made)
        publisher.publishEvent(event);

    QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kEvent).size(), made.size(), 5000);
    QCOMPARE(m_observer->payloadsOn(kEvent), eventPayloads(made));
    for (const MqttObserver::Message &message : m_observer->messagesOn(kEvent))
        QVERIFY(!message.retained);
}

void tst_MqttPublisher::endOfTheProgram_data()
{
    QTest::addColumn<int>("signal");
    // The broker sends the will for a program that could not say goodbye.
    QTest::newRow("killed") << int(SIGKILL);
    QTest::newRow("asked to end") << int(SIGTERM);
}

void tst_MqttPublisher::endOfTheProgram()
{
    QFETCH(int, signal);
    QVERIFY(startBroker());
    QVERIFY(startObserver());
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(ZENTROVA_PUBLISHER_PROBE), {m_broker->url(), kBase});
    QVERIFY(probe.waitForReadyRead(5000));
    QCOMPARE(probe.readLine(), QByteArray("connected\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kAvailability), QList<QByteArray>{kOnline},
                              5000);

    ::kill(pid_t(probe.processId()), signal);
    QVERIFY(probe.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kAvailability),
                              (QList<QByteArray>{kOnline, kOffline}), 5000);
    // What a dashboard started later learns: the station is offline.
    MqttObserver late;
    QVERIFY(late.start(m_broker->port(), kAvailability));
    QTRY_COMPARE_WITH_TIMEOUT(late.payloadsOn(kAvailability), QList<QByteArray>{kOffline}, 5000);
    QVERIFY(late.messagesOn(kAvailability).front().retained);
}

void tst_MqttPublisher::offlineAtStop()
{
    QVERIFY(startBroker());
    QVERIFY(startObserver());
    MqttPublisher publisher(settingsFor(*m_broker));
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);

    // The last event and the last status, made just before the end, still go out first.
    MonitorEvent ended;
    ended.when = QDateTime::currentDateTime();
    ended.kind = MonitorEvent::Kind::Ended;
    ended.port = 1;
    const StationStatus last = statusWith(false, false);
    publisher.publishStatus(last);
    publisher.publishEvent(ended);
    publisher.stop();

    QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kAvailability),
                              (QList<QByteArray>{kOnline, kOffline}), 5000);
    QCOMPARE(m_observer->payloadsOn(kEvent), QList<QByteArray>{EventJson(ended)});
    QCOMPARE(statusesOf(m_observer->payloadsOn(kStatus)), QList<StationStatus>{last});
    // Said once: the broker sends no will for a client that said goodbye.
    QCOMPARE(m_observer->payloadsOn(kAvailability).count(kOffline), 1);
}

void tst_MqttPublisher::queueAcrossBrokerRestart()
{
    TestBroker::Options options;
    options.persistence = true;
    QVERIFY(startBroker(options));
    // A dashboard whose session the broker keeps: what is published while it is away
    // waits for it, so it misses nothing whenever it comes back.
    QVERIFY(startObserver(QStringLiteral("dashboard")));
    MqttPublisher publisher(settingsFor(*m_broker));
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    QSignalSpy problem(&publisher, &MqttPublisher::problem);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    publisher.publishStatus(statusWith(true, false));
    QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kStatus).size(), 1, 5000);

    m_broker->stop();
    QTRY_COMPARE_WITH_TIMEOUT(problem.count(), 1, 5000);
    QVERIFY2(problem.at(0).at(0).toString().contains(m_broker->url()),
             qPrintable(problem.at(0).at(0).toString()));
    MonitorEvents made;
    EventDetector detector;
    QDateTime now = QDateTime::currentDateTime();
    made << detector.started(at(now), 1);
    made << detector.report(at(now.addMSecs(100)), 1, decoded("M122222200\n"), std::nullopt);
    made << detector.report(at(now.addMSecs(200)), 1, decoded("M344444400\n"), std::nullopt);
    made << detector.report(at(now.addMSecs(5300)), 1, decoded("M122222200\n"), std::nullopt);
    for (const MonitorEvent &event : made)
        publisher.publishEvent(event);
    const StationStatus after = statusWith(true, false, std::nullopt);
    StationStatus changed = after;
    changed.outputs[2] = StationStatus::Output::Closed;
    publisher.publishStatus(changed);

    QVERIFY2(m_broker->restart(), qPrintable(m_broker->error()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kEvent).size(), made.size(), 10000);
    QCOMPARE(m_observer->payloadsOn(kEvent), eventPayloads(made));
    // The status after the events: the observer got it once more after them.
    QTRY_VERIFY_WITH_TIMEOUT(statusesOf(m_observer->payloadsOn(kStatus)).contains(changed), 5000);
    const QList<MqttObserver::Message> seen = m_observer->messages();
    qsizetype lastEvent = -1;
    qsizetype statusAfter = -1;
    for (qsizetype i = 0; i < seen.size(); ++i) {
        if (seen[i].topic == kEvent)
            lastEvent = i;
        if (seen[i].topic == kStatus && ParseStatusJson(seen[i].payload) &&
            ParseStatusJson(seen[i].payload)->status == changed)
            statusAfter = i;
    }
    QVERIFY(statusAfter > lastEvent);
    QCOMPARE(problem.count(), 1); // one line for the outage, however many tries it took
}

void tst_MqttPublisher::queueKeepsTheNewest()
{
    TestBroker::Options options;
    options.persistence = true;
    QVERIFY(startBroker(options));
    QVERIFY(startObserver(QStringLiteral("dashboard")));
    constexpr int kBound = 20;
    MqttPublisher publisher(settingsFor(*m_broker), nullptr, kBound);
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    m_broker->stop();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 5000);

    MonitorEvents made;
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < kBound + 7; ++i) {
        MonitorEvent event;
        event.when = start.addMSecs(i * 100);
        event.kind = MonitorEvent::Kind::BadReport;
        event.count = i + 1;
        event.badCharacters = QByteArrayLiteral("$");
        made << event;
        publisher.publishEvent(event);
    }
    QVERIFY(m_broker->restart());
    QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kEvent).size(), kBound, 10000);
    QCOMPARE(m_observer->payloadsOn(kEvent), eventPayloads(made.mid(7)));
}

void tst_MqttPublisher::login_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("right password") << TestBroker::kUser << TestBroker::kPassword << QString();
    QTest::newRow("wrong password") << TestBroker::kUser << QByteArray("guess")
                                    << QStringLiteral("refused the login of user station");
    QTest::newRow("unknown user") << QStringLiteral("intruder") << TestBroker::kPassword
                                  << QStringLiteral("refused the login of user intruder");
    QTest::newRow("no login at all")
        << QString() << QByteArray() << QStringLiteral("wants a user name and password");
}

void tst_MqttPublisher::login()
{
    QFETCH(QString, username);
    QFETCH(QByteArray, password);
    QFETCH(QString, refusal);
    TestBroker::Options options;
    options.users = true;
    QVERIFY(startBroker(options));
    MqttSettings settings = settingsFor(*m_broker);
    settings.username = username;
    if (!password.isEmpty()) {
        settings.passwordFile = m_broker->writePasswordFile(password);
        QVERIFY(!settings.passwordFile.isEmpty());
    }
    MqttPublisher publisher(settings);
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    QSignalSpy problem(&publisher, &MqttPublisher::problem);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    QCOMPARE(connected.at(0).at(0).toBool(), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(problem.count(), 1);
        const QString line = problem.at(0).at(0).toString();
        QVERIFY2(line.contains(refusal) && line.contains(m_broker->url()), qPrintable(line));
    }
}

void tst_MqttPublisher::tls_data()
{
    QTest::addColumn<QString>("certificateName");
    QTest::addColumn<bool>("rightCa");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the test's CA") << QStringLiteral("IP:127.0.0.1") << true << true;
    QTest::newRow("another CA") << QStringLiteral("IP:127.0.0.1") << false << false;
    QTest::newRow("certificate for another host")
        << QStringLiteral("DNS:broker.example.org") << true << false;
}

void tst_MqttPublisher::tls()
{
    QFETCH(QString, certificateName);
    QFETCH(bool, rightCa);
    QFETCH(bool, accepted);
    TestBroker::Options options;
    options.tls = true;
    options.certificateName = certificateName;
    QVERIFY(startBroker(options));
    MqttSettings settings = settingsFor(*m_broker);
    QVERIFY(settings.broker.tls);
    settings.caFile = rightCa ? m_broker->caFile() : m_broker->otherCaFile();
    MqttPublisher publisher(settings);
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    QSignalSpy problem(&publisher, &MqttPublisher::problem);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    QCOMPARE(connected.at(0).at(0).toBool(), accepted);
    if (accepted) {
        QVERIFY(startObserver(QString(), MqttObserver::Login{{}, {}, m_broker->caFile()}));
        publisher.publishStatus(statusWith(true, false));
        QTRY_COMPARE_WITH_TIMEOUT(m_observer->payloadsOn(kStatus).size(), 1, 5000);
    } else {
        const QString line = problem.at(0).at(0).toString();
        QVERIFY2(line.contains(QLatin1String("certificate")), qPrintable(line));
    }
}

void tst_MqttPublisher::nothingListening()
{
    QVERIFY(startBroker());
    m_broker->stop();
    MqttPublisher publisher(settingsFor(*m_broker));
    QSignalSpy problem(&publisher, &MqttPublisher::problem);
    QTRY_COMPARE_WITH_TIMEOUT(problem.count(), 1, 5000);
    const QString line = problem.at(0).at(0).toString();
    QVERIFY2(line.contains(m_broker->url()) && line.contains(QLatin1String("refused")),
             qPrintable(line));
    // Publishing goes on being asked for; the calls return at once all the same.
    publisher.publishStatus(statusWith(true, true, 3.0));
}

void tst_MqttPublisher::slowToLetIn_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void tst_MqttPublisher::slowToLetIn()
{
    QFETCH(bool, tls);
    TestBroker::Options options;
    options.tls = tls;
    QVERIFY(startBroker(options));
    QVERIFY(startObserver(QString(), MqttObserver::Login{{}, {}, tls ? m_broker->caFile() : ""}));
    LoopbackDoor door(m_broker->port(), LoopbackDoor::Start::Shut);
    QVERIFY(door.port() != 0);
    MqttSettings settings = settingsFor(*m_broker);
    settings.broker.port = door.port();
    settings.caFile = m_broker->caFile();
    MqttPublisher publisher(settings);
    QSignalSpy connected(&publisher, &MqttPublisher::connectionChanged);
    // While the connection is on its way, calls return at once and what they leave waits.
    const StationStatus status = statusWith(true, true, 2.0);
    publisher.publishStatus(status);
    QTest::qWait(300);
    door.open();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
    QCOMPARE(connected.at(0).at(0).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(statusesOf(m_observer->payloadsOn(kStatus)),
                              QList<StationStatus>{status}, 5000);
}

QTEST_GUILESS_MAIN(tst_MqttPublisher)
#include "tst_mqttpublisher.moc"
