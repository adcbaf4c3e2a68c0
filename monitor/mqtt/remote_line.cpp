// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote_line.h"

#include "poll_cycle.h"
#include "status_report.h"

namespace {

// Stands in for a serial box: Send counts the polls, InCount announces the bytes due for them, and
// Receive builds the reports from the status held at that moment. setStatus and setPresent feed
// it; answers() decides whether a poll gets anything.
char outputDigit(StationStatus::Output output)
{
    switch (output) {
    case StationStatus::Output::Off:
        return '1';
    case StationStatus::Output::Open:
        return '2';
    case StationStatus::Output::Closed:
        return '4';
    case StationStatus::Output::Fault:
        return '8';
    case StationStatus::Output::Unknown:
        break;
    }
    return '0'; // no indication: the lamp keeps what it shows
}

} // namespace

QByteArray RemoteStatusReport(const StationStatus &status, bool longTone)
{
    QByteArray report = "M";
    // Armed adds 1 and transmitting 2, so an armed station on the air gives '3'.
    report += char('0' + (status.armed ? 1 : 0) + (status.transmitting ? 2 : 0));
    for (const StationStatus::Output output : status.outputs)
        report += outputDigit(output);
    report += longTone ? '8' : '0';
    report += "0\n";
    return report;
}

void RemoteLine::setStatus(const StationStatus &status)
{
    // The first status has nothing to be compared with and raises no tone.
    if (m_status && status.armed && m_status->armed &&
        status.transmitting != m_status->transmitting)
        m_longToneDue = true;
    m_status = status;
}

void RemoteLine::setPresent(bool present)
{
    m_present = present;
}

bool RemoteLine::answers() const
{
    return m_open && m_present && m_status && m_status->link == StationStatus::Link::Ok;
}

bool RemoteLine::Open()
{
    m_open = true;
    return true;
}

void RemoteLine::Close()
{
    m_open = false;
    m_asked = 0;
}

int RemoteLine::InCount() const
{
    return answers() ? m_asked * kStatusReportLength : 0;
}

QByteArray RemoteLine::Receive()
{
    if (!answers()) {
        // Polls met by silence are forgotten, or they would all be answered at once when the
        // station returns.
        m_asked = 0;
        return QByteArray();
    }
    QByteArray taken;
    for (; m_asked > 0; --m_asked) {
        taken += RemoteStatusReport(*m_status, m_longToneDue);
        // Only the first report of a batch carries the tone.
        m_longToneDue = false;
    }
    return taken;
}

qint64 RemoteLine::Send(const QByteArray &text)
{
    if (!m_open)
        return -1;
    if (text == kPollCommand)
        ++m_asked;
    return text.size();
}
