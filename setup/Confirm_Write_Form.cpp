#include "Confirm_Write_Form.h"

TConfirm_Write *Confirm_Write = nullptr;

TConfirm_Write::TConfirm_Write(QWidget *parent)
    : QDialog(parent)
{
}
