// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialog_frame.h"

#include "fonts.h"
#include "input_block.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

// Shows a dialog over a blocked owner and takes it down again. showOver() blocks the owner's
// input, links the two native windows and shows the dialog; leave() hides it and then frees the
// owner. Program shows and hides pass through showEvent() and hideEvent(), where m_placement sets
// and records the position. The close box and Escape end in virtual handlers, so a handler that
// means to end the dialog calls leave() to unblock the owner.
DialogFrame::DialogFrame(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

void DialogFrame::makeFixed(const QString &caption, const QSize &clientSize)
{
    setWindowTitle(caption);
    // Replaces the flags given to the constructor. setWindowFlags() also hides a visible widget,
    // so this belongs before the first show.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(uiFont(11));
    setFixedSize(clientSize);
    setSizeGripEnabled(false);
}

void DialogFrame::showOver(QWidget *owner)
{
    m_owner = owner;
    if (owner) {
        InputBlock::setBlocked(owner, true);
        // A free top-level could slip behind the blocked window and look lost.
        winId();
        // windowHandle() is null until winId() has created the native window.
        QWindow *own = windowHandle();
        if (own && owner->windowHandle())
            own->setTransientParent(owner->windowHandle());
    }
    show();
    raise();
    activateWindow();
}

void DialogFrame::setVisible(bool visible)
{
    // Read before the base call changes isVisible(): a repeated setVisible(true) then leaves the
    // focus where the user put it.
    const bool showing = visible && !isVisible();
    QDialog::setVisible(visible);
    if (!showing)
        return;
    // The owner takes no input meanwhile: this is the only window that does.
    activateWindow();
    if (m_initialFocus)
        m_initialFocus->setFocus(Qt::ActiveWindowFocusReason);
}

void DialogFrame::leave()
{
    hide();
    if (!m_owner)
        return;
    // Changes nothing for an owner that was set by setOwner() and never blocked.
    InputBlock::setBlocked(m_owner, false);
    if (!m_focusOwner)
        return;
    m_owner->activateWindow();
    m_owner->setFocus(Qt::ActiveWindowFocusReason);
}

void DialogFrame::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        m_placement.placeBeforeShow(this);
        onShown();
    }
    QDialog::showEvent(event);
}

void DialogFrame::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        m_placement.rememberOnHide(this);
    QDialog::hideEvent(event);
}

void DialogFrame::closeEvent(QCloseEvent *event)
{
    // close() on a hidden dialog also arrives here and must not run the handler.
    // QDialog::closeEvent() is bypassed because it would call reject(), and so onEscape().
    if (isVisible())
        onCloseBox();
    event->accept();
}

void DialogFrame::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject() on its own; the dialog's handler decides instead.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        onEscape();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogFrame::reject()
{
    // The base version is not called: it would hide the dialog while the owner stays blocked.
    onEscape();
}

QLabel *DialogFrame::addLabel(const char *name, const QString &text, const QRect &geometry,
                              Qt::Alignment alignment, bool bold, const QColor &colour,
                              int pixelHeight)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(uiFont(pixelHeight, bold));
    label->setAlignment(alignment | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setGeometry(geometry);
    return label;
}

QPushButton *DialogFrame::addButton(const char *name, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

void FitLabelFont(QLabel *label, int smallestPixels)
{
    QFont font = label->font();
    // pixelSize() is -1 for a font sized in points, which the pixel steps below cannot shrink.
    if (font.pixelSize() <= 0)
        return;
    const QRect box = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // From 11 down to a smallest size of 7, the sizes 11, 10, 9 and 8 are measured; 7 is taken
    // unmeasured, so text may still overflow there.
    while (font.pixelSize() > smallestPixels) {
        const QRect needed = QFontMetrics(font).boundingRect(box, flags, label->text());
        if (needed.width() <= box.width() && needed.height() <= box.height())
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    label->setFont(font);
}
