// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DialogFrame: the frame every dialog of both programs shares.
//
// Responsibilities:
//  - a dialog is shown without a modal loop of its own, with its owner (the main window)
//    taking no input behind it while it keeps its look, so the timers, the poll and a
//    transfer go on; showOver blocks the owner and shows the dialog in front, owned by the
//    main window for the window system (kept above it, off the task bar);
//  - centred on its screen the first time it shows, back where the user left it afterwards
//    (a dialog is hidden and shown again, never recreated); a show or hide by the window
//    system (minimizing and restoring) neither moves it nor runs its show handler again;
//  - every way out runs the dialog's own handler: the close box onCloseBox, Escape onEscape
//    (bound to nothing unless the dialog binds it, so a key press cannot end a step of a
//    flow behind the handlers' backs); leave() hides it and gives the owner its input back,
//    and, unless the dialog says otherwise, the keyboard focus too;
//  - it knows the main window only as its owner: what the user chose leaves by signals.

#include "dialog_placement.h"

#include <QColor>
#include <QDialog>

class QLabel;
class QPushButton;

class DialogFrame : public QDialog
{
    Q_OBJECT
public:
    explicit DialogFrame(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Blocks `owner`'s input (when there is one) and shows the dialog in front of it.
    void showOver(QWidget *owner);
    // The window that takes no input while this dialog is up, for a dialog shown by show().
    void setOwner(QWidget *owner) { m_owner = owner; }
    QWidget *owner() const { return m_owner; }

    void setVisible(bool visible) override;

protected:
    // Hides the dialog, then gives the owner its input back (and the focus, see below).
    void leave();
    // Off: leave() gives the input back but leaves the focus where the window system puts it.
    void setFocusOwnerOnLeave(bool on) { m_focusOwner = on; }
    // The control that takes the focus each time the dialog shows.
    void setInitialFocus(QWidget *widget) { m_initialFocus = widget; }

    // Runs when the program shows the dialog, after it is placed and before it is painted.
    virtual void onShown() {}
    // The close box, while the dialog is up; the close is accepted after it.
    virtual void onCloseBox() = 0;
    // Escape; nothing unless a dialog binds it.
    virtual void onEscape() {}

    // A fixed client size and a title bar with a close box only, in the 11 px face.
    void makeFixed(const QString &caption, const QSize &clientSize);
    // A plain-text label across `geometry`; `pixelHeight` 13 stands for the 10 pt lines.
    QLabel *addLabel(const char *name, const QString &text, const QRect &geometry,
                     Qt::Alignment alignment, bool bold, const QColor &colour = Qt::black,
                     int pixelHeight = 11);
    QPushButton *addButton(const char *name, const QString &text, const QRect &geometry);

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    DialogPlacement m_placement;
    QWidget *m_owner = nullptr;
    QWidget *m_initialFocus = nullptr;
    bool m_focusOwner = true;
};

// Makes the label's font smaller, a pixel at a time, until its text fits the label's present
// size (wrapped, when the label wraps), so a wide face never runs text under the next control.
void FitLabelFont(QLabel *label, int smallestPixels = 7);
