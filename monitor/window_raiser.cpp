// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_raiser.h"

#include <QCryptographicHash>
#include <QDBusMessage>

namespace {

// Keeps one window per station reachable on the bus. The constructor exports the object and takes
// the name StationBusName() derives; raiseRunning() in a second process derives the same name from
// the same station and calls Raise there, which runs the callback.
const QString kPath = QStringLiteral("/org/zentrova/Dulcavel/Window");
const QString kInterface = QStringLiteral("org.zentrova.Dulcavel.Window");
constexpr int kAnswerMs = 1000;

} // namespace

QString StationBusName(const Station &station)
{
    // A bus name holds no slashes; the hash of the path (and of the remote station a window
    // watches from it) names the station in 64 bits.
    const QString identity = station.watched().isEmpty()
                                 ? station.folder()
                                 : station.folder() + u'\n' + station.watched();
    const QByteArray hash =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256);
    // Eight of the hash's 32 bytes become 16 hex digits, characters a bus name allows.
    return QStringLiteral("org.zentrova.Dulcavel.Station_") +
           QString::fromLatin1(hash.left(8).toHex());
}

WindowRaiser::WindowRaiser(const QDBusConnection &bus, const Station &station,
                           std::function<void()> raise, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_name(StationBusName(station))
    , m_raise(std::move(raise))
{
    if (!m_bus.isConnected())
        return;
    // The object comes before the name, so whoever finds the name finds Raise behind it. If the
    // object is refused, the name is not asked for.
    m_registered = m_bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
                   m_bus.registerService(m_name);
}

WindowRaiser::~WindowRaiser()
{
    if (!m_registered)
        return;
    m_bus.unregisterService(m_name);
    m_bus.unregisterObject(kPath);
}

void WindowRaiser::Raise()
{
    if (m_raise)
        m_raise();
}

bool WindowRaiser::raiseRunning(const QDBusConnection &bus, const Station &station)
{
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(StationBusName(station), kPath,
                                                             kInterface, QStringLiteral("Raise"));
    // An error or no answer within kAnswerMs comes back as another message type, hence false.
    return bus.call(call, QDBus::Block, kAnswerMs).type() == QDBusMessage::ReplyMessage;
}
