// SPDX-License-Identifier: GPL-3.0-or-later
// Dulcavel, the monitor: the station core with its window (MonitorProgram), or without one
// (--headless, for a service). Either way one monitor a station: a second one for the same
// station says which process runs and ends with status 1, having written nothing.

#include "About_Form.h"
#include "Main_Form_LEDs.h"
#include "command_line.h"
#include "desktop_notifications.h"
#include "end_signals.h"
#include "headless_monitor.h"
#include "message_boxes.h"
#include "monitor_program.h"
#include "qccom32.h"
#include "remote_watch.h"
#include "serial_ports.h"
#include "session_bus.h"
#include "sound.h"
#include "station.h"
#include "station_ini.h"
#include "station_lock.h"
#include "window_raiser.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>
#include <QSysInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// What the start can spare for the session bus to answer its greeting; a live bus answers in
// well under a millisecond.
constexpr int kBusAnswerMs = 250;

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

// Qt's end would wait for its bus thread, which waits on a bus that never answers.
void endUnheld(const SessionBus &bus, int status)
{
    if (!bus.stuck())
        return;
    std::fflush(nullptr);
    ::_exit(status);
}

// The lock, or why there is none; nullptr when another monitor runs for the station (said).
std::unique_ptr<StationLock> lockStation(const Station &station, QString &refusal)
{
    auto lock = std::make_unique<StationLock>(station);
    switch (lock->tryLock()) {
    case StationLock::Outcome::Held:
        break;
    case StationLock::Outcome::HeldByAnother:
        refusal = lock->alreadyRunningText();
        return nullptr;
    case StationLock::Outcome::Unavailable:
        // A folder nobody may write to keeps no second monitor's files either; the port's
        // own exclusive open still keeps two monitors off one box.
        say(QStringLiteral("Dulcavel: %1; a second monitor is not kept off this station")
                .arg(lock->error()));
        break;
    }
    return lock;
}

int runHeadless(const Station &station, bool sound, const PublicationRequest &publication)
{
    QString refusal;
    const std::unique_ptr<StationLock> lock = lockStation(station, refusal);
    if (!lock) {
        say(refusal);
        return 1;
    }
    TQCCom32 QCCom321(station.folder());
    SilentSoundPlayer silence;
    std::unique_ptr<SoundPlayer> player;
    if (sound)
        player = makeAlsaSoundPlayer(station.soundFolders());
    HeadlessMonitor monitor(station, QCCom321, player ? *player : silence, publication);
    const EndSignals endSignals;
    int status = 0;
    QObject::connect(&endSignals, &EndSignals::endRequested, &monitor,
                     [&](int, const QString &why) {
                         status = monitor.end(why);
                         QCoreApplication::exit(status);
                     });
    if (!monitor.start())
        return 2;
    QCoreApplication::exec();
    endUnheld(monitor.sessionBus(), status);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine commandLine(
        QStringLiteral("Dulcavel"),
        QStringLiteral("Shows the live state of the Zentrova TR Sequencer on its serial port."));
    commandLine.acceptQtGuiOptions();
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run without a window or a display, as a service: events go to standard "
                       "error; SIGTERM, SIGINT and SIGHUP save the options and end it."));
    const QCommandLineOption noSoundOption(QStringLiteral("no-sound"),
                                           QStringLiteral("With --headless: play no sounds."));
    const QCommandLineOption mqttOption(
        QStringLiteral("mqtt"),
        QStringLiteral("Publish the station to the MQTT broker at URL (mqtt://host[:port] or "
                       "mqtts://host[:port]) for this run, in place of Broker in Dulcavel.ini."),
        QStringLiteral("URL"));
    const QCommandLineOption remoteOption(
        QStringLiteral("remote"),
        QStringLiteral("Watch the station published under TOPIC on a broker "
                       "(mqtt://host[:port]/TOPIC) instead of a serial port."),
        QStringLiteral("URL"));
    commandLine.parser().addOptions({headlessOption, noSoundOption, mqttOption, remoteOption});
    const PortListOption listPorts(commandLine);
    if (const std::optional<int> status = commandLine.parse(argc, argv))
        return *status;
    if (const std::optional<int> status = listPorts.run())
        return *status;
    const QCommandLineParser &options = commandLine.parser();
    if (options.isSet(noSoundOption) && !options.isSet(headlessOption))
        return commandLine.usageError(QStringLiteral("--no-sound goes with --headless"));
    std::optional<RemoteAddress> remote;
    if (options.isSet(remoteOption)) {
        if (options.isSet(headlessOption))
            return commandLine.usageError(QStringLiteral("--remote opens a window; it does not "
                                                         "go with --headless"));
        if (options.isSet(mqttOption))
            return commandLine.usageError(
                QStringLiteral("--remote watches a station; it publishes none (no --mqtt)"));
        QString error;
        remote = ParseRemoteUrl(options.value(remoteOption), error);
        if (!remote)
            return commandLine.usageError(QStringLiteral("--remote: ") + error);
    }
    if (options.isSet(mqttOption)) {
        QString error;
        if (!ParseBrokerUrl(options.value(mqttOption), error))
            return commandLine.usageError(QStringLiteral("--mqtt: ") + error);
    }
    // Resolved once, after --station or --home-station has entered the folder. A window on a
    // remote station keeps its own lock and log there, beside the folder's own monitor.
    const Station station = remote ? Station::current().watching(remote->broker.url(), remote->topic)
                                   : Station::current();
    PublicationRequest publication;
    publication.section = StationIni::read(station.settingsPath(), &publication.readError)
                              .section(QStringLiteral("MQTT"));
    publication.mqttOverride = options.value(mqttOption);
    publication.hostName = QSysInfo::machineHostName();

    if (options.isSet(headlessOption)) {
        // No window, no display, no platform plugin: the application object is the core one.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Dulcavel"));
        return runHeadless(station, !options.isSet(noSoundOption), publication);
    }
    if (!commandLine.displayReachable())
        return commandLine.failure(QStringLiteral("no display; use --headless"));

    // Greeted before anything of Qt's can ask the bus and wait on it for ever.
    SessionBus bus;
    if (!bus.waitUntilSettled(kBusAnswerMs))
        SessionBus::closeToQt();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dulcavel"));
    // Lets docks and task bars tie the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zentrova.Dulcavel"));
    // No display name: Qt would add it to every other window's title bar, and the dialogs and
    // boxes carry their own captions ("Banner Edit", "Warning").
    QApplication::setWindowIcon(DulcavelIcon());

    // Start-up can wait on a box (the port warning, a bad options file, the refusal below)
    // before the program is made, when it cannot end yet; a request to end then waits here.
    MonitorProgram *program = nullptr;
    QString endRequest;
    const EndSignals endSignals;
    QObject::connect(&endSignals, &EndSignals::endRequested, &app, [&](int, const QString &why) {
        // A box waiting for the user is answered as by its close box, so
        // whatever waits on it can go on to the end.
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
        if (program)
            program->EndOnRequest(why);
        else
            endRequest = why;
    });

    QString refusal;
    const std::unique_ptr<StationLock> lock = lockStation(station, refusal);
    if (!lock) {
        // Said where a journal keeps it too. On the same desktop the running window comes to
        // the front instead of a box; otherwise the box is for the user at the desk.
        say(refusal);
        if (!WindowRaiser::raiseRunning(QDBusConnection::sessionBus(), station))
            messageBoxes().stopWait(kMonitorTitle, refusal);
        return 1;
    }

    const std::unique_ptr<SoundPlayer> sound = makeAlsaSoundPlayer(station.soundFolders());
    TQCCom32 QCCom321(station.folder());
    RunSetup setup;
    std::unique_ptr<RemoteWatch> watch;
    SerialLine *line = &QCCom321;
    if (remote) {
        // A window on a remote station publishes nothing; its login is the station folder's.
        QString loginError;
        const MqttSettings login = MqttLoginSettings(publication.section, &loginError);
        if (!loginError.isEmpty())
            say(QStringLiteral("Dulcavel: ") + loginError);
        watch = std::make_unique<RemoteWatch>(*remote, login);
        setup.remote = watch.get();
        line = &watch->line();
    } else {
        setup.publication = publication;
    }
    MonitorProgram monitor(line, sound.get(), station, MonotonicClock(), setup);
    // Without a session bus or a notification service this shows nothing, and that is all;
    // the bus is handed over once it has answered, and the poll never waits for it.
    DesktopNotifications notifications(DulcavelIconPixmap(64).toImage());
    monitor.setNotifications(&notifications);
    QObject::connect(&bus, &SessionBus::connected, &notifications, &DesktopNotifications::setBus);
    bus.connectWhenAnswered();
    // Qt's own session bus: before the window was made it was found answering, or closed to
    // Qt for this run, so this call fails at once rather than waits on a bus that stalls.
    const WindowRaiser raiser(QDBusConnection::sessionBus(), station,
                              [&monitor] { monitor.window().bringToFront(); });
    program = &monitor;
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &monitor,
                     [&](QSessionManager &) { monitor.SaveAtSessionEnd(); });

    int result = 0;
    if (!endRequest.isEmpty())
        monitor.EndOnRequest(endRequest);
    else
        result = QApplication::exec();
    if (monitor.ended())
        result = monitor.exitCode();
    monitor.setNotifications(nullptr);
    endUnheld(bus, result);
    return result;
}
