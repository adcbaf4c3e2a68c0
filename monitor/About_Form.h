#pragma once
// About: the program's name and icon. A click anywhere on it, or its close box, closes it.

#include "dialog_flow.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>

class QLabel;

// The monitor's icon, drawn here rather than shipped as a file: a sequencer face with the
// PTT lamp and a row of output lamps, as on the main window.
QPixmap DulcavelIconPixmap(int size);
QIcon DulcavelIcon();

class TForm_About : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_About(QWidget *parent = nullptr);

    QLabel *Image1;
    QLabel *Memo2;

    void Form3_AboutClick();
    void About_Form_CloseQuery();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void reject() override;

private:
    DialogPlacement m_placement;
};

extern TForm_About *Form_About;
