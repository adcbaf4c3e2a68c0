#include "Confirm_Read_Form.h"

TConfirm_Read *Confirm_Read = nullptr;

TConfirm_Read::TConfirm_Read(QWidget *parent)
    : QDialog(parent)
{
}
