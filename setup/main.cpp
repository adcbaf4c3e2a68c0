// SPDX-License-Identifier: GPL-3.0-or-later
// Vornex: makes its five windows, shows the main one and runs until it closes.

#include "command_line.h"
#include "command_mode.h"
#include "end_signals.h"
#include "fonts.h"
#include "hints.h"
#include "main_window.h"
#include "pictures.h"
#include "prompting_line.h"
#include "qccom32.h"
#include "serial_ports.h"
#include "setup_program.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

#include <optional>
#include <unistd.h>

namespace {

// The port box offers COM1 to COM4; a link in the station folder may be any COMn.
constexpr int kLastPortNumber = 256;

} // namespace

int main(int argc, char **argv)
{
    CommandLine commandLine(
        QStringLiteral("Vornex"),
        QStringLiteral("Reads, edits and writes the settings of the Zentrova TR Sequencer."));
    commandLine.acceptQtGuiOptions();
    QCommandLineParser &options = commandLine.parser();
    const QCommandLineOption readOption(
        QStringLiteral("read"),
        QStringLiteral("Read the box's settings into the settings file FILE, without a window."),
        QStringLiteral("FILE"));
    const QCommandLineOption writeOption(
        QStringLiteral("write"),
        QStringLiteral("Write the settings file FILE to the box and check it by reading back, "
                       "without a window."),
        QStringLiteral("FILE"));
    const QCommandLineOption compareOption(
        QStringLiteral("compare"),
        QStringLiteral("Read the box and list where it differs from the settings file FILE, "
                       "without a window."),
        QStringLiteral("FILE"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Talk to the box on COMN for --read, --write or --compare (default 1)."),
        QStringLiteral("N"), QStringLiteral("1"));
    options.addOptions({readOption, writeOption, compareOption, portOption});
    commandLine.addPositionalArgument(QStringLiteral("FILE"),
                                      QStringLiteral("A settings file to open in the window."),
                                      QStringLiteral("[FILE]"));
    // A file named on the command line is where the user's shell is, not in the station
    // folder that --station enters.
    const QDir startFolder = QDir::current();
    const PortListOption listPorts(commandLine);
    if (const std::optional<int> status = commandLine.parse(argc, argv))
        return *status;
    if (const std::optional<int> status = listPorts.run())
        return *status;

    const QList<std::pair<QCommandLineOption, CommandAction>> actions = {
        {readOption, CommandAction::Read},
        {writeOption, CommandAction::Write},
        {compareOption, CommandAction::Compare}};
    std::optional<CommandAction> action;
    QString actionFile;
    for (const auto &[option, what] : actions) {
        if (!options.isSet(option))
            continue;
        if (action || options.values(option).size() > 1)
            return commandLine.usageError(
                QStringLiteral("--read, --write and --compare go one at a time"));
        action = what;
        actionFile = options.value(option);
    }
    const QStringList files = options.positionalArguments();
    if (action && !files.isEmpty())
        return commandLine.usageError(
            QStringLiteral("a file to open goes without --read, --write or --compare"));
    const std::optional<int> port = commandLine.integerValue(portOption, 1, kLastPortNumber);
    if (!port)
        return commandLine.usageError(QStringLiteral("--port: not a port number from 1 to %1: %2")
                                          .arg(kLastPortNumber)
                                          .arg(options.value(portOption)));
    if (!action && options.isSet(portOption))
        return commandLine.usageError(
            QStringLiteral("--port goes with --read, --write or --compare"));

    // The one serial component of the run, on the station folder entered above.
    TQCCom32 QCCom321(QDir::currentPath());
    if (action) {
        // No window and no display: the application object is the core one, and a port that
        // does not open is said on stderr, never asked about.
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        CommandMode mode(out, err, ::isatty(STDERR_FILENO) == 1, QCCom321);
        return mode.run(*action, startFolder.absoluteFilePath(actionFile), *port);
    }

    if (!commandLine.displayReachable())
        return commandLine.failure(QStringLiteral("no display; use --read/--write/--compare"));

    QApplication app(argc, argv);
    // A kill, a closed terminal or Ctrl+C reach the window's own end, so a transfer under way
    // closes the box's exchange and gives the line its settings back before the program goes.
    const EndSignals endSignals;
    QObject::connect(&endSignals, &EndSignals::endRequested, &app, [] {
        if (Main_Form)
            Main_Form->EndProgram();
        else
            QCoreApplication::quit();
    });
    // Lets docks and task bars tie the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zentrova.Vornex"));
    QApplication::setFont(uiFont(11));
    QApplication::setWindowIcon(ProgramIcon());
    Hints::installHints();

    // The window's transfers ask before they give up a port that does not open.
    PromptingLine line(QCCom321);
    const SetupProgram program(
        files.isEmpty() ? QString() : startFolder.absoluteFilePath(files.constFirst()), &line);
    return QApplication::exec();
}
