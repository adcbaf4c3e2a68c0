// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless_monitor.h"

#include "desktop_notifications.h"
#include "serial_line.h"
#include "session_bus.h"
#include "station_lender.h"
#include "station_settings.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

} // namespace

QString HeadlessEventLine(const MonitorEvent &event)
{
    const QString details = EventDetails(event);
    return details.isEmpty() ? QStringLiteral("Dulcavel: %1").arg(EventTitle(event))
                             : QStringLiteral("Dulcavel: %1 (%2)").arg(EventTitle(event), details);
}

HeadlessMonitor::HeadlessMonitor(const Station &station, SerialLine &line, SoundPlayer &sound,
                                 const PublicationRequest &publication, QObject *parent)
    : QObject(parent)
    , m_core(std::make_unique<StationCore>(station, line, sound))
    , m_bus(std::make_unique<SessionBus>())
    , m_lender(std::make_unique<StationLender>(*m_core))
{
    if (publication.asked())
        m_publication = std::make_unique<StationPublication>(*m_core, publication);
    connect(m_core.get(), &StationCore::eventMade, this, [&line](const MonitorEvent &event) {
        say(HeadlessEventLine(event));
        // Nobody is asked to retry here, so the journal carries what the box would have
        // said below a refused open: for a refused permission, what lets the user in.
        if (event.kind == MonitorEvent::Kind::PortError && event.reason == line.LastError()) {
            const QString failure = line.OpenFailureText();
            if (const qsizetype end = failure.indexOf(QLatin1Char('\n')); end >= 0)
                say(QStringLiteral("Dulcavel: ") + failure.mid(end + 1));
        }
    });
    connect(m_core.get(), &StationCore::optionsFailed, this, [station](const QString &error) {
        say(QStringLiteral("Dulcavel: %1: %2").arg(station.optionsPath(), error));
    });
    // Without a session bus there is nobody to notify, and nothing waits for one: the bus is
    // reached on a thread of its own and handed over once it has answered.
    m_notifications = std::make_unique<DesktopNotifications>();
    QString settingsError;
    m_notifications->setEnabled(ReadDesktopNotificationsSetting(station.folder(), &settingsError));
    if (!settingsError.isEmpty())
        say(QStringLiteral("Dulcavel: ") + settingsError);
    connect(m_core.get(), &StationCore::eventMade, m_notifications.get(),
            &DesktopNotifications::notify);
    connect(m_bus.get(), &SessionBus::connected, m_notifications.get(),
            &DesktopNotifications::setBus);
    m_bus->connectWhenAnswered();
}

HeadlessMonitor::~HeadlessMonitor() = default;

bool HeadlessMonitor::start()
{
    // A service must not write back a file it could not read: it would lose what the user
    // meant, and nobody is there to pick a port from a menu.
    m_fileAtStart = QFileInfo::exists(m_core->station().optionsPath());
    if (!m_core->readOptions()) {
        // The run the log says began is said to end, the file left as it was.
        m_core->finish();
        return false;
    }
    m_configAtStart = m_core->config();
    m_core->openAtStart();
    return true;
}

int HeadlessMonitor::end(const QString &why)
{
    int status = 0;
    if (!m_core->finished()) {
        const bool save = m_fileAtStart || m_core->config() != m_configAtStart;
        const QString error = save ? m_core->saveOptions() : QString();
        if (!error.isEmpty()) {
            say(QStringLiteral("Dulcavel: %1 Ending on %2 without saving the options.")
                    .arg(error, why));
            status = 1;
        }
        m_core->finish();
        if (m_publication)
            m_publication->stop();
    }
    return status;
}
