#include "Success_Popup_Form.h"

TSuccess_Popup *Success_Popup = nullptr;

TSuccess_Popup::TSuccess_Popup(QWidget *parent)
    : QDialog(parent)
{
}
