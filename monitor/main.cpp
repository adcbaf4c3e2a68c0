// SPDX-License-Identifier: GPL-3.0-or-later
// Dulcavel, the monitor: the main window first (its start-up runs while it is made), then
// the four dialogs, hidden until their menu items show them.

#include "About_Form.h"
#include "Banner_Edit.h"
#include "COM_Port_Select.h"
#include "Main_Form_LEDs.h"
#include "Timeout_Tone_Form.h"
#include "command_line.h"
#include "desktop_notifications.h"
#include "session_bus.h"
#include "sound.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the start can spare for the session bus to answer its greeting; a live bus answers in
// well under a millisecond.
constexpr int kBusAnswerMs = 250;

int g_signalPipe[2] = {-1, -1};
// Start-up can wait on a box (the port warning, a bad options file) before the event loop
// runs, when a close could not end the program yet; a request to end then waits here.
bool g_windowsMade = false;
QString g_endRequest; // the signal that asked for the end before the windows were made

void onTerminate(int sig)
{
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

QString signalName(int sig)
{
    switch (sig) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    }
    return QStringLiteral("signal %1").arg(sig);
}

// A system shutdown or a `kill` asks the program to end with SIGTERM (a closed terminal with
// SIGHUP, Ctrl+C with SIGINT). Each ends it after one try at saving the options, and never
// waits for the user: whoever sent it may not be there to answer a box.
void endOnTerminateSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) != 1)
            return;
        const QString why = signalName(byte);
        // A box waiting for the user (the port warning at start-up, an error box) is
        // answered as by its close box, so whatever waits on it can go on to the end.
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
        if (!g_windowsMade) {
            g_endRequest = why;
            return;
        }
        // An open dialog is left first, as by its close box.
        for (QDialog *dialog :
             {static_cast<QDialog *>(Timeout_Form), static_cast<QDialog *>(COM_Port_Sel),
              static_cast<QDialog *>(Banner_Form), static_cast<QDialog *>(Form_About)})
            if (dialog->isVisible())
                dialog->close();
        Main_Form->EndOnRequest(why);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
    // A file-size limit then fails the save with its reason instead of killing the program.
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine commandLine(
        QStringLiteral("Dulcavel"),
        QStringLiteral("Shows the live state of the Zentrova TR Sequencer on its serial port."));
    commandLine.acceptQtGuiOptions();
    if (const std::optional<int> status = commandLine.parse(argc, argv))
        return *status;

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
    endOnTerminateSignals();

    Main_Form = new TMain_Form(nullptr, &systemSoundPlayer());
    // Without a session bus or a notification service this shows nothing, and that is all;
    // the bus is handed over once it has answered, and the poll never waits for it.
    DesktopNotifications notifications(DulcavelIconPixmap(64).toImage());
    Main_Form->setNotifications(&notifications);
    QObject::connect(&bus, &SessionBus::connected, &notifications, &DesktopNotifications::setBus);
    bus.connectWhenAnswered();
    Timeout_Form = new TTimeout_Form;
    COM_Port_Sel = new TCOM_Port_Sel;
    Banner_Form = new TBanner_Form;
    Form_About = new TForm_About;
    // Start-up leaves the window unshown when the options file fails; it is shown regardless.
    Main_Form->show();
    g_windowsMade = true;
    QObject::connect(&app, &QGuiApplication::commitDataRequest, Main_Form,
                     [](QSessionManager &) { Main_Form->SaveAtSessionEnd(); });

    int result = 0;
    if (!g_endRequest.isEmpty()) {
        Main_Form->EndOnRequest(g_endRequest);
    } else {
        result = QApplication::exec();
    }
    if (Main_Form->ended())
        result = Main_Form->exitCode();
    delete Form_About;
    delete Banner_Form;
    delete COM_Port_Sel;
    delete Timeout_Form;
    Main_Form->setNotifications(nullptr);
    delete Main_Form;
    // Qt's end would wait for its bus thread, which waits on a bus that never answers.
    if (bus.stuck()) {
        std::fflush(nullptr);
        ::_exit(result);
    }
    return result;
}
