// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Status reports as the box puts them on the line, for tests of the monitor's poll and
// display.

#include "status_report.h"

#include <QByteArray>

// "M", state digit, six output digits, tone digit, an unexamined character, line feed.
inline QByteArray report(const char *state, const char *outputs = "000000", const char *tone = "0",
                         char tenth = '0')
{
    QByteArray text = QByteArray("M") + state + outputs + tone + tenth + '\n';
    Q_ASSERT(text.size() == kStatusReportLength);
    return text;
}
