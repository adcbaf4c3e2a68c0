// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RemoteLine: the serial line of a window on a remote station. It answers the poll with the
// status report the remote station's last status stands for, so the window's own poll,
// lamps, texts, TX time, timeout alarm and sounds work on it as on a box, and never opens a
// device.
//
// Responsibilities:
//  - answer each poll command with one report while the station is there (online, its link
//    OK, a status known); answer nothing otherwise, so the poll declares the link failed
//    and grays the lamps as for a silent box. The report is made when the poll looks, from
//    the status of that moment: a box answers within the tick, and a remote status that
//    came in since the poll went out is shown a tick sooner;
//  - say in the report what the lamps mean (an output that is gray at the station gives no
//    indication, so its lamp keeps its colour), and set the long-tone flag in the first
//    report after the station has gone from RX to TX or back while armed, the moment the
//    box itself would.
// The reports are made by RemoteStatusReport, which is pure.

#include "serial_line.h"
#include "station_status.h"

#include <QByteArray>

#include <optional>

// The 11-character report of `status`; longTone sets the tone digit's long-tone flag.
QByteArray RemoteStatusReport(const StationStatus &status, bool longTone);

class RemoteLine final : public SerialLine
{
public:
    // What is known of the station now: its last status, and whether it is there at all
    // (the broker reached and the station online).
    void setStatus(const StationStatus &status);
    void setPresent(bool present);
    bool answers() const;

    int Port() const override { return m_port; }
    void setPort(int port) override { m_port = port; }
    void setBaud(int) override {}
    bool Open() override;
    void Close() override;
    bool Opened() const override { return m_open; }
    int InCount() const override;
    QByteArray Receive() override;
    void Purge() override { m_asked = 0; }
    qint64 Send(const QByteArray &text) override;

private:
    int m_port = 1;
    bool m_open = false;
    bool m_present = false;
    std::optional<StationStatus> m_status;
    bool m_longToneDue = false;
    int m_asked = 0; // poll commands not answered yet
};
