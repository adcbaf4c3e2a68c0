// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The discovery configurations that let Home Assistant show a station without being told
// about it: one device, "Zentrova TR Sequencer (B)", with these entities, each read from
// B/status and available while B/availability says "online":
//   link           connectivity: on while the link is "ok" or the port "lent"
//   armed, tx      on while armed, while transmitting
//   timeout_alarm  problem: on while the TX timeout alarm is due
//   out1_fault .. out6_fault  problem: on while that output reports a feedback fault
//   tx_seconds     the time in TX, in seconds (0 outside TX)
// Each goes retained to homeassistant/<component>/<node>/<entity>/config, <node> made of B
// with every character but letters, digits, "_" and "-" turned into "_". The unique ids
// follow from B alone, so a restart or a new computer at the station keeps Home
// Assistant's entities and their history.

#include <QByteArray>
#include <QList>
#include <QString>

struct RetainedMessage
{
    QString topic;
    QByteArray payload;
};

QList<RetainedMessage> HomeAssistantConfigs(const QString &baseTopic);
