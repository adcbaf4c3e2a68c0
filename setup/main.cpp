// Vornex: makes its five windows, shows the main one and runs until it closes.

#include "command_line.h"
#include "fonts.h"
#include "hints.h"
#include "pictures.h"
#include "setup_program.h"

#include <QApplication>

int main(int argc, char **argv)
{
    CommandLine commandLine(
        QStringLiteral("Vornex"),
        QStringLiteral("Reads, edits and writes the settings of the Zentrova TR Sequencer."));
    commandLine.acceptQtGuiOptions();
    if (const std::optional<int> status = commandLine.parse(argc, argv))
        return *status;

    QApplication app(argc, argv);
    // Lets docks and task bars tie the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zentrova.Vornex"));
    QApplication::setFont(uiFont(11));
    QApplication::setWindowIcon(ProgramIcon());
    Hints::installHints();

    const SetupProgram program;
    return QApplication::exec();
}
