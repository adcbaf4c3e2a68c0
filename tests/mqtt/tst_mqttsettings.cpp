// SPDX-License-Identifier: GPL-3.0-or-later
// The [MQTT] section, the --mqtt and --remote addresses, and the password file, read as an
// ordinary user would read it.

#include "mqtt_settings.h"
#include "station_ini.h"
#include "station_settings.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Section = QHash<QString, QString>;

class tst_MqttSettings : public QObject
{
    Q_OBJECT

private slots:
    void brokerUrl_data();
    void brokerUrl();
    void remoteUrl_data();
    void remoteUrl();
    void topic_data();
    void topic();
    void section_data();
    void section();
    void sectionOutlivesTheNotificationsSwitch();
    void passwordFile_data();
    void passwordFile();
    void loginOfARemoteWindow_data();
    void loginOfARemoteWindow();
    void someoneElsesPasswordFile_data();
    void someoneElsesPasswordFile();
};

void tst_MqttSettings::brokerUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("parsed"); // MqttBroker::url(), or empty when refused
    QTest::addColumn<QString>("reason"); // a part of the refusal

    QTest::newRow("plain, default port") << "mqtt://broker.lan"
                                         << "mqtt://broker.lan:1883" << QString();
    QTest::newRow("TLS, default port") << "mqtts://broker.lan"
                                       << "mqtts://broker.lan:8883" << QString();
    QTest::newRow("port given") << "mqtt://127.0.0.1:11883"
                                << "mqtt://127.0.0.1:11883" << QString();
    QTest::newRow("scheme in capitals") << "MQTTS://Broker.LAN:8884"
                                        << "mqtts://broker.lan:8884" << QString();
    QTest::newRow("IPv6 address") << "mqtt://[::1]:1884"
                                  << "mqtt://[::1]:1884" << QString();
    QTest::newRow("a slash at the end") << "mqtt://broker.lan/"
                                        << "mqtt://broker.lan:1883" << QString();
    QTest::newRow("spaces around") << "  mqtt://broker.lan  "
                                   << "mqtt://broker.lan:1883" << QString();

    QTest::newRow("web address") << "http://broker.lan" << QString() << "not http://";
    QTest::newRow("no scheme") << "broker.lan:1883" << QString() << "mqtt://host[:port]";
    QTest::newRow("bare host") << "broker.lan" << QString() << "mqtt://host[:port]";
    QTest::newRow("no host") << "mqtt://:1883" << QString() << "no host";
    QTest::newRow("port 0") << "mqtt://broker.lan:0" << QString() << "port 0";
    QTest::newRow("port 65536") << "mqtt://broker.lan:65536" << QString() << "mqtt://host";
    QTest::newRow("port not a number") << "mqtt://broker.lan:x" << QString() << "mqtt://host";
    QTest::newRow("user and password")
        << "mqtt://station:secret@broker.lan" << QString() << "no user name or password";
    QTest::newRow("user only") << "mqtt://station@broker.lan" << QString()
                               << "no user name or password";
    QTest::newRow("a path") << "mqtt://broker.lan/zentrova/COM1" << QString() << "no path";
    QTest::newRow("a query") << "mqtt://broker.lan?x=1" << QString() << "no ? or #";
}

void tst_MqttSettings::brokerUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, parsed);
    QFETCH(QString, reason);
    QString error;
    const std::optional<MqttBroker> broker = ParseBrokerUrl(url, error);
    QCOMPARE(broker ? broker->url() : QString(), parsed);
    QVERIFY2(error.contains(reason), qPrintable(error));
    // A refusal never shows a password it was given.
    QVERIFY(!error.contains(QLatin1String("secret")));
}

void tst_MqttSettings::remoteUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("broker"); // empty when refused
    QTest::addColumn<QString>("topic");

    QTest::newRow("plain") << "mqtt://broker.lan/zentrova/shack/COM1"
                           << "mqtt://broker.lan:1883"
                           << "zentrova/shack/COM1";
    QTest::newRow("TLS with port") << "mqtts://broker.lan:9883/site/tower"
                                   << "mqtts://broker.lan:9883"
                                   << "site/tower";
    QTest::newRow("one level") << "mqtt://broker.lan/tower"
                               << "mqtt://broker.lan:1883"
                               << "tower";
    QTest::newRow("no topic") << "mqtt://broker.lan" << QString() << QString();
    QTest::newRow("only a slash") << "mqtt://broker.lan/" << QString() << QString();
    QTest::newRow("wildcard") << "mqtt://broker.lan/zentrova/+/COM1" << QString() << QString();
    QTest::newRow("escaped wildcard") << "mqtt://broker.lan/zentrova/%23" << QString() << QString();
    QTest::newRow("empty level") << "mqtt://broker.lan/zentrova//COM1" << QString() << QString();
    QTest::newRow("password") << "mqtt://u:p@broker.lan/tower" << QString() << QString();
    QTest::newRow("other scheme") << "ws://broker.lan/tower" << QString() << QString();
}

void tst_MqttSettings::remoteUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, broker);
    QFETCH(QString, topic);
    QString error;
    const std::optional<RemoteAddress> address = ParseRemoteUrl(url, error);
    QCOMPARE(address ? address->broker.url() : QString(), broker);
    QCOMPARE(address ? address->topic : QString(), topic);
    QCOMPARE(error.isEmpty(), bool(address));
}

void tst_MqttSettings::topic_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("default form") << "zentrova/shack/COM1" << true;
    QTest::newRow("one level") << "tower" << true;
    QTest::newRow("spaces and accents") << "Station Émile/COM 2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("single-level wildcard") << "zentrova/+/COM1" << false;
    QTest::newRow("multi-level wildcard") << "zentrova/#" << false;
    QTest::newRow("plus inside a level") << "zentrova/a+b" << false;
    QTest::newRow("leading slash") << "/zentrova" << false;
    QTest::newRow("trailing slash") << "zentrova/" << false;
    QTest::newRow("empty level inside") << "zentrova//COM1" << false;
    QTest::newRow("broker's own $ topics") << "$SYS/zentrova" << false;
    QTest::newRow("NUL character") << QStringLiteral("zentrova") + QChar(0) << false;
}

void tst_MqttSettings::topic()
{
    QFETCH(QString, topic);
    QFETCH(bool, accepted);
    QCOMPARE(TopicFault(topic).isEmpty(), accepted);
}

void tst_MqttSettings::section_data()
{
    QTest::addColumn<Section>("section");
    QTest::addColumn<QString>("mqttOverride");
    QTest::addColumn<bool>("publishes");
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<bool>("homeAssistant");
    QTest::addColumn<QString>("error"); // a part of it; empty: none

    const QString cwd = QDir::currentPath() + u'/';
    QTest::newRow("no section") << Section{} << QString() << false << QString() << QString()
                                << QString() << QString() << false << QString();
    QTest::newRow("empty broker") << Section{{"Broker", ""}, {"Topic", "x"}} << QString() << false
                                  << QString() << QString() << QString() << QString() << false
                                  << QString();
    QTest::newRow("broker only: the defaults")
        << Section{{"Broker", "mqtt://broker.lan"}} << QString() << true << "mqtt://broker.lan:1883"
        << "zentrova/shack/COM2"
        << "zentrova-shack-COM2" << QString() << false << QString();
    QTest::newRow("everything given") << Section{{"Broker", "mqtts://broker.lan:9883"},
                                                 {"Topic", "site/tower"},
                                                 {"ClientId", "tower-monitor"},
                                                 {"Username", "station"},
                                                 {"PasswordFile", "/etc/zentrova/pw"},
                                                 {"CAFile", "ca.pem"},
                                                 {"HomeAssistant", "true"}}
                                      << QString() << true << "mqtts://broker.lan:9883"
                                      << "site/tower"
                                      << "tower-monitor" << cwd + "ca.pem" << true << QString();
    QTest::newRow("keys in other cases") << Section{{"broker", "mqtt://broker.lan"},
                                                    {"TOPIC", "site/tower"},
                                                    {"homeassistant", "TRUE"}}
                                         << QString() << true << "mqtt://broker.lan:1883"
                                         << "site/tower"
                                         << "zentrova-shack-COM2" << QString() << true << QString();
    QTest::newRow("TLS takes the system's store") << Section{{"Broker", "mqtts://broker.lan"}}
                                                  << QString() << true << "mqtts://broker.lan:8883"
                                                  << "zentrova/shack/COM2"
                                                  << "zentrova-shack-COM2"
                                                  << "/etc/ssl/certs" << false << QString();
    QTest::newRow("--mqtt over the file")
        << Section{{"Broker", "mqtt://broker.lan"}, {"Topic", "site/tower"}}
        << "mqtt://127.0.0.1:1884" << true << "mqtt://127.0.0.1:1884"
        << "site/tower"
        << "zentrova-shack-COM2" << QString() << false << QString();
    QTest::newRow("--mqtt without a section")
        << Section{} << "mqtt://127.0.0.1" << true << "mqtt://127.0.0.1:1883"
        << "zentrova/shack/COM2"
        << "zentrova-shack-COM2" << QString() << false << QString();

    QTest::newRow("bad broker") << Section{{"Broker", "tcp://broker.lan"}} << QString() << false
                                << QString() << QString() << QString() << QString() << false
                                << "not tcp://";
    QTest::newRow("bad --mqtt over a good file")
        << Section{{"Broker", "mqtt://broker.lan"}} << "broker.lan" << false << QString()
        << QString() << QString() << QString() << false << "mqtt://host[:port]";
    QTest::newRow("wildcard topic")
        << Section{{"Broker", "mqtt://broker.lan"}, {"Topic", "zentrova/#"}} << QString() << false
        << QString() << QString() << QString() << QString() << false << "Topic:";
    QTest::newRow("HomeAssistant neither true nor false")
        << Section{{"Broker", "mqtt://broker.lan"}, {"HomeAssistant", "yes"}} << QString() << false
        << QString() << QString() << QString() << QString() << false << "HomeAssistant is \"yes\"";
    QTest::newRow("password file without a user")
        << Section{{"Broker", "mqtt://broker.lan"}, {"PasswordFile", "pw"}} << QString() << false
        << QString() << QString() << QString() << QString() << false << "Username is not";
}

void tst_MqttSettings::section()
{
    QFETCH(Section, section);
    QFETCH(QString, mqttOverride);
    QFETCH(bool, publishes);
    QFETCH(QString, broker);
    QFETCH(QString, topic);
    QFETCH(QString, clientId);
    QFETCH(QString, caFile);
    QFETCH(bool, homeAssistant);
    QFETCH(QString, error);

    const MqttChoice choice = ChooseMqttSettings(section, mqttOverride, "shack", 2);
    QCOMPARE(bool(choice.settings), publishes);
    QVERIFY2(error.isEmpty() ? choice.error.isEmpty() : choice.error.contains(error),
             qPrintable(choice.error));
    if (!publishes)
        return;
    QCOMPARE(choice.settings->broker.url(), broker);
    QCOMPARE(choice.settings->topic, topic);
    QCOMPARE(choice.settings->clientId, clientId);
    QCOMPARE(choice.settings->caFile, caFile);
    QCOMPARE(choice.settings->homeAssistant, homeAssistant);
}

// The window keeps its notifications switch in the same file: writing it must not cost the
// station its publication.
void tst_MqttSettings::sectionOutlivesTheNotificationsSwitch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kStationIniFileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[MQTT]\nBroker=mqtts://broker.lan:8884\nTopic=zentrova/shack pc/COM1\n"
               "Username=station\nPasswordFile=mqtt.password\nHomeAssistant=true\n");
    file.close();
    QCOMPARE(WriteDesktopNotificationsSetting(dir.path(), false), QString());
    QString error;
    const Section after = StationIni::read(path, &error).section(QStringLiteral("MQTT"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(after, (Section{{"Broker", "mqtts://broker.lan:8884"},
                             {"Topic", "zentrova/shack pc/COM1"},
                             {"Username", "station"},
                             {"PasswordFile", "mqtt.password"},
                             {"HomeAssistant", "true"}}));
    QVERIFY(!ReadDesktopNotificationsSetting(dir.path()));
}

void tst_MqttSettings::passwordFile_data()
{
    QTest::addColumn<QString>("what");   // what stands at the path
    QTest::addColumn<QString>("reason"); // a part of the refusal; empty: read

    QTest::newRow("own file, 600") << "file 600" << QString();
    QTest::newRow("own file, 400") << "file 400" << QString();
    QTest::newRow("group may read") << "file 640"
                                    << "other users may read it (mode 640";
    QTest::newRow("others may read") << "file 604"
                                     << "mode 604";
    QTest::newRow("own link to own file") << "own link" << QString();
    QTest::newRow("link to nothing") << "dangling link"
                                     << "No such file";
    QTest::newRow("missing") << "nothing"
                             << "No such file";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("FIFO") << "fifo"
                          << "named pipe";
    QTest::newRow("too large") << "large"
                               << "larger than";
}

// Run as an ordinary user: root reads past every permission.
void tst_MqttSettings::passwordFile()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath("station");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(giveToUnprivileged(folder));
    const QString path = folder + QStringLiteral("/password");
    const QString real = folder + QStringLiteral("/real");

    const std::optional<QByteArray> result = runUnprivileged([&]() -> QByteArray {
        const auto make = [](const QString &name, const QByteArray &bytes, mode_t mode) {
            QFile file(name);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
                   ::chmod(QFile::encodeName(name).constData(), mode) == 0;
        };
        bool made = true;
        if (what.startsWith(QLatin1String("file ")))
            made = make(path, "pass word\nsecond line\n", mode_t(what.mid(5).toInt(nullptr, 8)));
        else if (what == QLatin1String("own link"))
            made = make(real, "pass word\r\n", 0600) && QFile::link(real, path);
        else if (what == QLatin1String("dangling link"))
            made = QFile::link(folder + QStringLiteral("/gone"), path);
        else if (what == QLatin1String("folder"))
            made = QDir().mkdir(path);
        else if (what == QLatin1String("fifo"))
            made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        else if (what == QLatin1String("large"))
            made = make(path, QByteArray(5000, 'x'), 0600);
        if (!made)
            return "not made";
        QString error;
        const std::optional<QByteArray> password = ReadPasswordFile(path, error);
        return password ? "read:" + *password : "refused:" + error.toUtf8();
    });
    QVERIFY(result);
    if (reason.isEmpty()) {
        QCOMPARE(*result, QByteArray("read:pass word"));
    } else {
        QVERIFY2(result->startsWith("refused:") && result->contains(reason.toUtf8()),
                 result->constData());
        QVERIFY(result->contains(path.toUtf8()));
    }
}

void tst_MqttSettings::loginOfARemoteWindow_data()
{
    QTest::addColumn<Section>("section");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("error");
    QTest::newRow("the login beside a publication that cannot be")
        << Section{{"Topic", "zentrova/#"}, {"HomeAssistant", "maybe"}, {"Username", "op"},
                   {"PasswordFile", "secret"}}
        << "op" << QString();
    QTest::newRow("no login") << Section{{"Broker", "mqtt://b"}} << QString() << QString();
    QTest::newRow("a password file without a user")
        << Section{{"PasswordFile", "secret"}} << QString()
        << "the remote station is watched without a login: PasswordFile is set but Username "
           "is not";
}

void tst_MqttSettings::loginOfARemoteWindow()
{
    QFETCH(Section, section);
    QFETCH(QString, username);
    QFETCH(QString, error);
    QString said;
    const MqttSettings login = MqttLoginSettings(section, &said);
    QCOMPARE(login.username, username);
    QCOMPARE(login.passwordFile.isEmpty(), username.isEmpty());
    QCOMPARE(said, error);
}

void tst_MqttSettings::someoneElsesPasswordFile_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("someone else's file") << false;
    QTest::newRow("someone else's link to one's own file") << true;
}

// Kept from others by its owner, but not the reader's: root could read it, and must not take
// another user's password, or follow another user's link, for its own.
void tst_MqttSettings::someoneElsesPasswordFile()
{
    QFETCH(bool, link);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("password");
    const QString real = dir.filePath("real");
    QFile file(link ? real : path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("theirs\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    if (link)
        QVERIFY(QFile::link(real, path));
    if (::geteuid() == 0) {
        QVERIFY(giveToUnprivileged(path));
    } else {
        // Where the tester is not root, root's file stands for someone else's, and the link
        // is the tester's own to it.
        QVERIFY(QFile::remove(path));
        path = link ? dir.filePath("link") : QStringLiteral("/etc/passwd");
        if (link)
            QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), path));
    }
    QString error;
    QVERIFY(!ReadPasswordFile(path, error));
    QVERIFY2(error.contains(QLatin1String("another user")), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_MqttSettings)
#include "tst_mqttsettings.moc"
