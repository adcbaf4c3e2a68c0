// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor itself on MQTT, against a real mosquitto and the emulator behind a real
// pseudo-terminal: its window publishing the box, the program's end as the broker sees it,
// the window's word on a broker in trouble, and a window on a remote station mirroring the
// box another monitor polls.

#include "About_Form.h"
#include "Main_Form_LEDs.h"
#include "colours.h"
#include "monitor_program.h"
#include "mqtt_broker.h"
#include "mqtt_payloads.h"
#include "remote_watch.h"
#include "shape.h"
#include "sound.h"
#include "station_ini.h"
#include "status_display.h"
#include "test_files.h"
#include "test_station.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QString kBase = QStringLiteral("zentrova/tower/COM1");
const QString kStatus = Subtopic(kBase, kStatusTopic);
const QString kAvailability = Subtopic(kBase, kAvailabilityTopic);

// What the box reports, and what each lamp then shows.
struct BoxLook
{
    QByteArray report;
    LampColour statusLamp;
    std::array<LampColour, kOutputCount> outputs;
};

const BoxLook kArmedRx{"M122222200\n",
                       LampColour::Green,
                       {LampColour::Green, LampColour::Green, LampColour::Green, LampColour::Green,
                        LampColour::Green, LampColour::Green}};
const BoxLook kArmedTx{"M344444400\n",
                       LampColour::Amber,
                       {LampColour::Amber, LampColour::Amber, LampColour::Amber, LampColour::Amber,
                        LampColour::Amber, LampColour::Amber}};
const BoxLook kFaultInTx{"M344481400\n",
                         LampColour::Amber,
                         {LampColour::Amber, LampColour::Amber, LampColour::Amber, LampColour::Red,
                          LampColour::Gray, LampColour::Amber}};
const BoxLook kDisarmedRx{"M022222200\n",
                          LampColour::PaleGreen,
                          {LampColour::PaleGreen, LampColour::PaleGreen, LampColour::PaleGreen,
                           LampColour::PaleGreen, LampColour::PaleGreen, LampColour::PaleGreen}};

bool shows(const TMain_Form &window, const BoxLook &state)
{
    if (window.PTT_LED->brushColor() != toQColor(LampRgb(state.statusLamp)))
        return false;
    const auto lamps = window.outputLamps();
    for (std::size_t i = 0; i < lamps.size(); ++i)
        if (lamps[i]->brushColor() != toQColor(LampRgb(state.outputs[i])))
            return false;
    return true;
}

bool allGray(const TMain_Form &window)
{
    BoxLook gray{QByteArray(), LampColour::Gray, {}};
    gray.outputs.fill(LampColour::Gray);
    return shows(window, gray);
}

std::optional<StationStatus> lastStatus(const MqttObserver &observer)
{
    const QList<QByteArray> payloads = observer.payloadsOn(kStatus);
    if (payloads.isEmpty())
        return std::nullopt;
    const std::optional<TimedStatus> status = ParseStatusJson(payloads.back());
    return status ? std::optional<StationStatus>(status->status) : std::nullopt;
}

class RecordingSound final : public SoundPlayer
{
public:
    void play(const QString &fileName) override { played << fileName; }
    QStringList played;
};

bool writeIni(const QString &folder, const QByteArray &text)
{
    QFile file(folder + QStringLiteral("/Dulcavel.ini"));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A window on the station at `url`, as --remote makes it, in a station folder of its own
// with no box and no port.
class RemoteWindow
{
public:
    // options: the folder's Dulcavel.cfg; none when empty.
    explicit RemoteWindow(const QString &url, SoundPlayer *sound = nullptr,
                          const QByteArray &options = QByteArray())
        : m_watch(address(url), MqttSettings())
    {
        if (!options.isEmpty())
            writeFile(m_folder.filePath(QStringLiteral("Dulcavel.cfg")), options);
        RunSetup setup;
        setup.remote = &m_watch;
        m_program = std::make_unique<MonitorProgram>(&m_watch.line(), sound,
                                                     Station(m_folder.path()), MonotonicClock(),
                                                     setup);
    }

    MonitorProgram &program() { return *m_program; }
    TMain_Form &window() { return m_program->window(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    static RemoteAddress address(const QString &url)
    {
        QString error;
        const std::optional<RemoteAddress> parsed = ParseRemoteUrl(url, error);
        // A test's own address always parses; an empty one would show as a window offline.
        Q_ASSERT(parsed);
        return parsed.value_or(RemoteAddress());
    }

    QTemporaryDir m_folder;
    RemoteWatch m_watch;
    std::unique_ptr<MonitorProgram> m_program;
};

} // namespace

class tst_MqttMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowPublishesTheBox();
    void aboutSaysHowItStands_data();
    void aboutSaysHowItStands();
    void endOfTheProgram_data();
    void endOfTheProgram();
    void remoteWindowMirrorsTheBox();
    void remoteWindowWithoutBroker();
    void remoteWindowSounds();
    void remoteWindowsSideBySide();
    void remoteWindowLogsWhatOnlyTheStationSees();
    void commandLineRefusals_data();
    void commandLineRefusals();

private:
    // The station's own monitor, without a window, publishing the box to the broker.
    void startStationMonitor(QProcess &station) const;

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TestBroker> m_broker;
};

void tst_MqttMonitor::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    m_station->box().setStatusReport(kArmedRx.report);
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_broker = std::make_unique<TestBroker>();
    QVERIFY2(m_broker->start(), qPrintable(m_broker->error()));
}

void tst_MqttMonitor::cleanup()
{
    m_broker.reset();
    m_boxes.reset();
    m_station.reset();
}

void tst_MqttMonitor::startStationMonitor(QProcess &station) const
{
    station.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    station.setProcessEnvironment(env);
    station.start(QStringLiteral(DULCAVEL_PROGRAM),
                  {QStringLiteral("--headless"), QStringLiteral("--no-sound"),
                   QStringLiteral("--station"), m_station->path(), QStringLiteral("--mqtt"),
                   m_broker->url()});
}

void tst_MqttMonitor::windowPublishesTheBox()
{
    MqttObserver dashboard;
    QVERIFY(dashboard.start(m_broker->port(), kBase + QStringLiteral("/#")));
    QTRY_VERIFY_WITH_TIMEOUT(dashboard.subscribed(), 5000);
    RunSetup setup;
    setup.publication.section = {{QStringLiteral("Broker"), m_broker->url()},
                                 {QStringLiteral("Topic"), kBase}};
    setup.publication.hostName = QStringLiteral("tower");
    MonitorProgram program(nullptr, nullptr, Station(m_station->path()), {}, setup);
    QVERIFY(program.publication());

    // Each change the box makes reaches the broker as the status, retained.
    for (const BoxLook *state : {&kArmedRx, &kArmedTx, &kFaultInTx, &kDisarmedRx}) {
        m_station->box().setStatusReport(state->report);
        QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), *state), 5000);
        const StationStatus shown = program.core().status();
        QTRY_COMPARE_WITH_TIMEOUT(lastStatus(dashboard), std::optional<StationStatus>(shown), 5000);
        MqttObserver late;
        QVERIFY(late.start(m_broker->port(), kStatus));
        QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 1, 5000);
        QVERIFY(late.messages().front().retained);
        QCOMPARE(lastStatus(late), std::optional<StationStatus>(shown));
    }
    QCOMPARE(lastStatus(dashboard)->outputs[3], StationStatus::Output::Open);
    // Once connected, the About box says where the station goes.
    QTRY_VERIFY_WITH_TIMEOUT(Form_About->MqttState->text().contains(m_broker->url()), 5000);
    QVERIFY(Form_About->MqttState->text().contains(kBase));
}

void tst_MqttMonitor::aboutSaysHowItStands_data()
{
    QTest::addColumn<QByteArray>("ini"); // BROKER stands for the broker's address
    QTest::addColumn<QString>("mqtt");
    QTest::addColumn<bool>("stopBroker");
    QTest::addColumn<QString>("words");

    QTest::newRow("broker not there") << QByteArray("[MQTT]\nBroker=mqtt://BROKER\n") << QString()
                                      << true << "Connection refused";
    QTest::newRow("topic with a wildcard")
        << QByteArray("[MQTT]\nBroker=mqtt://BROKER\nTopic=zentrova/#\n") << QString() << false
        << "wildcard";
    QTest::newRow("not a broker address")
        << QByteArray("[MQTT]\nbroker = http://BROKER\n") << QString() << false << "not http://";
    QTest::newRow("password file others may read")
        << QByteArray(
               "[MQTT]\nBroker=mqtt://BROKER\nUsername=station\nPasswordFile=loose.password\n")
        << QString() << false << "other users may read it";
    QTest::newRow("--mqtt to a broker that is not there")
        << QByteArray() << "BROKER" << true << "Connection refused";
}

void tst_MqttMonitor::aboutSaysHowItStands()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, mqtt);
    QFETCH(bool, stopBroker);
    QFETCH(QString, words);
    const QByteArray address = m_broker->url().toUtf8().mid(int(qstrlen("mqtt://")));
    ini.replace("BROKER", address);
    mqtt.replace(QStringLiteral("BROKER"), m_broker->url());
    QFile loose(m_station->path() + QStringLiteral("/loose.password"));
    QVERIFY(loose.open(QIODevice::WriteOnly));
    loose.write("secret\n");
    loose.close();
    QVERIFY(loose.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    if (stopBroker)
        m_broker->stop();
    QVERIFY(writeIni(m_station->path(), ini));

    RunSetup setup;
    QString error;
    setup.publication.section =
        StationIni::read(m_station->path() + QStringLiteral("/Dulcavel.ini"), &error)
            .section(QStringLiteral("MQTT"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    setup.publication.mqttOverride = mqtt;
    setup.publication.hostName = QStringLiteral("tower");
    MonitorProgram program(nullptr, nullptr, Station(m_station->path()), {}, setup);
    QTRY_VERIFY_WITH_TIMEOUT(Form_About->MqttState->text().contains(words), 5000);
    QVERIFY(Form_About->MqttState->isVisibleTo(Form_About));
    QCOMPARE(program.window().About1->statusTip(), Form_About->MqttState->text());
    // The monitor goes on: the box is polled and shown all the same.
    QTRY_VERIFY_WITH_TIMEOUT(shows(program.window(), kArmedRx), 5000);
    // A line for the user, not a box.
    QCOMPARE(m_boxes->boxes.size(), 0);
}

void tst_MqttMonitor::endOfTheProgram_data()
{
    QTest::addColumn<bool>("headless");
    QTest::addColumn<int>("signal");
    QTest::newRow("window, SIGTERM") << false << int(SIGTERM);
    QTest::newRow("window, killed") << false << int(SIGKILL);
    QTest::newRow("headless, SIGTERM") << true << int(SIGTERM);
}

void tst_MqttMonitor::endOfTheProgram()
{
    QFETCH(bool, headless);
    QFETCH(int, signal);
    MqttObserver dashboard;
    QVERIFY(dashboard.start(m_broker->port(), kBase + QStringLiteral("/#")));
    QTRY_VERIFY_WITH_TIMEOUT(dashboard.subscribed(), 5000);
    QVERIFY(writeIni(m_station->path(), "[MQTT]\nTopic=" + kBase.toUtf8() + "\n"));

    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments{QStringLiteral("--station"), m_station->path(), QStringLiteral("--mqtt"),
                          m_broker->url()};
    if (headless)
        arguments << QStringLiteral("--headless") << QStringLiteral("--no-sound");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    monitor.setProcessEnvironment(env);
    monitor.start(QStringLiteral(DULCAVEL_PROGRAM), arguments);
    QVERIFY(monitor.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(dashboard) && lastStatus(dashboard)->armed, 10000);
    QCOMPARE(dashboard.payloadsOn(kAvailability), QList<QByteArray>{kOnline});

    ::kill(pid_t(monitor.processId()), signal);
    QVERIFY(monitor.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.payloadsOn(kAvailability),
                              (QList<QByteArray>{kOnline, kOffline}), 5000);
    const QList<QByteArray> events = dashboard.payloadsOn(Subtopic(kBase, kEventTopic));
    QVERIFY(!events.isEmpty());
    QCOMPARE(ParseEventJson(events.front())->kind, MonitorEvent::Kind::Started);
    // A clean end says so before "offline"; a killed monitor cannot.
    QCOMPARE(ParseEventJson(events.back())->kind == MonitorEvent::Kind::Ended, signal == SIGTERM);
}

void tst_MqttMonitor::remoteWindowMirrorsTheBox()
{
    // The station: a monitor without a window beside the box, publishing it.
    QVERIFY(writeIni(m_station->path(), "[MQTT]\nTopic=" + kBase.toUtf8() + "\n"));
    QProcess station;
    startStationMonitor(station);
    QVERIFY(station.waitForStarted(5000));

    // The window elsewhere, in a station folder of its own, with no box and no port.
    RemoteWindow remote(m_broker->url() + u'/' + kBase);
    TMain_Form &window = remote.window();
    QVERIFY(!window.COM_Port1->isVisible());
    QVERIFY(window.windowTitle().contains(kBase));

    for (const BoxLook *state : {&kArmedRx, &kArmedTx, &kFaultInTx, &kDisarmedRx, &kArmedRx}) {
        m_station->box().setStatusReport(state->report);
        QTRY_VERIFY_WITH_TIMEOUT(shows(window, *state), 10000);
        QCOMPARE(window.panelText(0), QStringLiteral("tower/COM1   LINK:OK"));
    }
    QCOMPARE(window.panelText(1), QStringLiteral("ARMED"));
    QCOMPARE(window.panelText(2), QStringLiteral("RX"));

    // The station's box falls silent: the remote window shows the link failed.
    m_station->box().setFaults({.silent = true});
    QTRY_COMPARE_WITH_TIMEOUT(window.panelText(0), QStringLiteral("tower/COM1   LINK:FAIL"), 10000);
    QVERIFY(allGray(window));
    m_station->box().setFaults({});
    QTRY_VERIFY_WITH_TIMEOUT(shows(window, kArmedRx), 10000);

    // The station's monitor goes away: offline, plainly.
    station.kill();
    QVERIFY(station.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(window.panelText(0), QStringLiteral("tower/COM1   OFFLINE"), 10000);
    QVERIFY(allGray(window));
    QCOMPARE(window.panelText(1), QString());
    // It never asked anything of a port.
    QCOMPARE(m_boxes->boxes.size(), 0);
}

void tst_MqttMonitor::remoteWindowWithoutBroker()
{
    m_broker->stop();
    RemoteWindow remote(m_broker->url() + u'/' + kBase);
    TMain_Form &window = remote.window();
    QCOMPARE(window.panelText(0), QStringLiteral("tower/COM1   OFFLINE"));
    QTRY_VERIFY_WITH_TIMEOUT(Form_About->MqttState->text().contains(m_broker->url()) &&
                                 Form_About->MqttState->text().contains("Connection refused"),
                             5000);
    QVERIFY(allGray(window));

    // The broker comes; the station is not there yet, then it is.
    QVERIFY(m_broker->restart());
    QTRY_VERIFY_WITH_TIMEOUT(Form_About->MqttState->text().startsWith("MQTT: watching"), 10000);
    QCOMPARE(window.panelText(0), QStringLiteral("tower/COM1   OFFLINE"));
    QVERIFY(writeIni(m_station->path(), "[MQTT]\nTopic=" + kBase.toUtf8() + "\n"));
    QProcess station;
    startStationMonitor(station);
    QVERIFY(station.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(shows(window, kArmedRx), 10000);
    QCOMPARE(window.panelText(0), QStringLiteral("tower/COM1   LINK:OK"));
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
    // A clean end of the station's monitor says "offline" at once.
    QTRY_COMPARE_WITH_TIMEOUT(window.panelText(0), QStringLiteral("tower/COM1   OFFLINE"), 5000);
}

void tst_MqttMonitor::remoteWindowSounds()
{
    QVERIFY(writeIni(m_station->path(), "[MQTT]\nTopic=" + kBase.toUtf8() + "\n"));
    QProcess station;
    startStationMonitor(station);
    QVERIFY(station.waitForStarted(5000));

    // The window's own options: sequence tones on, the timeout tone at once.
    RecordingSound sound;
    RemoteWindow remote(m_broker->url() + u'/' + kBase, &sound,
                        "10\r\n10\r\n1\r\nTower\r\nTrue\r\nTrue\r\n-1\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(shows(remote.window(), kArmedRx), 10000);
    QCOMPARE(sound.played, QStringList());

    // Into TX, as the box's long tone at the end of the sequence says; then a fault.
    m_station->box().setStatusReport(kArmedTx.report);
    QTRY_VERIFY_WITH_TIMEOUT(sound.played.contains(kLongToneTxSound), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(sound.played.contains(kAlarmSound), 10000); // the timeout tone
    sound.played.clear();
    m_station->box().setStatusReport(kFaultInTx.report);
    QTRY_VERIFY_WITH_TIMEOUT(sound.played.count(kAlarmSound) >= 2, 10000);
    QCOMPARE(sound.played.count(kLongToneTxSound), 0);
    m_station->box().setStatusReport(kArmedRx.report);
    QTRY_VERIFY_WITH_TIMEOUT(sound.played.contains(kLongToneRxSound), 10000);
    QCOMPARE(remote.window().Label8->text(), QStringLiteral("Tower"));
}

void tst_MqttMonitor::remoteWindowsSideBySide()
{
    // An operator at home watches two sites from the one home folder: neither window keeps
    // the other off, each logs what it sees to a file of its own, and a second window on the
    // same site is refused as a second monitor is.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString shackBase = QStringLiteral("zentrova/shack/COM1");
    const auto open = [&](QProcess &window, const QString &base) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(DULCAVEL_PROGRAM),
                     {QStringLiteral("--station"), home.path(), QStringLiteral("--remote"),
                      m_broker->url() + u'/' + base});
        return window.waitForStarted(10000);
    };
    const auto logOf = [&](const QString &base) {
        const Station watching = Station(home.path()).watching(m_broker->url(), base);
        return home.filePath(watching.eventLogName());
    };
    QProcess tower;
    QProcess shack;
    QVERIFY(open(tower, kBase));
    QVERIFY(open(shack, shackBase));
    QVERIFY(logOf(kBase) != logOf(shackBase));
    for (const QString &log : {logOf(kBase), logOf(shackBase)})
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(",started,"), 10000);
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("Dulcavel-events.csv"))));

    QProcess again;
    QVERIFY(open(again, kBase));
    const QString refusal =
        QStringLiteral("Dulcavel is already running for %1/%2 from %3 (process %4).")
            .arg(m_broker->url(), kBase, QDir::toNativeSeparators(home.path()))
            .arg(tower.processId());
    QByteArray said;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     said += again.readAllStandardError();
                     return QString::fromLocal8Bit(said).contains(refusal);
                 },
                 10000),
             said.constData());
    // The box waits for the user; the end answers it.
    ::kill(pid_t(again.processId()), SIGTERM);
    QVERIFY(again.waitForFinished(10000));
    QCOMPARE(again.exitCode(), 1);

    for (QProcess *window : {&tower, &shack}) {
        QCOMPARE(window->state(), QProcess::Running);
        ::kill(pid_t(window->processId()), SIGTERM);
        QVERIFY(window->waitForFinished(10000));
        QCOMPARE(window->exitStatus(), QProcess::NormalExit);
        QCOMPARE(window->exitCode(), 0);
    }
}

void tst_MqttMonitor::remoteWindowLogsWhatOnlyTheStationSees()
{
    QVERIFY(writeIni(m_station->path(), "[MQTT]\nTopic=" + kBase.toUtf8() + "\n"));
    QProcess station;
    startStationMonitor(station);
    QVERIFY(station.waitForStarted(5000));
    RemoteWindow remote(m_broker->url() + u'/' + kBase);
    QSignalSpy events(&remote.program().core(), &StationCore::eventMade);
    QTRY_VERIFY_WITH_TIMEOUT(shows(remote.window(), kArmedRx), 10000);

    // A bad digit at the station: no status shows it, its event does, in the window's log
    // as the station logged it.
    m_station->box().setStatusReport("M122$22200\n");
    const auto seen = [&](MonitorEvent::Kind kind) -> std::optional<MonitorEvent> {
        for (const QList<QVariant> &made : events)
            if (const MonitorEvent event = made.at(0).value<MonitorEvent>(); event.kind == kind)
                return event;
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(MonitorEvent::Kind::BadReport), 10000);
    QCOMPARE(seen(MonitorEvent::Kind::BadReport)->badCharacters, QByteArray("$"));
    m_station->box().setStatusReport(kArmedRx.report);
    QTRY_VERIFY_WITH_TIMEOUT(
        readFile(remote.filePath(QStringLiteral("Dulcavel-events.csv"))).contains("bad_report"),
        10000);
    // What the status shows the window finds itself: the station's own start, link and
    // state are not logged a second time.
    int started = 0;
    int linkOks = 0;
    for (const QList<QVariant> &made : events) {
        const MonitorEvent event = made.at(0).value<MonitorEvent>();
        started += event.kind == MonitorEvent::Kind::Started;
        linkOks += event.kind == MonitorEvent::Kind::LinkOk;
    }
    QCOMPARE(started, 0); // the window's own came before the spy
    QCOMPARE(linkOks, 1);
    station.terminate();
    QVERIFY(station.waitForFinished(5000));
}

void tst_MqttMonitor::commandLineRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("words");
    QTest::newRow("--mqtt not a broker")
        << QStringList{"--mqtt", "http://127.0.0.1"} << "--mqtt: \"http://127.0.0.1\": the broker";
    QTest::newRow("--mqtt with a password")
        << QStringList{"--mqtt", "mqtt://u:secret@127.0.0.1"} << "no user name or password";
    QTest::newRow("--remote without a topic")
        << QStringList{"--remote", "mqtt://127.0.0.1"} << "names no station";
    QTest::newRow("--remote with a wildcard")
        << QStringList{"--remote", "mqtt://127.0.0.1/zentrova/+"} << "wildcard";
    QTest::newRow("--remote and --headless")
        << QStringList{"--remote", "mqtt://127.0.0.1/a", "--headless"} << "--headless";
    QTest::newRow("--remote and --mqtt")
        << QStringList{"--remote", "mqtt://127.0.0.1/a", "--mqtt", "mqtt://127.0.0.1"}
        << "no --mqtt";
}

void tst_MqttMonitor::commandLineRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, words);
    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    monitor.setProcessEnvironment(env);
    monitor.start(QStringLiteral(DULCAVEL_PROGRAM),
                  QStringList{QStringLiteral("--station"), m_station->path()} + arguments);
    QVERIFY(monitor.waitForFinished(10000));
    QCOMPARE(monitor.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(monitor.readAllStandardError());
    QVERIFY2(said.contains(words), qPrintable(said));
    QVERIFY(!said.contains(QLatin1String("secret")));
    // Refused before the monitor began: nothing logged.
    QVERIFY(!QFile::exists(m_station->path() + QStringLiteral("/Dulcavel-events.csv")));
}

QTEST_MAIN(tst_MqttMonitor)
#include "tst_mqttmonitor.moc"
