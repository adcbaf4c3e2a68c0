#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TConfirm_Read : public QDialog
{
    Q_OBJECT
public:
    explicit TConfirm_Read(QWidget *parent = nullptr);
};

extern TConfirm_Read *Confirm_Read;
