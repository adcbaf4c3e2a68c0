#include "Error_Popup_Form.h"

TError_Popup *Error_Popup = nullptr;

TError_Popup::TError_Popup(QWidget *parent)
    : QDialog(parent)
{
}
