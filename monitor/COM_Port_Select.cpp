#include "COM_Port_Select.h"

TCOM_Port_Sel *COM_Port_Sel = nullptr;

TCOM_Port_Sel::TCOM_Port_Sel(QWidget *parent)
    : QDialog(parent)
{
}
