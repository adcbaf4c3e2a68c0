// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error_Popup_Form.h"

#include <QLabel>
#include <QPushButton>

// Fills a fixed-size dialog with a red headline, a sentence and a list of three things to check,
// above a single button. The button and the close box have a handler each, and both just call
// leave(). No signal is emitted here, so the two ways out look the same from outside.
TError_Popup *Error_Popup = nullptr;

TError_Popup::TError_Popup(QWidget *parent)
    : DialogFrame(parent)
{
    makeFixed(QStringLiteral("Error!"), QSize(273, 187));
    // The setup tool leaves the focus to the window system, as its flow always has.
    setFocusOwnerOnLeave(false);
    const Qt::Alignment centre = Qt::AlignHCenter;
    const Qt::Alignment left = Qt::AlignLeft;
    Label1 = addLabel("Label1", QStringLiteral("Communication Error Reported!"),
                      QRect(0, 10, 273, 20), centre, true, QColor(255, 0, 0), 13);
    Label2 = addLabel("Label2", QStringLiteral("The operation did not complete successfully."),
                      QRect(0, 36, 273, 16), centre, true);
    Label3 = addLabel("Label3", QStringLiteral("Check the following:"), QRect(16, 62, 241, 16),
                      left, true);
    // The three items start at x 40 under a heading at 16; both end at 257 (40 + 217, 16 + 241),
    // so a changed indent needs a changed width.
    Label4 = addLabel("Label4", QStringLiteral("TR Sequencer Power"), QRect(40, 82, 217, 16), left,
                      true);
    Label5 = addLabel("Label5", QStringLiteral("RS-232 Connections"), QRect(40, 100, 217, 16), left,
                      true);
    Label6 = addLabel("Label6", QStringLiteral("COM Port Selection"), QRect(40, 118, 217, 16), left,
                      true);
    // Centred by hand: (273 - 83) / 2 = 95.
    Button1 = addButton("Button1", QStringLiteral("Close Window"), QRect(95, 152, 83, 22));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TError_Popup::Button1Click);
}

void TError_Popup::Button1Click()
{
    leave();
}

void TError_Popup::Error_Popup_Close()
{
    leave();
}
