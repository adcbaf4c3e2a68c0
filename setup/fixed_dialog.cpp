// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixed_dialog.h"

#include "fonts.h"
#include "input_block.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

// Gives derived dialogs a fixed frame, helpers to fill it and a common way out. Showing and hiding
// pass through setVisible, which handles the dialog's placement and, on showing, the focus. The
// close box goes to the derived class's closeBoxClicked, and leaveToMainWindow hides the dialog
// before it unblocks the owner.
FixedDialog::FixedDialog(const QString &caption, const QSize &clientSize, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(uiFont(11));
    setFixedSize(clientSize);
    setSizeGripEnabled(false);
}

void FixedDialog::setVisible(bool visible)
{
    if (visible && !isVisible())
        m_placement.placeBeforeShow(this);
    else if (!visible && isVisible())
        m_placement.rememberOnHide(this);
    // Taken before the base call, after which isVisible() would already be true; showing a visible
    // dialog again therefore leaves the focus alone.
    const bool showing = visible && !isVisible();
    QDialog::setVisible(visible);
    if (!showing)
        return;
    // The main window is disabled meanwhile: this is the only window that takes input.
    activateWindow();
    if (m_initialFocus)
        m_initialFocus->setFocus(Qt::ActiveWindowFocusReason);
}

void FixedDialog::closeEvent(QCloseEvent *event)
{
    closeBoxClicked();
    event->accept();
}

void FixedDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would answer Escape with reject(), hiding the dialog without unblocking the owner.
    // Other keys pass on, so Enter still reaches a default button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QLabel *FixedDialog::addLabel(const char *name, const QString &text, const QRect &geometry,
                              Qt::Alignment alignment, bool bold, const QColor &colour,
                              int pixelHeight)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(uiFont(pixelHeight, bold));
    // Adds vertical centring, so callers need give only the horizontal part.
    label->setAlignment(alignment | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setGeometry(geometry);
    return label;
}

QPushButton *FixedDialog::addButton(const char *name, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

void FixedDialog::leaveToMainWindow()
{
    // hide() runs setVisible(false), so the position is remembered on this path too.
    hide();
    InputBlock::setBlocked(m_owner, false);
}
