#include "About_Form.h"

#include "Main_Form_LEDs.h"
#include "fonts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TForm_About *Form_About = nullptr;

QPixmap DulcavelIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 32-unit grid and scaled, so every size keeps the same proportions.
    painter.scale(size / 32.0, size / 32.0);

    // The box's face.
    painter.setPen(QPen(QColor(0, 0, 64), 1.0));
    painter.setBrush(QColor(0, 0, 128));
    painter.drawRoundedRect(QRectF(1.5, 3.5, 29, 25), 4, 4);

    // The PTT lamp, green for RX, in its maroon ring.
    painter.setPen(QPen(QColor(128, 0, 0), 1.5));
    painter.setBrush(QColor(0, 255, 0));
    painter.drawEllipse(QRectF(4.5, 7.5, 9, 9));

    // A TX bar beside it, amber.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 0));
    painter.drawRoundedRect(QRectF(16, 9, 11, 6), 1.5, 1.5);

    // The six output lamps: three open, three closed.
    for (int i = 0; i < 6; ++i) {
        painter.setPen(QPen(QColor(192, 192, 255), 0.75));
        painter.setBrush(i < 3 ? QColor(0, 255, 0) : QColor(255, 255, 0));
        painter.drawRoundedRect(QRectF(4 + i * 4.1, 20, 3.2, 3.2), 0.8, 0.8);
    }
    return pixmap;
}

QIcon DulcavelIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(DulcavelIconPixmap(size));
    return icon;
}

TForm_About::TForm_About(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , Image1(new QLabel(this))
    , Memo2(new QLabel(this))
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
}

void TForm_About::Form3_AboutClick()
{
    LeaveDialogTo(this, Main_Form);
}

void TForm_About::About_Form_CloseQuery()
{
    LeaveDialogTo(this, Main_Form);
}

void TForm_About::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        m_placement.placeBeforeShow(this);
    QDialog::showEvent(event);
}

void TForm_About::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        m_placement.rememberOnHide(this);
    QDialog::hideEvent(event);
}

void TForm_About::closeEvent(QCloseEvent *event)
{
    if (isVisible())
        About_Form_CloseQuery();
    event->accept();
}

void TForm_About::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Form3_AboutClick();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void TForm_About::reject()
{
    About_Form_CloseQuery();
}
