// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the monitor's four dialogs come and go.
//
// A dialog is shown without a modal loop, with the main window taking no input behind it, so
// the poll, the lamps and the timers keep running while the user edits an option. The main
// window keeps its look meanwhile: a disabled one would grey its menu and whatever follows
// the style's colours. Every way out of a dialog hides it, gives the main window back and
// puts the keyboard focus on it, in that order. A dialog opens centred on its screen the
// first time and, after that, where the user last left it. A dialog knows its main window
// only as the widget that showed it: what the user chose reaches the window through the
// dialog's signals.
//
// The dialogs are laid out in fixed places for a face with Arial's widths; FitLabelFont keeps
// a label's text inside its place when the face the system gives is wider.

#include "dialog_placement.h"
#include "input_block.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <QWindow>

// Blocks the main window's input (when there is one) and shows the dialog in front.
inline void ShowDialogOver(QWidget *mainWindow, QDialog *dialog)
{
    if (mainWindow) {
        InputBlock::setBlocked(mainWindow, true);
        // Owned by the main window for the window system: kept above it and off the task
        // bar. A free top-level could slip behind the blocked window and look lost.
        dialog->winId();
        QWindow *own = dialog->windowHandle();
        if (own && mainWindow->windowHandle())
            own->setTransientParent(mainWindow->windowHandle());
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Lets the main window take input again and gives it the keyboard focus.
inline void GiveBackMainWindow(QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    InputBlock::setBlocked(mainWindow, false);
    mainWindow->activateWindow();
    mainWindow->setFocus(Qt::ActiveWindowFocusReason);
}

// Hides the dialog, then gives the main window back.
inline void LeaveDialogTo(QDialog *dialog, QWidget *mainWindow)
{
    dialog->hide();
    GiveBackMainWindow(mainWindow);
}

// The monitor's dialogs: placed where the user left them, and every way out (the close box,
// Escape) runs the dialog's own handler, so none of them leaves the main window blocked
// behind a bare hide. A dialog gives its handlers through the hooks below.
class TMonitorDialog : public QDialog
{
public:
    using QDialog::QDialog;

    // Shows the dialog over `owner`, which takes no input until the dialog is left.
    void showOver(QWidget *owner);

protected:
    // Every way out: hides the dialog and gives its owner back.
    void leave();

    // Runs when the program shows the dialog, after it is placed and before it is painted.
    virtual void onShown() {}
    // The close box, while the dialog is up.
    virtual void onCloseBox() = 0;
    // Escape: what the close box does, unless the dialog gives Escape a button of its own.
    virtual void onEscape() { onCloseBox(); }

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    DialogPlacement m_placement;
    QWidget *m_owner = nullptr;
};

// Makes the label's font smaller, a pixel at a time, until its text fits the label's present
// size (wrapped, when the label wraps), so a wide face never runs text under the next control.
inline void FitLabelFont(QLabel *label, int smallestPixels = 7)
{
    QFont font = label->font();
    if (font.pixelSize() <= 0)
        return;
    const QRect box = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    while (font.pixelSize() > smallestPixels) {
        const QRect needed = QFontMetrics(font).boundingRect(box, flags, label->text());
        if (needed.width() <= box.width() && needed.height() <= box.height())
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    label->setFont(font);
}
