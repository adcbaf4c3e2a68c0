// Vornex: makes its five windows, shows the main one and runs until it closes.

#include "fonts.h"
#include "hints.h"
#include "pictures.h"
#include "setup_program.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Lets docks and task bars tie the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zentrova.Vornex"));
    QApplication::setFont(uiFont(11));
    QApplication::setWindowIcon(ProgramIcon());
    Hints::installHints();

    const SetupProgram program;
    return QApplication::exec();
}
