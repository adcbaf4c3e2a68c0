// SPDX-License-Identifier: GPL-3.0-or-later
#include "input_block.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// Watches every event of the application while at least one window is blocked: input
// reaches a window both through its platform window and through its widgets, and a
// shortcut's event goes to the shortcut's own object.
class Blocker final : public QObject
{
public:
    QList<QPointer<QWidget>> windows;

    bool holds(const QWidget *window) const
    {
        for (const QPointer<QWidget> &w : windows)
            if (w && w == window)
                return true;
        return false;
    }

    // The blocked window an object belongs to, if any.
    bool blocks(QObject *object) const
    {
        if (auto *window = qobject_cast<QWindow *>(object)) {
            for (const QPointer<QWidget> &w : windows)
                if (w && w->windowHandle() == window)
                    return true;
            return false;
        }
        for (QObject *o = object; o; o = o->parent()) {
            if (o->isWidgetType())
                return holds(static_cast<QWidget *>(o)->window());
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        // Accepted, the override makes the key an ordinary one, so no shortcut is looked
        // for; the key itself is then dropped.
        case QEvent::ShortcutOverride:
            if (!blocks(watched))
                return false;
            event->accept();
            return true;
        case QEvent::Close:
            if (!blocks(watched))
                return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};

Blocker &blocker()
{
    static Blocker *instance = [] {
        auto *b = new Blocker;
        b->setParent(qApp);
        return b;
    }();
    return *instance;
}

bool g_watching = false;

} // namespace

namespace InputBlock {

void setBlocked(QWidget *window, bool blocked)
{
    if (!window)
        return;
    window = window->window();
    Blocker &b = blocker();
    if (blocked) {
        if (!b.holds(window))
            b.windows.append(window);
    } else {
        b.windows.removeIf([window](const QPointer<QWidget> &w) { return !w || w == window; });
    }
    // With nothing blocked the application's events go their way unwatched.
    const bool watch = !b.windows.isEmpty();
    if (watch != g_watching) {
        if (watch)
            qApp->installEventFilter(&b);
        else
            qApp->removeEventFilter(&b);
        g_watching = watch;
    }
}

bool isBlocked(const QWidget *window)
{
    return window && blocker().holds(window->window());
}

} // namespace InputBlock
