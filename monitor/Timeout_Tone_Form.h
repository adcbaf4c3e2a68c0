#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TTimeout_Form : public QDialog
{
    Q_OBJECT
public:
    explicit TTimeout_Form(QWidget *parent = nullptr);
};

extern TTimeout_Form *Timeout_Form;
