// Dulcavel, the monitor: the main window first (its start-up runs while it is made), then
// the four dialogs, hidden until their menu items show them.

#include "About_Form.h"
#include "Banner_Edit.h"
#include "COM_Port_Select.h"
#include "Main_Form_LEDs.h"
#include "Timeout_Tone_Form.h"
#include "sound.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dulcavel"));
    QApplication::setApplicationDisplayName(kMonitorTitle);

    Main_Form = new TMain_Form(nullptr, &systemSoundPlayer());
    Timeout_Form = new TTimeout_Form;
    COM_Port_Sel = new TCOM_Port_Sel;
    Banner_Form = new TBanner_Form;
    Form_About = new TForm_About;
    // Start-up leaves the window unshown when the options file fails; it is shown regardless.
    Main_Form->show();

    const int result = QApplication::exec();
    delete Form_About;
    delete Banner_Form;
    delete COM_Port_Sel;
    delete Timeout_Form;
    delete Main_Form;
    return result;
}
