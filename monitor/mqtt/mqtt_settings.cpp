// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt_settings.h"

#include "safe_file.h"

#include <QDir>
#include <QStringList>
#include <QUrl>

namespace {

// Turns broker addresses, the section's keys and a password file into checked values, or into a
// reason worded for the user. ParseBrokerUrl and ParseRemoteUrl share brokerOf for scheme, host
// and port and differ over the path: the first refuses one, the second takes it as the topic.
// ChooseMqttSettings brings the keys to one spelling, then fills in and checks one setting after
// another, ending at the first fault; MqttLoginSettings runs it again on the login keys alone. No
// state is kept between calls, but relative file names are resolved against the process's current
// folder.
constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
// A password file is one line; anything much larger is not one.
constexpr qint64 kMostPasswordBytes = 4096;
// Room for the longest subtopic under the base topic within MQTT's topic limit.
constexpr qsizetype kMostTopicBytes = 65535 - 64;

// Values are stored and looked up under exactly this spelling, so a key must be listed here before
// ChooseMqttSettings can see it.
const QStringList kKeys{QStringLiteral("Broker"),       QStringLiteral("Topic"),
                        QStringLiteral("ClientId"),     QStringLiteral("Username"),
                        QStringLiteral("PasswordFile"), QStringLiteral("CAFile"),
                        QStringLiteral("HomeAssistant")};

// The broker part of a URL: scheme, host and port, nothing that carries a secret.
std::optional<MqttBroker> brokerOf(const QUrl &url, const QString &text, QString &error)
{
    // "mqtt:host" is a valid URL with a scheme, its host read as a path, so the text itself is
    // searched for "://".
    if (!url.isValid() || url.scheme().isEmpty() || !text.contains(QLatin1String("://"))) {
        error = QStringLiteral("\"%1\" is no broker address: write mqtt://host[:port] or "
                               "mqtts://host[:port]")
                    .arg(text);
        return std::nullopt;
    }
    MqttBroker broker;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mqtts")) {
        broker.tls = true;
    } else if (scheme != QLatin1String("mqtt")) {
        error = QStringLiteral("\"%1\": the broker address starts with mqtt:// or mqtts://, "
                               "not %2://")
                    .arg(text, url.scheme());
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty() || text.section(QLatin1String("://"), 1).contains(u'@')) {
        error = QStringLiteral("\"%1\": a broker address carries no user name or password; "
                               "give them as Username and PasswordFile in Dulcavel.ini")
                    .arg(url.adjusted(QUrl::RemoveUserInfo).toString());
        return std::nullopt;
    }
    if (url.host().isEmpty()) {
        error = QStringLiteral("\"%1\": the broker address names no host").arg(text);
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("\"%1\": a broker address has no ? or # part").arg(text);
        return std::nullopt;
    }
    broker.host = url.host();
    // QUrl gives -1 when the address names no port, so a 0 here was really written.
    const int port = url.port();
    if (port == 0) {
        error = QStringLiteral("\"%1\": port 0 is no broker's port").arg(text);
        return std::nullopt;
    }
    broker.port = port > 0 ? port : broker.tls ? kTlsPort : kPlainPort;
    return broker;
}

// Strict mode refuses malformed text, which QUrl's default mode would try to mend; blanks around
// the address are cut off first so that they do not count against it.
QUrl strictUrl(const QString &text)
{
    return QUrl(text.trimmed(), QUrl::StrictMode);
}

// A missing key arrives as empty text and means false; "yes" or "1" gives no value, which the
// caller must treat as a fault.
std::optional<bool> trueOrFalse(const QString &text)
{
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false") || value.isEmpty())
        return false;
    return std::nullopt;
}

} // namespace

QString MqttBroker::url() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

std::optional<MqttBroker> ParseBrokerUrl(const QString &text, QString &error)
{
    const QUrl url = strictUrl(text);
    std::optional<MqttBroker> broker = brokerOf(url, text.trimmed(), error);
    if (!broker)
        return std::nullopt;
    // brokerOf does not look at the path; a lone trailing slash is let through as no path.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        error = QStringLiteral("\"%1\": a broker address has no path; the topic is Topic in "
                               "Dulcavel.ini")
                    .arg(text.trimmed());
        return std::nullopt;
    }
    return broker;
}

std::optional<RemoteAddress> ParseRemoteUrl(const QString &text, QString &error)
{
    const QUrl url = strictUrl(text);
    std::optional<MqttBroker> broker = brokerOf(url, text.trimmed(), error);
    if (!broker)
        return std::nullopt;
    // Taken as written: a "%2B" in the path is a "+" all the same.
    const QString topic = url.path(QUrl::FullyDecoded).mid(1);
    if (topic.isEmpty()) {
        error = QStringLiteral("\"%1\": the address names no station; write "
                               "mqtt://host[:port]/TOPIC")
                    .arg(text.trimmed());
        return std::nullopt;
    }
    if (const QString fault = TopicFault(topic); !fault.isEmpty()) {
        error = QStringLiteral("\"%1\": %2").arg(text.trimmed(), fault);
        return std::nullopt;
    }
    return RemoteAddress{*broker, topic};
}

QString TopicFault(const QString &topic)
{
    if (topic.isEmpty())
        return QStringLiteral("the topic is empty");
    if (topic.contains(u'+') || topic.contains(u'#'))
        return QStringLiteral("the topic \"%1\" holds a wildcard (+ or #)").arg(topic);
    if (topic.startsWith(u'/') || topic.endsWith(u'/') || topic.contains(QLatin1String("//")))
        return QStringLiteral("the topic \"%1\" has an empty level").arg(topic);
    if (topic.startsWith(u'$'))
        return QStringLiteral("the topic \"%1\" starts with $, which the broker keeps for "
                              "itself")
            .arg(topic);
    if (topic.contains(QChar(0)))
        return QStringLiteral("the topic holds a NUL character");
    // MQTT limits the encoded length, so UTF-8 bytes are counted, not characters: an "é" takes
    // two. The largest base topic is 65535 - 64 = 65471 bytes.
    if (topic.toUtf8().size() > kMostTopicBytes)
        return QStringLiteral("the topic is too long");
    return QString();
}

QString DefaultTopic(const QString &hostName, int port)
{
    return QStringLiteral("zentrova/%1/COM%2").arg(hostName).arg(port);
}

QString DefaultClientId(const QString &hostName, int port)
{
    return QStringLiteral("zentrova-%1-COM%2").arg(hostName).arg(port);
}

MqttChoice ChooseMqttSettings(const QHash<QString, QString> &section, const QString &mqttOverride,
                              const QString &hostName, int port)
{
    QHash<QString, QString> values;
    // Keys come to the spelling of kKeys, so " topic " and "TOPIC" both fill Topic. When a section
    // holds two such variants, the one visited last wins, and QHash promises no order.
    for (auto it = section.begin(); it != section.end(); ++it) {
        for (const QString &key : kKeys)
            if (it.key().trimmed().compare(key, Qt::CaseInsensitive) == 0)
                values.insert(key, it.value().trimmed());
    }
    MqttChoice choice;
    const QString brokerText =
        mqttOverride.isEmpty() ? values.value(QStringLiteral("Broker")) : mqttOverride;
    // No broker means no publication was asked for: both settings and error stay empty. An
    // override of blanks ends here too, without falling back to the section's Broker.
    if (brokerText.trimmed().isEmpty())
        return choice;

    const QString refused = QStringLiteral("no MQTT publication: ");
    MqttSettings settings;
    QString error;
    const std::optional<MqttBroker> broker = ParseBrokerUrl(brokerText, error);
    if (!broker) {
        choice.error = refused + error;
        return choice;
    }
    settings.broker = *broker;
    settings.topic = values.value(QStringLiteral("Topic"));
    if (settings.topic.isEmpty())
        settings.topic = DefaultTopic(hostName, port);
    if (const QString fault = TopicFault(settings.topic); !fault.isEmpty()) {
        choice.error = refused + QStringLiteral("Topic: ") + fault;
        return choice;
    }
    settings.clientId = values.value(QStringLiteral("ClientId"));
    if (settings.clientId.isEmpty())
        settings.clientId = DefaultClientId(hostName, port);
    settings.username = values.value(QStringLiteral("Username"));
    settings.passwordFile = values.value(QStringLiteral("PasswordFile"));
    // The empty name is left alone because it stands for no password; absoluteFilePath would turn
    // it into the folder itself. An absolute name passes unchanged.
    if (!settings.passwordFile.isEmpty())
        settings.passwordFile = QDir::current().absoluteFilePath(settings.passwordFile);
    if (!settings.passwordFile.isEmpty() && settings.username.isEmpty()) {
        choice.error = refused + QStringLiteral("PasswordFile is set but Username is not");
        return choice;
    }
    // Without TLS caFile stays empty, even when the section sets CAFile.
    if (settings.broker.tls) {
        settings.caFile = values.value(QStringLiteral("CAFile"));
        settings.caFile = settings.caFile.isEmpty()
                              ? kDefaultCaFolder
                              : QDir::current().absoluteFilePath(settings.caFile);
    }
    // A value that is neither true nor false turns the whole publication off, not just the
    // discovery.
    const std::optional<bool> homeAssistant =
        trueOrFalse(values.value(QStringLiteral("HomeAssistant")));
    if (!homeAssistant) {
        choice.error = refused + QStringLiteral("HomeAssistant is \"%1\", not true or false")
                                     .arg(values.value(QStringLiteral("HomeAssistant")));
        return choice;
    }
    settings.homeAssistant = *homeAssistant;
    // Settings are handed over only after the last check, so a choice never holds both settings
    // and an error.
    choice.settings = settings;
    return choice;
}

MqttSettings MqttLoginSettings(const QHash<QString, QString> &section, QString *error)
{
    // The station's own publication is not the window's: a fault in its keys (a Topic with
    // a wildcard, HomeAssistant=yes) must not take the login away.
    const QStringList loginKeys{QStringLiteral("Username"), QStringLiteral("PasswordFile"),
                                QStringLiteral("CAFile")};
    QHash<QString, QString> loginSection;
    for (auto it = section.begin(); it != section.end(); ++it)
        for (const QString &key : loginKeys)
            if (it.key().trimmed().compare(key, Qt::CaseInsensitive) == 0)
                loginSection.insert(it.key(), it.value());
    // The address, host name and port are made up to get through the checks and are thrown away
    // below. The scheme has to be mqtts, since caFile is filled in only for TLS.
    const MqttChoice choice = ChooseMqttSettings(loginSection, QStringLiteral("mqtts://login"),
                                                 QStringLiteral("login"), 1);
    MqttSettings login;
    // With only the login keys passed on, a PasswordFile without a Username is the one refusal
    // left. The search for the first ": " cuts off the "no MQTT publication: " prefix, which would
    // be wrong for a window that only watches.
    if (!choice.settings) {
        // A password file without a user: the broker is met without a login.
        if (error)
            *error = QStringLiteral("the remote station is watched without a login: ") +
                     choice.error.mid(choice.error.indexOf(QLatin1String(": ")) + 2);
        login.caFile = kDefaultCaFolder;
        return login;
    }
    // Broker, topic and clientId stay at their defaults; the caller has to supply them.
    login.username = choice.settings->username;
    login.passwordFile = choice.settings->passwordFile;
    login.caFile = choice.settings->caFile;
    return login;
}

std::optional<QByteArray> ReadPasswordFile(const QString &path, QString &error)
{
    QByteArray data;
    if (const FileFault fault = ReadPrivateFile(path, kMostPasswordBytes, data)) {
        error = QStringLiteral("the password file %1 is not used: %2")
                    .arg(QDir::toNativeSeparators(path), fault.describe());
        return std::nullopt;
    }
    // A file without a line end is taken whole; an empty file gives an empty password, not a
    // failure.
    qsizetype end = data.indexOf('\n');
    QByteArray password = end < 0 ? data : data.left(end);
    // "secret\r\n" gives "secret"; blanks are kept, as they may belong to the password.
    if (password.endsWith('\r'))
        password.chop(1);
    return password;
}
