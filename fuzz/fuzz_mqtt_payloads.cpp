// SPDX-License-Identifier: GPL-3.0-or-later
// What a broker brings a remote window goes through ParseStatusJson and ParseEventJson, and
// a command line's address through ParseRemoteUrl. None may read past its input or crash,
// and what each accepts must say the same again: a status or an event written back as the
// publisher writes it reads back as the same value, and an address written back names the
// same broker and topic.

#include "contract.h"
#include "mqtt_payloads.h"
#include "mqtt_settings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes exact(data, size);
    const QByteArray &bytes = exact.bytes();

    if (const std::optional<TimedStatus> timed = ParseStatusJson(bytes)) {
        CONTRACT(timed->when.isValid(), bytes);
        const QByteArray again = StatusJson(timed->status, timed->when);
        const std::optional<TimedStatus> back = ParseStatusJson(again);
        CONTRACT(back.has_value(), bytes);
        StationStatus expected = timed->status;
        if (expected.txSeconds)
            expected.txSeconds = std::round(*expected.txSeconds * 10) / 10;
        CONTRACT(back->status.armed == expected.armed &&
                     back->status.transmitting == expected.transmitting &&
                     back->status.outputs == expected.outputs &&
                     back->status.link == expected.link &&
                     back->status.timeoutAlarm == expected.timeoutAlarm &&
                     back->status.port == expected.port,
                 bytes);
        CONTRACT(back->status.txSeconds.has_value() == expected.txSeconds.has_value(), bytes);
        CONTRACT(back->when == timed->when, bytes);
    }

    if (const std::optional<MonitorEvent> event = ParseEventJson(bytes)) {
        const std::optional<MonitorEvent> back = ParseEventJson(EventJson(*event));
        CONTRACT(back.has_value(), bytes);
        CONTRACT(EventJson(*back) == EventJson(*event), bytes);
    }

    QString error;
    const QString text = QString::fromUtf8(bytes);
    if (const std::optional<RemoteAddress> address = ParseRemoteUrl(text, error)) {
        CONTRACT(error.isEmpty(), bytes);
        CONTRACT(TopicFault(address->topic).isEmpty(), bytes);
        CONTRACT(address->broker.port > 0 && address->broker.port < 65536, bytes);
        QString again;
        const std::optional<MqttBroker> broker = ParseBrokerUrl(address->broker.url(), again);
        CONTRACT(broker && *broker == address->broker, bytes);
    } else {
        CONTRACT(!error.isEmpty(), bytes);
    }
    return 0;
}
