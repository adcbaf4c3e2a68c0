// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One entry of the monitor's event log, and its line in the log file.
//
// The log is CSV (comma-separated, RFC 4180 quoting, UTF-8, lines ended by LF) with this
// header as its first line:
//   time,event,port,output,seconds,count,detail
//   time     local time to the millisecond with its offset from UTC,
//            "2026-12-21T03:27:21.123+01:00"
//   event    started, ended, link_ok, link_fail, armed, disarmed, tx_began, tx_ended,
//            fault_raised, fault_cleared, timeout_alarm, bad_report, port_error, port_lent,
//            port_returned
//   port     the port number (1 for COM1) of started, ended, link_ok, link_fail, port_error,
//            port_lent, port_returned
//   output   1 to 6: the output of fault_raised and fault_cleared
//   seconds  tx_ended: the length of the transmission; timeout_alarm: the time in TX so far;
//            to the tenth of a second
//   count    bad_report: how many bad reports the line stands for (repeats within a second
//            are folded into one line); fault_raised, fault_cleared: empty for a line that
//            stands for its own change alone, else the line is a flapping output's second
//            folded into one and says how many times the fault was raised in it
//   detail   bad_report: each distinct bad character, "0x24 '$'; 0x58 'X'" (its code, then
//            the character when it is printable); port_error: the reason the system gave
// Fields that do not apply to an event are empty. A line that does not read back (the
// header, a line cut short by a full disk, a stranger's text) is skipped by the reader.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct MonitorEvent
{
    enum class Kind
    {
        Started,
        Ended,
        LinkOk,
        LinkFail,
        Armed,
        Disarmed,
        TxBegan,
        TxEnded,
        FaultRaised,
        FaultCleared,
        TimeoutAlarm,
        BadReport,
        PortError,
        PortLent,     // the setup tool has borrowed the port: nothing is polled until it is back
        PortReturned, // the port is back and polled again
    };

    QDateTime when; // local time, carrying its offset from UTC
    Kind kind = Kind::Started;
    int port = 0;             // Started, Ended, LinkOk, LinkFail, PortError, PortLent,
                              // PortReturned
    int output = 0;           // 1..6: FaultRaised, FaultCleared
    qint64 lengthMs = -1;     // TxEnded, TimeoutAlarm; -1 when not known
    int count = 0;            // BadReport; FaultRaised, FaultCleared when folded
    QByteArray badCharacters; // BadReport: distinct, in the order they came
    QString reason;           // PortError

    friend bool operator==(const MonitorEvent &, const MonitorEvent &) = default;
};

inline const QByteArray kEventLogHeader =
    QByteArrayLiteral("time,event,port,output,seconds,count,detail\n");

// The keyword of the event column, "tx_ended".
QString EventKeyword(MonitorEvent::Kind kind);
// "2026-12-21T03:27:21.123+01:00": always the numeric offset, "+00:00" for UTC too.
QString EventTimeText(const QDateTime &when);

// The seven columns of the event's line in the header's order, unquoted; empty where a
// column does not apply to the event.
QList<QByteArray> EventFields(const MonitorEvent &event);
// The event seven such columns stand for; empty when they do not read back.
std::optional<MonitorEvent> EventFromFields(const QList<QByteArray> &fields);

// The event's line, LF included.
QByteArray FormatEventLine(const MonitorEvent &event);
// Any line, with or without its LF; empty for the header and for what does not read back.
std::optional<MonitorEvent> ParseEventLine(QByteArray line);

// For the log window's table and the notifications: what happened, in words ("OUT-3
// feedback fault", "TX ended") and the particulars ("01:05.3", "COM1: Permission denied").
QString EventTitle(const MonitorEvent &event);
QString EventDetails(const MonitorEvent &event);
// "65.3 s" as "01:05.3"; hours come in front from the first hour on.
QString DurationText(qint64 ms);

// "once", "3 times".
QString TimesText(int count);
// How many times a fault_raised or fault_cleared line says the fault was raised.
int FaultRaises(const MonitorEvent &event);

// What a desktop notification says about an event: feedback faults raised, link failures
// and TX timeout alarms have one; every other event none.
struct NotificationText
{
    QString summary;
    QString body;
    bool urgent = false; // stays until the user has seen it

    friend bool operator==(const NotificationText &, const NotificationText &) = default;
};
std::optional<NotificationText> NotificationFor(const MonitorEvent &event);
