// Vornex: creates its five windows in their fixed order, shows only the main one and runs
// until the main window closes.

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "fonts.h"
#include "hints.h"
#include "main_window.h"
#include "pictures.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(uiFont(11));
    QApplication::setWindowIcon(ProgramIcon());
    Hints::installHints();

    TMain_Form mainForm;
    Main_Form = &mainForm;
    mainForm.show();

    TConfirm_Write confirmWrite;
    Confirm_Write = &confirmWrite;
    TConfirm_Read confirmRead;
    Confirm_Read = &confirmRead;
    TError_Popup errorPopup;
    Error_Popup = &errorPopup;
    TSuccess_Popup successPopup;
    Success_Popup = &successPopup;

    const int result = QApplication::exec();
    Main_Form = nullptr;
    Confirm_Write = nullptr;
    Confirm_Read = nullptr;
    Error_Popup = nullptr;
    Success_Popup = nullptr;
    return result;
}
