#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TBanner_Form : public QDialog
{
    Q_OBJECT
public:
    explicit TBanner_Form(QWidget *parent = nullptr);
};

extern TBanner_Form *Banner_Form;
