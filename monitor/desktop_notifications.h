// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Desktop notifications for the events that need the operator: through the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
//
// Responsibilities:
//  - one notification per event that has one (NotificationFor), with the program's icon,
//    while enabled; the event detector already gives one event per episode;
//  - a click on one of ours (the service's "default" action) is told as activated(), for
//    the window to come to the front;
//  - never wait on the bus: calls go out without waiting for the answer, and a bus or
//    service that is missing, slow or refuses shows nothing and holds up nothing.

#include "monitor_event.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QSet>

class DesktopNotifications : public QObject
{
    Q_OBJECT
public:
    // bus: normally the session bus; tests give a private one. icon: sent along as the
    // picture, for services that do not find the program's icon by its name.
    explicit DesktopNotifications(const QDBusConnection &bus, const QImage &icon = QImage(),
                                  QObject *parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }

    // Shows the event's notification when it has one and notifications are on.
    void notify(const MonitorEvent &event);

signals:
    void activated();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QImage m_icon;
    bool m_enabled = true;
    QSet<uint> m_ours; // notifications shown and not yet closed
};

inline const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
inline const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
// The icon's name, as the package installs it, and the desktop entry's.
inline const QString kDulcavelIconName = QStringLiteral("org.zentrova.Dulcavel");
