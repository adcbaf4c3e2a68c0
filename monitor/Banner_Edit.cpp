#include "Banner_Edit.h"

TBanner_Form *Banner_Form = nullptr;

TBanner_Form::TBanner_Form(QWidget *parent)
    : QDialog(parent)
{
}
