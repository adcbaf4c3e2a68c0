// SPDX-License-Identifier: GPL-3.0-or-later
// A remote station fed by a real publisher through a real mosquitto: the live status, the
// events and the availability come back as the values that were published; a payload of
// someone else's is passed over, and a broker that is not there is said.

#include "mqtt_broker.h"
#include "mqtt_payloads.h"
#include "mqtt_publisher.h"
#include "remote_station.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kBase = QStringLiteral("zentrova/shack/COM1");

StationStatus transmitting(double seconds)
{
    StationStatus status;
    status.link = StationStatus::Link::Ok;
    status.armed = true;
    status.transmitting = true;
    status.txSeconds = seconds;
    status.outputs = {StationStatus::Output::Closed, StationStatus::Output::Closed,
                      StationStatus::Output::Fault,  StationStatus::Output::Off,
                      StationStatus::Output::Closed, StationStatus::Output::Unknown};
    return status;
}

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

private:
    RemoteAddress address() const;
    MqttSettings publisherSettings() const;

    std::unique_ptr<TestBroker> m_broker;
};

void tst_RemoteStation::init()
{
    m_broker = std::make_unique<TestBroker>();
    QVERIFY2(m_broker->start(), qPrintable(m_broker->error()));
}

void tst_RemoteStation::cleanup()
{
    m_broker.reset();
}

RemoteAddress tst_RemoteStation::address() const
{
    QString error;
    const std::optional<RemoteAddress> address =
        ParseRemoteUrl(m_broker->url() + u'/' + kBase, error);
    return address.value_or(RemoteAddress{});
}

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
    QCOMPARE(connected.count(), 1);

    publisher->publishStatus(transmitting(2.0));
    MonitorEvent fault;
    fault.when = QDateTime::currentDateTime();
    fault.kind = MonitorEvent::Kind::FaultRaised;
    fault.output = 3;
    publisher->publishEvent(fault);
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 2, 5000);
    QCOMPARE(statuses.at(1).at(0).value<StationStatus>(), transmitting(2.0));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 5000);
    QCOMPARE(events.at(0).at(0).value<MonitorEvent>(), fault);

    publisher.reset();
    QTRY_COMPARE_WITH_TIMEOUT(availability.count(), 2, 5000);
    QCOMPARE(availability.at(1).at(0).toBool(), false);
}

void tst_RemoteStation::passesOverStrangePayloads()
{
    MqttObserver stranger;
    QVERIFY(stranger.start(m_broker->port(), QStringLiteral("nothing/here")));
    QTRY_VERIFY_WITH_TIMEOUT(stranger.subscribed(), 5000);
    RemoteStation remote(address(), MqttSettings());
    QSignalSpy statuses(&remote, &RemoteStation::statusChanged);
    QSignalSpy events(&remote, &RemoteStation::eventReceived);
    QSignalSpy availability(&remote, &RemoteStation::availabilityChanged);
    QSignalSpy connected(&remote, &RemoteStation::connectionChanged);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);

    const QString status = Subtopic(kBase, kStatusTopic);
    QByteArray cut = StatusJson(transmitting(3.0), QDateTime::currentDateTime());
    cut.chop(1);
    QVERIFY(stranger.publish(status, cut, false));
    QVERIFY(stranger.publish(status, QByteArrayLiteral("{\"armed\":true}"), false));
    QVERIFY(stranger.publish(Subtopic(kBase, kEventTopic), QByteArrayLiteral("TX!"), false));
    QVERIFY(stranger.publish(Subtopic(kBase, kAvailabilityTopic), QByteArrayLiteral("1"), false));
    // Messages of one client arrive in order: once this one is through, the others were
    // passed over.
    QVERIFY(stranger.publish(status, StatusJson(transmitting(4.0), QDateTime::currentDateTime()),
                             false));
    QTRY_COMPARE_WITH_TIMEOUT(statuses.count(), 1, 5000);
    QCOMPARE(statuses.at(0).at(0).value<StationStatus>(), transmitting(4.0));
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
    QCOMPARE(problem.count(), 1);
    QVERIFY2(problem.at(0).at(0).toString().contains(m_broker->url()),
             qPrintable(problem.at(0).at(0).toString()));
    QVERIFY(m_broker->restart());
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 3, 10000);
    QCOMPARE(connected.at(2).at(0).toBool(), true);
    QCOMPARE(problem.count(), 1);
}

QTEST_GUILESS_MAIN(tst_RemoteStation)
#include "tst_remotestation.moc"
