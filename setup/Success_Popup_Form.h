#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TSuccess_Popup : public QDialog
{
    Q_OBJECT
public:
    explicit TSuccess_Popup(QWidget *parent = nullptr);
};

extern TSuccess_Popup *Success_Popup;
