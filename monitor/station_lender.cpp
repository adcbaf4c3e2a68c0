// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_lender.h"

#include "serial_line.h"
#include "station_core.h"

// Ties the core and the lending service together by their signals, so a borrower is told the port
// is closed only after lendPort() has returned.
StationLender::StationLender(StationCore &core, int boundMs)
    : m_core(core)
    , m_service(boundMs)
{
    QObject::connect(&core, &StationCore::lineOpened, &m_service,
                     [this] { m_service.offer(m_core.line().DevicePath()); });
    // The connection above hears only later openings; a port already open has to be offered here
    // or it would stay unoffered until it opens again.
    if (core.line().Opened())
        m_service.offer(core.line().DevicePath());
    QObject::connect(&m_service, &PortLendService::lendRequested, &core, [this] {
        if (m_core.finished()) {
            m_service.refuse(QStringLiteral("the monitor is ending"));
            return;
        }
        m_core.lendPort();
        m_service.portClosed();
    });
    QObject::connect(&m_service, &PortLendService::lendEnded, &core,
                     [this] { m_core.takePortBack(); });
    QObject::connect(&core, &StationCore::lendWithdrawn, &m_service,
                     [this] { m_service.withdraw(); });
}
