// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// Shows the programs' messages as real dialogs, or passes them to whatever object has been
// installed in their place. Callers go through messageBoxes(), which picks the installed object or
// the built-in one. The built-in one makes each box with makeBox and either waits in exec() for an
// answer or, in stopNoWait, shows the box and returns.
QMessageBox *makeBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                     QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, title, text, buttons, QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

class QtMessageBoxes final : public MessageBoxes
{
public:
    WarningAnswer warningAbortRetry(const QString &title, const QString &text) override
    {
        QMessageBox *box =
            makeBox(QMessageBox::Warning, title, text, QMessageBox::Abort | QMessageBox::Retry);
        box->setDefaultButton(QMessageBox::Abort);
        box->setEscapeButton(QMessageBox::Abort);
        // Closing the box or pressing Escape counts as Abort; only the Retry button gives Retry.
        return box->exec() == QMessageBox::Retry ? WarningAnswer::Retry : WarningAnswer::Abort;
    }

    void stopWait(const QString &title, const QString &text) override
    {
        makeBox(QMessageBox::Critical, title, text, QMessageBox::Ok)->exec();
    }

    bool stopNoWait(const QString &title, const QString &text) override
    {
        if (m_open)
            return false;
        QMessageBox *box = makeBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
        // Unlike exec(), show() does not make a box modal, so this must be set first.
        box->setWindowModality(Qt::ApplicationModal);
        m_open = box;
        box->show();
        return true;
    }

    void information(const QString &title, const QString &text) override
    {
        makeBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok)->exec();
    }

    SaveFailedAnswer saveFailed(const QString &title, const QString &text) override
    {
        QMessageBox *box = makeBox(QMessageBox::Critical, title, text, QMessageBox::NoButton);
        QPushButton *quit =
            box->addButton(QStringLiteral("Quit without saving"), QMessageBox::DestructiveRole);
        QPushButton *stay = box->addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
        box->setDefaultButton(stay);
        box->setEscapeButton(stay);
        box->exec();
        // The box deletes itself on closing, after its clicked button has been read here.
        return box->clickedButton() == quit ? SaveFailedAnswer::QuitWithoutSaving
                                            : SaveFailedAnswer::Stay;
    }

private:
    // Becomes null by itself when the closed box is deleted, which lets stopNoWait open the next
    // one.
    QPointer<QMessageBox> m_open;
};

MessageBoxes *g_installed = nullptr;

} // namespace

// Looked up on each call, so a reference kept across setMessageBoxes still leads to the earlier
// object.
MessageBoxes &messageBoxes()
{
    static QtMessageBoxes real;
    return g_installed ? *g_installed : real;
}

void setMessageBoxes(MessageBoxes *boxes)
{
    g_installed = boxes;
}
