// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a station puts under its base topic B, as bytes, both ways.
//
//   B/availability  "online" or "offline"
//   B/status        one JSON object, its keys in this order:
//     time           local time of the change to the millisecond with its offset,
//                    "2026-12-21T03:27:21.123+01:00"
//     port           the COM port's number
//     link           "ok", "fail" or "lent" (the setup tool has the port)
//     armed          true or false
//     transmitting   true or false
//     outputs        six of "open", "closed", "off", "fault", "unknown" (the lamp is gray),
//                    OUT-1 first
//     tx_seconds     the time in TX on show, to the tenth of a second; null outside TX
//     timeout_alarm  true or false
//     firmware       the box's firmware version; null, as the poll never learns it
//   B/event         one JSON object per event-log line, the log's columns as keys (time,
//                   event, port, output, seconds, count, detail; monitor_event.h), those
//                   that are empty for the event left out; port, output, count and seconds
//                   are numbers, the others strings.
// Reading back is strict: a status lacking a key or holding a value of the wrong kind is no
// status; keys added later are passed over.

#include "monitor_event.h"
#include "station_status.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

inline const QString kAvailabilityTopic = QStringLiteral("availability");
inline const QString kStatusTopic = QStringLiteral("status");
inline const QString kEventTopic = QStringLiteral("event");
inline const QByteArray kOnline = QByteArrayLiteral("online");
inline const QByteArray kOffline = QByteArrayLiteral("offline");

// "B/status" of base topic "B".
QString Subtopic(const QString &base, const QString &leaf);

QByteArray StatusJson(const StationStatus &status, const QDateTime &when);
// The status and its time; empty when `json` is not one.
struct TimedStatus
{
    StationStatus status;
    QDateTime when;
};
std::optional<TimedStatus> ParseStatusJson(const QByteArray &json);

QByteArray EventJson(const MonitorEvent &event);
std::optional<MonitorEvent> ParseEventJson(const QByteArray &json);
