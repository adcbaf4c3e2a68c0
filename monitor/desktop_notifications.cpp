// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_notifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

// Far more than are ever on screen: the set only has to recognise a click on a recent one.
constexpr qsizetype kMostRemembered = 256;

// The picture as the notification interface takes it: width, height, bytes a row, alpha,
// bits a sample, samples a pixel, then the pixels.
QVariant imageData(const QImage &image)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(image.constBits()),
                           qsizetype(image.sizeInBytes()));
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, const QImage &icon,
                                           MonotonicClock monotonic, QObject *parent)
    : DesktopNotifications(icon, std::move(monotonic), parent)
{
    setBus(bus);
}

DesktopNotifications::DesktopNotifications(const QImage &icon, MonotonicClock monotonic,
                                           QObject *parent)
    : QObject(parent)
    , m_bus(QString())
    , m_monotonic(std::move(monotonic))
    , m_icon(icon.convertToFormat(QImage::Format_RGBA8888))
{
    m_dueTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &DesktopNotifications::showDue);
}

void DesktopNotifications::setBus(const QDBusConnection &bus)
{
    m_bus = bus;
    if (!m_bus.isConnected())
        return;
    // Matched by path and interface only: naming the service would make Qt ask the bus for
    // its owner there and then, and wait for the answer.
    m_bus.connect(QString(), kNotificationsPath, kNotificationsInterface,
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), kNotificationsPath, kNotificationsInterface,
                  QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifications::notify(const MonitorEvent &event)
{
    // Counted while turned off too, so turning them on brings no stale count.
    const std::optional<NotificationText> text = m_fold.take(event, m_monotonic());
    if (text)
        show(*text);
    scheduleDue();
}

void DesktopNotifications::showDue()
{
    for (const NotificationText &text : m_fold.due(m_monotonic()))
        show(text);
    scheduleDue();
}

void DesktopNotifications::scheduleDue()
{
    const std::optional<qint64> due = m_fold.nextDueMs();
    if (!due) {
        m_dueTimer.stop();
        return;
    }
    m_dueTimer.start(int(qBound<qint64>(0, *due - m_monotonic(), NotificationFold::kWindowMs)));
}

void DesktopNotifications::show(const NotificationText &text)
{
    if (!m_enabled || !m_bus.isConnected())
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDulcavelIconName);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(text.urgent ? 2 : 1)));
    if (!m_icon.isNull())
        hints.insert(QStringLiteral("image-data"), imageData(m_icon));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                       kNotificationsInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Dulcavel") << uint(0) << kDulcavelIconName << text.summary << text.body
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << int(-1);

    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isValid()) {
                    if (m_ours.size() >= kMostRemembered)
                        m_ours.clear();
                    m_ours.insert(reply.value());
                }
                finished->deleteLater();
            });
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    if (action == QLatin1String("default") && m_ours.contains(id))
        emit activated();
}

void DesktopNotifications::onClosed(uint id, uint)
{
    m_ours.remove(id);
}
