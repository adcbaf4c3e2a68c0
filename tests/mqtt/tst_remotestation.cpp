// SPDX-License-Identifier: GPL-3.0-or-later
// A remote station fed by a real publisher through a real mosquitto: the live status, the
// events and the availability come back as the values that were published; a payload of
// someone else's is passed over, and a broker that is not there is said. Over TLS with a
// login, what the broker kept reaches the window's line; a CA or a login the broker does
// not take mirrors nothing and is said in one line.

#include "mqtt_broker.h"
#include "mqtt_payloads.h"
#include "mqtt_publisher.h"
#include "poll_cycle.h"
#include "remote_station.h"
#include "remote_watch.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Runs a RemoteStation, or a RemoteWatch around one, against a broker process that each test row
// gets anew, so nothing retained by one row can reach the next. init() starts a plain broker; the
// TLS tests replace it through startSecuredBrokerHolding(). address(), loginFrom() and
// publisherSettings() read the broker in m_broker at the time of the call, so they come after the
// last start. Results arrive as signals while the waiting macros run the event loop, which is why
// the spies are attached before the first wait.
const QString kBase = QStringLiteral("zentrova/shack/COM1");

// Two results differ only in txSeconds. Each test publishes its own number, so a comparison can
// tell the retained status from a later one, as 1.0 from 2.0 in mirrorsThePublisher().
StationStatus transmitting(double seconds)
{
    StationStatus status;
    status.link = StationStatus::Link::Ok;
    status.armed = true;
    status.transmitting = true;
    status.txSeconds = seconds;
    // Neighbours from the second output on differ, so a reader that shifts the list by one place
    // gives another status.
    status.outputs = {StationStatus::Output::Closed, StationStatus::Output::Closed,
                      StationStatus::Output::Fault,  StationStatus::Output::Off,
                      StationStatus::Output::Closed, StationStatus::Output::Unknown};
    return status;
}

// The [MQTT] keys of the station folder's Dulcavel.ini; in them CA stands for the broker's CA
// file, OTHERCA for the CA that signed nothing, PASSWORD for a file with the right password.
using Section = QHash<QString, QString>;

} // namespace

class tst_RemoteStation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mirrorsThePublisher();
    void passesOverStrangePayloads();
    void saysWhenTheBrokerIsAway();
    void overTlsWithItsLogin_data();
    void overTlsWithItsLogin();
    void refused_data();
    void refused();

private:
    // Puts a new broker in m_broker and drops the one before it; a port, URL or CA path read
    // earlier belongs to the old one.
    bool startBroker(const TestBroker::Options &options = {});
    // A TLS broker that lets in only its user, holding the station's status and "online"
    // retained, sent by a client that has gone again.
    bool startSecuredBrokerHolding(const StationStatus &status);
    MqttSettings loginFrom(Section section) const;
    RemoteAddress address() const;
    MqttSettings publisherSettings() const;

    std::unique_ptr<TestBroker> m_broker;
};

void tst_RemoteStation::init()
{
    // When this fails, Qt Test skips the test function, so the tests may use m_broker without a
    // check.
    QVERIFY(startBroker());
}

bool tst_RemoteStation::startBroker(const TestBroker::Options &options)
{
    m_broker = std::make_unique<TestBroker>();
    if (!m_broker->start(options)) {
        qWarning("%s", qPrintable(m_broker->error()));
        return false;
    }
    return true;
}

// Reports failure as a bool because QVERIFY can only return from a void function; the callers wrap
// the call in QVERIFY themselves.
bool tst_RemoteStation::startSecuredBrokerHolding(const StationStatus &status)
{
    TestBroker::Options options;
    options.tls = true;
    options.users = true;
    if (!startBroker(options))
        return false;
    MqttObserver station;
    // Subscribes to everything below kBase before it publishes, since its own messages coming back
    // are the proof that the broker has them.
    if (!station.start(m_broker->port(), kBase + QStringLiteral("/#"), QString(),
                       {TestBroker::kUser, TestBroker::kPassword, m_broker->caFile()}) ||
        !QTest::qWaitFor([&] { return station.subscribed(); }, 5000))
        return false;
    const QString statusTopic = Subtopic(kBase, kStatusTopic);
    const QString availabilityTopic = Subtopic(kBase, kAvailabilityTopic);
    // Back through the broker: it has them, and keeps them once the client is gone.
    return station.publish(statusTopic, StatusJson(status, QDateTime::currentDateTime()), true) &&
           station.publish(availabilityTopic, kOnline, true) &&
           QTest::qWaitFor(
               [&] {
                   // Each topic is published once, so one payload on both means that both messages
                   // made the round trip.
                   return station.payloadsOn(statusTopic).size() == 1 &&
                          station.payloadsOn(availabilityTopic).size() == 1;
               },
               5000);
}

// Takes the section by value because the markers are replaced in place. Only values are touched:
// the key "CAFile" keeps its name.
MqttSettings tst_RemoteStation::loginFrom(Section section) const
{
    const QString password = m_broker->writePasswordFile(TestBroker::kPassword);
    for (QString &value : section) {
        value.replace(QLatin1String("PASSWORD"), password);
        // Has to come before the plain CA: otherwise "OTHERCA" would turn into "OTHER" followed by
        // the path of the right CA file.
        value.replace(QLatin1String("OTHERCA"), m_broker->otherCaFile());
        // Replaces the marker inside a longer value too: "CA.gone" becomes the CA path with
        // ".gone" behind it, which refused_data() uses for a file that is not there.
        value.replace(QLatin1String("CA"), m_broker->caFile());
    }
    return MqttLoginSettings(section);
}

void tst_RemoteStation::cleanup()
{
    // The stations and watches are locals of the test functions, so they are gone before their
    // broker is.
    m_broker.reset();
}

RemoteAddress tst_RemoteStation::address() const
{
    QString error;
    const std::optional<RemoteAddress> address =
        ParseRemoteUrl(m_broker->url() + u'/' + kBase, error);
    // If the URL does not parse, the caller gets a default-made address and the reason in error is
    // dropped; the test then fails on its own checks.
    return address.value_or(RemoteAddress{});
}

// Takes the broker from address() and the topic from kBase, so publisher and remote station meet
// on the same broker under the same topic.
MqttSettings tst_RemoteStation::publisherSettings() const
{
    MqttSettings settings;
    settings.broker = address().broker;
    settings.topic = kBase;
    settings.clientId = QStringLiteral("zentrova-shack-COM1");
    return settings;
}

void tst_RemoteStation::mirrorsThePublisher()
{
    // Held by pointer so that the test can end the publisher midway and watch the station go
    // offline.
    auto publisher = std::make_unique<MqttPublisher>(publisherSettings());
    QSignalSpy published(publisher.get(), &MqttPublisher::connectionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(published.count(), 1, 5000);
    // The window starts after the station: the retained status and availability come first.
    publisher->publishStatus(transmitting(1.0));

    RemoteStation remote(address(), MqttSettings());
    QSignalSpy statuses(&remote, &RemoteStation::statusChanged);
    QSignalSpy events(&remote, &RemoteStation::eventReceived);
    QSignalSpy availability(&remote, &RemoteStation::availabilityChanged);
    QSignalSpy connected(&remote, &RemoteStation::connectionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 1, 5000);
    QCOMPARE(statuses.at(0).at(0).value<StationStatus>(), transmitting(1.0));
    QTRY_COMPARE_WITH_TIMEOUT(availability.count(), 1, 5000);
    QCOMPARE(availability.at(0).at(0).toBool(), true);
    // Needs no wait: a status has already come through, which takes a connection, and there must
    // have been just one change.
    QCOMPARE(connected.count(), 1);

    publisher->publishStatus(transmitting(2.0));
    MonitorEvent fault;
    fault.when = QDateTime::currentDateTime();
    fault.kind = MonitorEvent::Kind::FaultRaised;
    fault.output = 3;
    publisher->publishEvent(fault);
    // Status and event are each waited for on their own, so the test does not depend on which of
    // the two arrives first.
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 2, 5000);
    QCOMPARE(statuses.at(1).at(0).value<StationStatus>(), transmitting(2.0));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 5000);
    QCOMPARE(events.at(0).at(0).value<MonitorEvent>(), fault);

    // The broker keeps running, so the second availability change tells of the station and not of
    // a lost connection.
    publisher.reset();
    QTRY_COMPARE_WITH_TIMEOUT(availability.count(), 2, 5000);
    QCOMPARE(availability.at(1).at(0).toBool(), false);
}

void tst_RemoteStation::passesOverStrangePayloads()
{
    MqttObserver stranger;
    // This client only publishes. It subscribes to an unrelated topic because subscribed() is the
    // sign that its connection is ready.
    QVERIFY(stranger.start(m_broker->port(), QStringLiteral("nothing/here")));
    QTRY_VERIFY_WITH_TIMEOUT(stranger.subscribed(), 5000);
    RemoteStation remote(address(), MqttSettings());
    QSignalSpy statuses(&remote, &RemoteStation::statusChanged);
    QSignalSpy events(&remote, &RemoteStation::eventReceived);
    QSignalSpy availability(&remote, &RemoteStation::availabilityChanged);
    QSignalSpy connected(&remote, &RemoteStation::connectionChanged);
    // The messages below are not retained, so any sent before the remote station is connected
    // would never reach it.
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);

    const QString status = Subtopic(kBase, kStatusTopic);
    QByteArray cut = StatusJson(transmitting(3.0), QDateTime::currentDateTime());
    // Without its last byte the payload is no longer whole JSON; the next one is whole but has a
    // single field.
    cut.chop(1);
    QVERIFY(stranger.publish(status, cut, false));
    QVERIFY(stranger.publish(status, QByteArrayLiteral("{\"armed\":true}"), false));
    QVERIFY(stranger.publish(Subtopic(kBase, kEventTopic), QByteArrayLiteral("TX!"), false));
    // Differs from kOnline, and must not be taken as a yes or as a no: the availability count
    // below stays 0.
    QVERIFY(stranger.publish(Subtopic(kBase, kAvailabilityTopic), QByteArrayLiteral("1"), false));
    // Messages of one client arrive in order: once this one is through, the others were
    // passed over.
    QVERIFY(stranger.publish(status, StatusJson(transmitting(4.0), QDateTime::currentDateTime()),
                             false));
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 1, 5000);
    QCOMPARE(statuses.at(0).at(0).value<StationStatus>(), transmitting(4.0));
    // No wait is needed for the zeros, as the status that has just arrived was sent last.
    QCOMPARE(events.count(), 0);
    QCOMPARE(availability.count(), 0);
}

void tst_RemoteStation::saysWhenTheBrokerIsAway()
{
    RemoteStation remote(address(), MqttSettings());
    QSignalSpy connected(&remote, &RemoteStation::connectionChanged);
    QSignalSpy problem(&remote, &RemoteStation::problem);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    m_broker->stop();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 5000);
    QCOMPARE(connected.at(1).at(0).toBool(), false);
    // One outage gives one problem, and the count is checked again after the restart: coming back
    // is told by connectionChanged alone.
    QCOMPARE(problem.count(), 1);
    QVERIFY2(problem.at(0).at(0).toString().contains(m_broker->url()),
             qPrintable(problem.at(0).at(0).toString()));
    QVERIFY(m_broker->restart());
    // Waits longer than elsewhere because the station reconnects by itself, with pauses between
    // its attempts.
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 3, 10000);
    QCOMPARE(connected.at(2).at(0).toBool(), true);
    QCOMPARE(problem.count(), 1);
}

void tst_RemoteStation::overTlsWithItsLogin_data()
{
    QTest::addColumn<Section>("section");
    const Section login{
        {"Username", TestBroker::kUser}, {"PasswordFile", "PASSWORD"}, {"CAFile", "CA"}};
    QTest::newRow("the login alone") << login;
    // The station's own publication is not the window's: a fault in it takes nothing away.
    Section beside = login;
    beside.insert("Broker", "mqtt://elsewhere.example.org");
    // MQTT allows "#" in a subscription but not in the topic of a publication, so this section
    // could not serve a publisher. The watch must take only the login from it.
    beside.insert("Topic", "zentrova/#");
    QTest::newRow("beside a publication that cannot be") << beside;
}

void tst_RemoteStation::overTlsWithItsLogin()
{
    QFETCH(Section, section);
    const StationStatus status = transmitting(5.0);
    // Comes before address() and loginFrom(), which would otherwise describe the plain broker from
    // init().
    QVERIFY(startSecuredBrokerHolding(status));
    RemoteWatch watch(address(), loginFrom(section));
    QVERIFY(watch.address().broker.tls);
    QSignalSpy statuses(&watch.station(), &RemoteStation::statusChanged);
    QSignalSpy problem(&watch, &RemoteWatch::problem);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 1, 5000);
    QCOMPARE(statuses.at(0).at(0).value<StationStatus>(), status);

    RemoteLine &line = watch.line();
    QVERIFY(line.Open());
    // The line answers only once status and availability are both in. They are separate messages,
    // so the status seen above is not enough.
    QTRY_VERIFY_WITH_TIMEOUT(line.answers(), 5000);
    QCOMPARE(line.Send(kPollCommand), kPollCommand.size());
    QCOMPARE(line.Receive(), RemoteStatusReport(status, false));
    // The text shows the topic without its first level: "zentrova/shack/COM1" becomes
    // "shack/COM1".
    QCOMPARE(watch.linkText(true), QStringLiteral("shack/COM1   LINK:OK"));
    QCOMPARE(problem.count(), 0);
}

// Each reason is a fragment that the problem line must contain, so the rows check that the causes
// are told apart and not merely that the connection failed.
void tst_RemoteStation::refused_data()
{
    QTest::addColumn<Section>("section");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a CA that did not sign the broker's certificate")
        << Section{{"Username", TestBroker::kUser},
                   {"PasswordFile", "PASSWORD"},
                   {"CAFile", "OTHERCA"}}
        << "the broker's certificate was not accepted";
    QTest::newRow("no CA file there") << Section{{"Username", TestBroker::kUser},
                                                 {"PasswordFile", "PASSWORD"},
                                                 {"CAFile", "CA.gone"}}
                                      << "does not exist";
    QTest::newRow("unknown user") << Section{{"Username", "intruder"},
                                             {"PasswordFile", "PASSWORD"},
                                             {"CAFile", "CA"}}
                                  << "refused the login of user intruder";
    // The user is right but no password file is named; the expected text spells out the name that
    // TestBroker::kUser holds.
    QTest::newRow("no password") << Section{{"Username", TestBroker::kUser}, {"CAFile", "CA"}}
                                 << "refused the login of user station";
    QTest::newRow("no login at all")
        << Section{{"CAFile", "CA"}} << "wants a user name and password";
}

void tst_RemoteStation::refused()
{
    QFETCH(Section, section);
    QFETCH(QString, reason);
    // The broker holds a status and "online", so the zero counts below mean that they were
    // withheld, not that there was nothing to send.
    QVERIFY(startSecuredBrokerHolding(transmitting(6.0)));
    RemoteWatch watch(address(), loginFrom(section));
    QSignalSpy statuses(&watch.station(), &RemoteStation::statusChanged);
    QSignalSpy availability(&watch.station(), &RemoteStation::availabilityChanged);
    QSignalSpy connected(&watch.station(), &RemoteStation::connectionChanged);
    QSignalSpy problem(&watch, &RemoteWatch::problem);
    QTRY_COMPARE_WITH_TIMEOUT(problem.count(), 1, 5000);
    const QString line = problem.at(0).at(0).toString();
    QVERIFY2(line.startsWith(QStringLiteral("MQTT broker ") + m_broker->url() + u':') &&
                 line.contains(reason) && !line.contains(u'\n'),
             qPrintable(line));
    // Tried again after a second and after two more, it is still the same outage.
    QTest::qWait(3500);
    // The attempts fall at about 1 s and 1 + 2 = 3 s, so the wait of 3.5 s covers both, and
    // neither may add a second line.
    QCOMPARE(problem.count(), 1);
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(availability.count(), 0);
    // The number of changes is left open, even none; what counts is that not one of them says
    // connected.
    for (const QList<QVariant> &change : connected)
        QCOMPARE(change.at(0).toBool(), false);
    // Opening works without a station behind the line; the missing station shows only in the poll,
    // which brings back nothing.
    QVERIFY(watch.line().Open());
    QVERIFY(!watch.line().answers());
    watch.line().Send(kPollCommand);
    QCOMPARE(watch.line().Receive(), QByteArray());
    QCOMPARE(watch.linkText(false), QStringLiteral("shack/COM1   OFFLINE"));
}

QTEST_GUILESS_MAIN(tst_RemoteStation)
#include "tst_remotestation.moc"
