// SPDX-License-Identifier: GPL-3.0-or-later
#include "home_assistant.h"

#include "mqtt_payloads.h"
#include "sequencer_box.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Keeps ASCII letters, digits, "_" and "-" and turns every other character into "_", one for one:
// "shack/tr 1" becomes "shack_tr_1". The test against 0x80 is needed because isLetterOrNumber()
// also accepts letters such as "é". An empty base topic gives an empty node.
QString nodeId(const QString &baseTopic)
{
    QString node;
    for (const QChar c : baseTopic)
        node += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'_' || c == u'-' ? c : u'_';
    return node;
}

// One row of the table that HomeAssistantConfigs() turns into discovery messages. component is a
// segment of the topic and also decides which extra keys the configuration gets.
struct Entity
{
    QString component; // "binary_sensor" or "sensor"
    // Ends up in the discovery topic, in unique_id and in object_id, so another value here makes a
    // new entity for Home Assistant.
    QString object;
    QString name;
    QString deviceClass; // empty: none
    // Evaluated by Home Assistant against the payload of StatusJson(): the keys and words used
    // here must stay the same as those written there.
    QString valueTemplate;
};

// Builds the table afresh on each call. The binary templates give exactly ON or OFF, the two words
// announced as payload_on and payload_off.
QList<Entity> entities()
{
    const QString binary = QStringLiteral("binary_sensor");
    QList<Entity> list{
        {binary, QStringLiteral("link"), QStringLiteral("Link"), QStringLiteral("connectivity"),
         // Lent to the setup tool, the box is talked to all the same: a dashboard must
         // not see the link go down at every transfer.
         QStringLiteral("{{ 'ON' if value_json.link in ('ok', 'lent') else 'OFF' }}")},
        {binary, QStringLiteral("armed"), QStringLiteral("Armed"), QString(),
         QStringLiteral("{{ 'ON' if value_json.armed else 'OFF' }}")},
        {binary, QStringLiteral("tx"), QStringLiteral("TX"), QString(),
         QStringLiteral("{{ 'ON' if value_json.transmitting else 'OFF' }}")},
        {binary, QStringLiteral("timeout_alarm"), QStringLiteral("TX timeout alarm"),
         QStringLiteral("problem"),
         QStringLiteral("{{ 'ON' if value_json.timeout_alarm else 'OFF' }}")},
    };
    // Names count from 1, the JSON array from 0: i = 0 gives "out1_fault", which reads
    // value_json.outputs[0].
    for (int i = 0; i < kOutputCount; ++i)
        list << Entity{binary, QStringLiteral("out%1_fault").arg(i + 1),
                       QStringLiteral("OUT-%1 feedback fault").arg(i + 1),
                       QStringLiteral("problem"),
                       QStringLiteral("{{ 'ON' if value_json.outputs[%1] == 'fault' else "
                                      "'OFF' }}")
                           .arg(i)};
    // StatusJson() writes null outside TX; the template makes it 0, so that the sensor has a
    // number at all times.
    list << Entity{QStringLiteral("sensor"), QStringLiteral("tx_seconds"),
                   QStringLiteral("TX time"), QStringLiteral("duration"),
                   QStringLiteral("{{ value_json.tx_seconds if value_json.tx_seconds is not "
                                  "none else 0 }}")};
    return list;
}

} // namespace

// Makes one message per entity, all with the same state and availability topics; only the template
// picks the entity's own value out of the shared status.
QList<RetainedMessage> HomeAssistantConfigs(const QString &baseTopic)
{
    const QString node = nodeId(baseTopic);
    // The same object goes into every configuration: the equal identifier is what makes Home
    // Assistant group the entities under one device. The name shows the base topic as given, not
    // the node made from it.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("zentrova_") + node}},
        {QStringLiteral("name"), QStringLiteral("Zentrova TR Sequencer (%1)").arg(baseTopic)},
        {QStringLiteral("manufacturer"), QStringLiteral("Zentrova")},
        {QStringLiteral("model"), QStringLiteral("TR Sequencer")},
    };
    QList<RetainedMessage> configs;
    for (const Entity &entity : entities()) {
        QJsonObject config{
            {QStringLiteral("name"), entity.name},
            {QStringLiteral("unique_id"),
             QStringLiteral("zentrova_%1_%2").arg(node, entity.object)},
            {QStringLiteral("object_id"),
             QStringLiteral("zentrova_%1_%2").arg(node, entity.object)},
            {QStringLiteral("state_topic"), Subtopic(baseTopic, kStatusTopic)},
            {QStringLiteral("value_template"), entity.valueTemplate},
            {QStringLiteral("availability_topic"), Subtopic(baseTopic, kAvailabilityTopic)},
            {QStringLiteral("payload_available"), QString::fromLatin1(kOnline)},
            {QStringLiteral("payload_not_available"), QString::fromLatin1(kOffline)},
            {QStringLiteral("device"), device},
        };
        // The key is left out when there is no class, rather than sent as an empty string.
        if (!entity.deviceClass.isEmpty())
            config.insert(QStringLiteral("device_class"), entity.deviceClass);
        // A sensor carries a unit and a state class, and the unit is fixed to seconds: a second
        // sensor measuring something else would need its own. Everything else is taken for a
        // binary sensor.
        if (entity.component == QLatin1String("sensor")) {
            config.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("s"));
            config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        } else {
            config.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
            config.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        }
        // Entity "armed" of base topic "shack" goes to
        // homeassistant/binary_sensor/shack/armed/config.
        configs << RetainedMessage{QStringLiteral("homeassistant/%1/%2/%3/config")
                                       .arg(entity.component, node, entity.object),
                                   QJsonDocument(config).toJson(QJsonDocument::Compact)};
    }
    return configs;
}
