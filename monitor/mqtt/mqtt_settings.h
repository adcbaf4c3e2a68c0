// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where and how the monitor publishes its station over MQTT, and where a remote window finds
// one: the [MQTT] section of Dulcavel.ini, the "--mqtt URL" of one run, and the address of
// "--remote URL".
//
// The section's keys (names taken in any case):
//   Broker        mqtt://host[:port] (1883), or mqtts://host[:port] (8883) for TLS; empty or
//                 missing: no publication
//   Topic         the base topic B; default zentrova/<host name>/COM<n>
//   ClientId      default zentrova-<host name>-COM<n>
//   Username      empty: none
//   PasswordFile  a file holding the password (its first line); the user's own, readable by
//                 no one else; a relative name is taken in the station folder
//   CAFile        TLS: the broker's CA, a file of certificates or a folder of them; default
//                 the system's store, /etc/ssl/certs. The broker's certificate is always
//                 verified, its name included.
//   HomeAssistant true or false (default): discovery configurations for Home Assistant
// A remote address is mqtt://host[:port]/B or mqtts://host[:port]/B, B the base topic.
// Addresses carry no user name or password: a command line is seen by every user.
// Pure but for ReadPasswordFile, which reads the file.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

inline const QString kDefaultCaFolder = QStringLiteral("/etc/ssl/certs");

struct MqttBroker
{
    bool tls = false;
    QString host; // empty: none
    int port = 0;

    // "mqtts://host:8883", an IPv6 address in brackets.
    QString url() const;

    friend bool operator==(const MqttBroker &, const MqttBroker &) = default;
};

// The broker of "mqtt://host[:port]"; empty with the reason in `error` for anything else.
std::optional<MqttBroker> ParseBrokerUrl(const QString &url, QString &error);

struct RemoteAddress
{
    MqttBroker broker;
    QString topic;

    friend bool operator==(const RemoteAddress &, const RemoteAddress &) = default;
};

// The station of "mqtt://host[:port]/B"; empty with the reason in `error` otherwise.
std::optional<RemoteAddress> ParseRemoteUrl(const QString &url, QString &error);

// Why `topic` cannot be a base topic (a wildcard, an empty level, a reserved "$" start,
// too long); empty when it can.
QString TopicFault(const QString &topic);

struct MqttSettings
{
    MqttBroker broker;
    QString topic;
    QString clientId;
    QString username;
    QString passwordFile; // as the section gives it; empty: no password
    QString caFile;       // TLS only: a file or a folder
    bool homeAssistant = false;

    friend bool operator==(const MqttSettings &, const MqttSettings &) = default;
};

// What the section and the command line make of the publication.
struct MqttChoice
{
    std::optional<MqttSettings> settings; // empty: no publication
    // Why the publication is off although one was asked for: one line for the user.
    QString error;
};

// section: the [MQTT] keys and values as the ini gives them; mqttOverride: the value of
// "--mqtt", empty when not given; hostName and port name the defaults.
MqttChoice ChooseMqttSettings(const QHash<QString, QString> &section, const QString &mqttOverride,
                              const QString &hostName, int port);

// The defaults that depend on the station.
QString DefaultTopic(const QString &hostName, int port);
QString DefaultClientId(const QString &hostName, int port);

// A window on a remote station takes only the login from the section: Username,
// PasswordFile and CAFile (default the system's store), as ChooseMqttSettings reads them.
// A login that cannot be used (a password file without a user) is none, with the reason in
// `error`.
MqttSettings MqttLoginSettings(const QHash<QString, QString> &section, QString *error = nullptr);

// The password: the file's first line, without its line end. Empty with the reason in
// `error` when the file is not the user's own regular file, others may read it, it is too
// large or it cannot be read.
std::optional<QByteArray> ReadPasswordFile(const QString &path, QString &error);
