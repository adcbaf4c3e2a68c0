#include "About_Form.h"

#include "fonts.h"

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
    // The same drawing as the icon the desktop shows (data/icons/org.zentrova.Dulcavel.svg),
    // on its 64-unit grid, so the window, the About box and the menu entry look alike.
    painter.scale(size / 64.0, size / 64.0);

    // The box.
    painter.setPen(QPen(QColor(0x10, 0x16, 0x19), 2));
    painter.setBrush(QColor(0x26, 0x32, 0x38));
    painter.drawRoundedRect(QRectF(3, 3, 58, 58), 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x37, 0x47, 0x4f));
    painter.drawRoundedRect(QRectF(9, 9, 46, 30), 5, 5);

    // The status lamp, green for armed RX, with its highlight.
    painter.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 2.5));
    painter.setBrush(QColor(0x32, 0xcd, 0x32));
    painter.drawEllipse(QPointF(32, 24), 11, 11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xb9, 0xf6, 0xca));
    painter.drawEllipse(QPointF(28, 20), 3, 3);

    // The six output lamps, OUT-4 closed.
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(i == 3 ? QColor(0xff, 0xd6, 0x00) : QColor(0x32, 0xcd, 0x32));
        painter.drawEllipse(QPointF(12 + 8 * i, 47), 3.5, 3.5);
    }

    // The status bar.
    painter.setBrush(QColor(0x90, 0xa4, 0xae));
    painter.drawRoundedRect(QRectF(9, 53, 46, 4), 1, 1);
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
    : TMonitorDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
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
    FitLabelFont(Memo2);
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
