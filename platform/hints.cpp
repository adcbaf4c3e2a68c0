// SPDX-License-Identifier: GPL-3.0-or-later
#include "hints.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace {

// Qt shows the next tool tip this soon when one is already up; the rest of the short pause
// is waited out by the filter.
constexpr int kQtSwitchDelayMs = 20;

// Long help texts are shown wrapped rather than as one line across the screen; the blanks
// stand as written and nothing in them is taken for markup.
QString boxText(const QString &hint)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + hint.toHtmlEscaped() +
           QStringLiteral("</p>");
}

class HintStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return Hints::kDefaultWakeUpPauseMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

class HintFilter final : public QObject
{
public:
    bool enabled = false;
    int hidePause = Hints::kDefaultHidePauseMs;
    QList<QPointer<QWidget>> hinted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        if (!enabled)
            return true;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->toolTip().isEmpty())
            return false;
        if (QToolTip::isVisible() && m_shown != widget && !m_deferred) {
            // Moving on from one hinted control to the next: wait the short pause, then
            // show the new hint if the pointer is still there.
            const QPoint global = static_cast<QHelpEvent *>(event)->globalPos();
            QPointer<QWidget> target(widget);
            m_deferred = true;
            QTimer::singleShot(
                Hints::kDefaultShortPauseMs - kQtSwitchDelayMs, this, [this, target, global] {
                    m_deferred = false;
                    if (!enabled || !target || !target->underMouse())
                        return;
                    m_shown = target;
                    QToolTip::showText(global, boxText(target->toolTip()), target, {}, hidePause);
                });
            return true;
        }
        m_shown = widget;
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           boxText(widget->toolTip()), widget, {}, hidePause);
        return true;
    }

private:
    QPointer<QWidget> m_shown;
    bool m_deferred = false;
};

HintFilter &filter()
{
    static HintFilter *instance = new HintFilter;
    return *instance;
}

} // namespace

namespace Hints {

void installHints()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    static QApplication *installedOn = nullptr;
    if (installedOn == app)
        return;
    installedOn = app;
    app->installEventFilter(&filter());
    QApplication::setStyle(new HintStyle(QApplication::style()->name()));
}

bool enabled()
{
    return filter().enabled;
}

void setEnabled(bool on)
{
    filter().enabled = on;
    if (!on)
        QToolTip::hideText();
}

int hidePause()
{
    return filter().hidePause;
}

void setHidePause(int ms)
{
    filter().hidePause = ms;
    for (const QPointer<QWidget> &widget : std::as_const(filter().hinted))
        if (widget)
            widget->setToolTipDuration(ms);
}

int wakeUpPause()
{
    return kDefaultWakeUpPauseMs;
}

int shortPause()
{
    return kDefaultShortPauseMs;
}

void setHint(QWidget *widget, const QString &text)
{
    widget->setToolTip(text);
    widget->setToolTipDuration(filter().hidePause);
    filter().hinted.removeAll(QPointer<QWidget>());
    if (!filter().hinted.contains(widget))
        filter().hinted.append(widget);
}

QString hint(const QWidget *widget)
{
    return widget->toolTip();
}

} // namespace Hints
