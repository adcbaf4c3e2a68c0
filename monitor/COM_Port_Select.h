#pragma once
// Shell; filled in by the dialog work.

#include <QDialog>

class TCOM_Port_Sel : public QDialog
{
    Q_OBJECT
public:
    explicit TCOM_Port_Sel(QWidget *parent = nullptr);
};

extern TCOM_Port_Sel *COM_Port_Sel;
