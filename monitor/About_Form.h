#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TForm_About : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_About(QWidget *parent = nullptr);
};

extern TForm_About *Form_About;
