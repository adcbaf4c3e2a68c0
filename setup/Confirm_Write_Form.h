#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TConfirm_Write : public QDialog
{
    Q_OBJECT
public:
    explicit TConfirm_Write(QWidget *parent = nullptr);
};

extern TConfirm_Write *Confirm_Write;
