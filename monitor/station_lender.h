// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StationLender: the station's port offered to the setup tool on the session bus, for the
// window program and the headless monitor alike.
//
// Responsibilities: offer the device the core holds each time its port opens (the name
// follows a change of port); answer a borrower once the core has lent its port (the tick
// under way is done by then: ticks and bus calls run one at a time on the core's thread),
// refuse while the run is ending; give the port back to the core when the lend ends, by
// GiveBack, by the borrower's going, or at the bound.

#include "port_lend.h"

class StationCore;

class StationLender
{
public:
    explicit StationLender(StationCore &core, int boundMs = PortLendService::kDefaultBoundMs);

    PortLendService &service() { return m_service; }

private:
    StationCore &m_core;
    PortLendService m_service;
};
