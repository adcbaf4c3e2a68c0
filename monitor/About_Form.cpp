#include "About_Form.h"

TForm_About *Form_About = nullptr;

TForm_About::TForm_About(QWidget *parent)
    : QDialog(parent)
{
}
