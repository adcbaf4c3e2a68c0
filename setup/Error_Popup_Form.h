#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TError_Popup : public QDialog
{
    Q_OBJECT
public:
    explicit TError_Popup(QWidget *parent = nullptr);
};

extern TError_Popup *Error_Popup;
