// Vornex: makes its five windows, shows the main one and runs until it closes.

#include "command_line.h"
#include "fonts.h"
#include "hints.h"
#include "pictures.h"
#include "setup_program.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    CommandLine commandLine(
        QStringLiteral("Vornex"),
        QStringLiteral("Reads, edits and writes the settings of the Zentrova TR Sequencer."));
    commandLine.acceptQtGuiOptions();
    commandLine.addPositionalArgument(QStringLiteral("FILE"),
                                      QStringLiteral("A settings file to open in the window."),
                                      QStringLiteral("[FILE]"));
    // A file named on the command line is where the user's shell is, not in the station
    // folder that --station enters.
    const QDir startFolder = QDir::current();
    if (const std::optional<int> status = commandLine.parse(argc, argv))
        return *status;

    QApplication app(argc, argv);
    // Lets docks and task bars tie the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zentrova.Vornex"));
    QApplication::setFont(uiFont(11));
    QApplication::setWindowIcon(ProgramIcon());
    Hints::installHints();

    const QStringList files = commandLine.parser().positionalArguments();
    const SetupProgram program(files.isEmpty() ? QString()
                                               : startFolder.absoluteFilePath(files.constFirst()));
    return QApplication::exec();
}
