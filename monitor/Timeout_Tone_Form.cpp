#include "Timeout_Tone_Form.h"

TTimeout_Form *Timeout_Form = nullptr;

TTimeout_Form::TTimeout_Form(QWidget *parent)
    : QDialog(parent)
{
}
