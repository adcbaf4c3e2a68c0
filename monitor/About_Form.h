// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// About: the program's name and icon, and how the run's MQTT link stands when it has one. A click
// anywhere on it, or its close box, closes it.

#include "dialog_frame.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;

// The monitor's icon: the sequencer's status lamp above its six output lamps, painted from
// the drawing compiled in as a resource (data/icons), the one the menu entry shows too.
inline const QString kDulcavelDrawing = QStringLiteral(":/icons/org.zentrova.Dulcavel.svg");
QPixmap DulcavelIconPixmap(int size);
QIcon DulcavelIcon();

class TForm_About : public DialogFrame
{
    Q_OBJECT
public:
    explicit TForm_About(QWidget *parent = nullptr);

    QLabel *Image1;
    QLabel *Memo2;
    // How the MQTT publication or the remote station stands, when the run has one.
    QLabel *MqttState;

    void ShowMqttState(const QString &state);

    void Form3_AboutClick();
    void About_Form_CloseQuery();

protected:
    // Escape, like the close box, runs About_Form_CloseQuery.
    void onCloseBox() override { About_Form_CloseQuery(); }
    void onEscape() override { About_Form_CloseQuery(); }
    void mouseReleaseEvent(QMouseEvent *event) override;
};

extern TForm_About *Form_About;
