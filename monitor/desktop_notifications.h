// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Desktop notifications for the events that need the operator: through the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
//
// Responsibilities:
//  - one notification per event that has one (NotificationFor), with the program's icon,
//    while enabled; the event detector already gives one event per episode, and a
//    flapping output or link is shown at most once a minute with a count (NotificationFold);
//  - a click on one of ours (the service's "default" action) is told as activated(), for
//    the window to come to the front;
//  - never wait on the bus: calls go out without waiting for the answer, and a bus or
//    service that is missing, slow or refuses shows nothing and holds up nothing; the bus
//    may come later (setBus), once it has been reached without holding up the start.

#include "monitor_event.h"
#include "notification_fold.h"
#include "station_clocks.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QTimer>

class DesktopNotifications : public QObject
{
    Q_OBJECT
public:
    // bus: normally the session bus; tests give a private one. icon: sent along as the
    // picture, for services that do not find the program's icon by its name.
    // monotonic: the clock of the once-a-minute folding.
    explicit DesktopNotifications(const QDBusConnection &bus, const QImage &icon = QImage(),
                                  MonotonicClock monotonic = MonotonicNowMs,
                                  QObject *parent = nullptr);
    // No bus yet: nothing is shown until setBus.
    explicit DesktopNotifications(const QImage &icon = QImage(),
                                  MonotonicClock monotonic = MonotonicNowMs,
                                  QObject *parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    // The bus to show them on, from now on.
    void setBus(const QDBusConnection &bus);
    bool hasBus() const { return m_bus.isConnected(); }

    // Shows the event's notification when it has one and notifications are on.
    void notify(const MonitorEvent &event);
    // Shows the counts whose minute is over; run by a timer of its own when one falls due.
    void showDue();

signals:
    void activated();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void show(const NotificationText &text);
    void scheduleDue();

    QDBusConnection m_bus;
    MonotonicClock m_monotonic;
    NotificationFold m_fold;
    QTimer m_dueTimer;
    QImage m_icon;
    bool m_enabled = true;
    QSet<uint> m_ours; // notifications shown and not yet closed
};

inline const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
inline const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
// The icon's name, as the package installs it, and the desktop entry's.
inline const QString kDulcavelIconName = QStringLiteral("org.zentrova.Dulcavel");
