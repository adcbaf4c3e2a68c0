// SPDX-License-Identifier: GPL-3.0-or-later
#include "About_Form.h"

#include "fonts.h"
#include "program_icon.h"

#include <QLabel>
#include <QMouseEvent>

TForm_About *Form_About = nullptr;

QPixmap DulcavelIconPixmap(int size)
{
    return iconPixmap(kDulcavelDrawing, size);
}

QIcon DulcavelIcon()
{
    return iconFromDrawing(kDulcavelDrawing);
}

TForm_About::TForm_About(QWidget *parent)
    : DialogFrame(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , Image1(new QLabel(this))
    , Memo2(new QLabel(this))
    , MqttState(new QLabel(this))
{
    setWindowTitle(QStringLiteral("About..."));
    setFont(uiFont(11));
    setFixedSize(321, 203);

    Image1->setGeometry(25, 24, 33, 34);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(DulcavelIconPixmap(32));

    // A label rather than a text box: it takes no clicks of its own, so a click on the text
    // reaches the dialog and closes it like a click anywhere else.
    Memo2->setGeometry(61, 17, 204, 51);
    Memo2->setTextFormat(Qt::PlainText);
    Memo2->setWordWrap(false);
    Memo2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Memo2->setFont(uiFont(13, true));
    QPalette palette = Memo2->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Memo2->setPalette(palette);
    Memo2->setText(QStringLiteral("\"Zentrova\" TR Sequencer\nRemote Monitoring Software\n"));
    FitLabelFont(Memo2);

    // Below the name, the whole width: a broker's trouble is a long line, wrapped.
    MqttState->setGeometry(16, 84, 289, 104);
    MqttState->setTextFormat(Qt::PlainText);
    MqttState->setWordWrap(true);
    MqttState->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    MqttState->setFont(uiFont(11));
    MqttState->hide();
}

void TForm_About::ShowMqttState(const QString &state)
{
    MqttState->setText(state);
    MqttState->setVisible(!state.isEmpty());
}

void TForm_About::Form3_AboutClick()
{
    leave();
}

void TForm_About::About_Form_CloseQuery()
{
    leave();
}

void TForm_About::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Form3_AboutClick();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
