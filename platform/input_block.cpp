// SPDX-License-Identifier: GPL-3.0-or-later
#include "input_block.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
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

// What assistive technology hears of a control in a blocked window: all that the control's
// own interface says, but not sensitive, and with no action a screen reader could press and
// no text it could change while the block lasts.
class BlockedAccessible final : public QAccessibleInterface
{
public:
    explicit BlockedAccessible(QAccessibleInterface *own)
        : m_own(own)
    {
    }

    bool isValid() const override { return m_own->isValid(); }
    QObject *object() const override { return m_own->object(); }
    QWindow *window() const override { return m_own->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return m_own->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_own->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_own->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_own->parent(); }
    QAccessibleInterface *child(int index) const override { return m_own->child(index); }
    int childCount() const override { return m_own->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return m_own->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return m_own->text(t); }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (!blocked())
            m_own->setText(t, text);
    }
    QRect rect() const override { return m_own->rect(); }
    QAccessible::Role role() const override { return m_own->role(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = m_own->state();
        if (blocked())
            state.disabled = true;
        return state;
    }
    QColor foregroundColor() const override { return m_own->foregroundColor(); }
    QColor backgroundColor() const override { return m_own->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (blocked() &&
            (type == QAccessible::ActionInterface || type == QAccessible::EditableTextInterface ||
             type == QAccessible::ValueInterface))
            return nullptr;
        return m_own->interface_cast(type);
    }

private:
    bool blocked() const
    {
        auto *widget = qobject_cast<QWidget *>(m_own->object());
        return widget && InputBlock::isBlocked(widget);
    }

    QAccessibleInterface *m_own; // the cache's, which outlives this one
};

// Qt has no public way to change what a control's own interface reports. Its cache hands out
// the interface registered last for an object, so the window and each control in it get one
// of ours in front of their own; it reports the block while it lasts and is transparent
// otherwise. A debug build of Qt asserts on a second interface for one object, so there the
// block stays as it is drawn: silent to assistive technology.
void reportBlockToAssistiveTechnology(QWidget *window)
{
    if (QLibraryInfo::isDebugBuild())
        return;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        QAccessibleInterface *current = QAccessible::queryAccessibleInterface(widget);
        if (current && !dynamic_cast<BlockedAccessible *>(current))
            QAccessible::registerAccessibleInterface(new BlockedAccessible(current));
    }
}

// Tells assistive technology that the sensitivity of the window's controls changed.
void announceStates(QWidget *window)
{
    if (!QAccessible::isActive())
        return;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    QAccessible::State changed;
    changed.disabled = true;
    for (QWidget *widget : widgets) {
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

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
    const bool was = b.holds(window);
    if (blocked) {
        if (!was) {
            reportBlockToAssistiveTechnology(window);
            b.windows.append(window);
        }
    } else {
        b.windows.removeIf([window](const QPointer<QWidget> &w) { return !w || w == window; });
    }
    if (was != blocked)
        announceStates(window);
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

void describeBlocks(QWidget *window)
{
    if (window)
        reportBlockToAssistiveTechnology(window->window());
}

} // namespace InputBlock
