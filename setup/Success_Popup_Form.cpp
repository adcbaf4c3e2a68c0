// SPDX-License-Identifier: GPL-3.0-or-later
#include "Success_Popup_Form.h"

#include <QLabel>
#include <QPushButton>

// Builds a two-line message with one button and keeps its two ways out distinct. Both call
// leave(), but the button's handler then emits closeWindowClicked, while the close box's handler
// emits nothing.
TSuccess_Popup *Success_Popup = nullptr;

TSuccess_Popup::TSuccess_Popup(QWidget *parent)
    : DialogFrame(parent)
{
    makeFixed(QStringLiteral("Success!"), QSize(274, 118));
    // The setup tool leaves the focus to the window system, as its flow always has.
    setFocusOwnerOnLeave(false);
    Label1 = addLabel("Label1", QStringLiteral("Success !"), QRect(0, 14, 274, 20),
                      Qt::AlignHCenter, true, QColor(0, 128, 128), 13);
    Label2 = addLabel("Label2", QStringLiteral("The operation completed successfully."),
                      QRect(0, 42, 274, 16), Qt::AlignHCenter, true);
    Button1 = addButton("Button1", QStringLiteral("Close Window"), QRect(95, 80, 83, 22));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TSuccess_Popup::Button1Click);
}

void TSuccess_Popup::Button1Click()
{
    // Leaving comes first, so a directly connected slot runs once leave() has returned.
    leave();
    emit closeWindowClicked();
}

void TSuccess_Popup::Success_Popup_Close()
{
    leave();
}
