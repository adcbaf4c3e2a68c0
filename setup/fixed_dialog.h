// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FixedDialog: the frame the setup tool's four transfer dialogs share.
//
// Responsibilities:
//  - a fixed client size and a title bar with a close box only, in the tool's 11 px face;
//  - centred on the screen the first time it shows, back where the user left it afterwards
//    (a dialog is hidden and shown again, never recreated);
//  - the close box runs the dialog's own close handler; Escape is bound to nothing, so a
//    key press cannot end a step of the transfer flow behind the handlers' backs;
//  - it knows the main window only as its owner, the widget it gives back on leaving.

#include "dialog_placement.h"

#include <QColor>
#include <QDialog>

class QLabel;
class QPushButton;

class FixedDialog : public QDialog
{
    Q_OBJECT
public:
    FixedDialog(const QString &caption, const QSize &clientSize, QWidget *parent);

    void setVisible(bool visible) override;

    // The window that takes no input while this dialog is up, and takes it again when the
    // dialog is left.
    void setOwner(QWidget *owner) { m_owner = owner; }

protected:
    // What the close box does; the event is accepted after it.
    virtual void closeBoxClicked() = 0;

    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // A plain-text label across `geometry`; `pixelHeight` 13 stands for the 10 pt lines.
    QLabel *addLabel(const char *name, const QString &text, const QRect &geometry,
                     Qt::Alignment alignment, bool bold, const QColor &colour = Qt::black,
                     int pixelHeight = 11);
    QPushButton *addButton(const char *name, const QString &text, const QRect &geometry);
    // Every way out of a dialog: hide it, then give the main window its input back.
    void leaveToMainWindow();
    // The control that takes the focus each time the dialog shows.
    void setInitialFocus(QWidget *widget) { m_initialFocus = widget; }

private:
    DialogPlacement m_placement;
    QWidget *m_owner = nullptr;
    QWidget *m_initialFocus = nullptr;
};
