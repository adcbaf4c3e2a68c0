// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TQCCom32: the serial port component both programs hold as QCCom321.
//
// Responsibilities:
//  - open COM<Port> exclusively (flock plus TIOCEXCL) in raw 2400 8N1 without flow control,
//    DTR and RTS held off, and report a failed open as its reason (it shows nothing: the
//    Abort/Retry warning is PromptingLine's, in the widgets layer);
//  - move bytes without ever waiting: Receive gives what has arrived, InCount says how much;
//  - survive a device that vanishes while open (a pulled USB adapter): reads give nothing
//    and writes write nothing, so callers see silence, never a crash or a hang;
//  - never change the line's settings under bytes still on the wire: Close first lets what
//    was sent leave the line, within a short bound.
// Port n is the entry "COMn" in the station folder when one exists, else /dev/ttyS<n-1>.

#include "sequencer_box.h"
#include "serial_line.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class TQCCom32 final : public SerialLine
{
public:
    // The longest Close waits for the line to send what it was given.
    static constexpr int kDefaultCloseBoundMs = 1000;

    // folder: the station folder, where the COMn entries are looked for; empty means the
    // working folder at the time the component is made. closeBoundMs: the longest Close
    // waits (tests raise it to tell a wait that was skipped from one that ran into its bound).
    explicit TQCCom32(const QString &folder = QString(), int closeBoundMs = kDefaultCloseBoundMs);
    ~TQCCom32() override;
    TQCCom32(const TQCCom32 &) = delete;
    TQCCom32 &operator=(const TQCCom32 &) = delete;

    // Setting Port or Baud records the value; an open port is reopened with it.
    int Port() const override { return m_port; }
    void setPort(int port) override;
    int Baud() const { return m_baud; }
    void setBaud(int baud) override;
    // Opens (or closes and reopens) the port, once; returns Opened(). A failure keeps its
    // reason for LastError and OpenFailureText.
    bool Open() override;
    // Lets what was sent leave the line (the driver's queue drained and the bytes' time on
    // the wire at the line's speed passed since they were queued), then clears the exclusive
    // flag it set, puts the line settings back and releases the port. The wait ends at the
    // hang-up of a device that has gone, and after about a second on a line that does not
    // move, so it never holds the window long.
    void Close() override;
    // Discards both queues; nothing when closed.
    void Purge() override;
    // Writes the whole text (opening first when closed); returns the bytes written. Gives up
    // after about 1.5 s on a line that takes no more, so it never holds the caller long.
    qint64 Send(const QByteArray &text) override;
    // Every byte waiting now, possibly none; opens first when closed.
    QByteArray Receive() override;
    // One read: what it gives is the answer, and a hang-up shows in it as well.
    Take TakeExactly(int count) override;
    // Bytes waiting at this instant; 0 when closed or when the device is gone.
    int InCount() const override;
    bool Opened() const override { return m_fd >= 0; }
    // The device has gone from under the open descriptor (a pulled adapter, a hung-up line):
    // nothing moves on it again until it is closed and opened anew.
    bool HungUp() const override;
    // "<device>: <reason>" for a line that has gone, the reason as the system gave it.
    QString FailureText() const override;
    // The wait Close would make for the line now, without making it.
    int MsUntilSent() override;

    // The reason the last open failed (empty on success).
    QString LastError() const override { return m_lastError; }
    // "Error opening COM<n>: <device>: <reason>" for the last failed open. When no device
    // can be named (port 0, a dangling COMn link) the text after "COM<n>: " is the reason
    // alone, which then names the entry and its target.
    QString OpenFailureText() const override;
    // The system's error number behind LastError when there is one, else 0.
    int LastErrno() const override { return m_lastErrno; }
    // The device of the last open attempt; empty when none could be named.
    QString DevicePath() const override { return m_devicePath; }
    int closeBoundMs() const { return m_closeBoundMs; }

private:
    struct Saved;

    bool openOnce();
    // err: the errno that showed it, 0 when only a hang-up was seen.
    void markGone(int err = 0) const;
    void noteQueued(qint64 bytes);
    // One look at the line: how long from `now` until the bytes queued so far are off the
    // wire, slack included; nullopt when the device has gone. `queued`: what the driver holds.
    std::optional<qint64> wireBusyNs(qint64 now, int &queued);
    void waitForTheWire();

    QString m_folder;
    int m_closeBoundMs = kDefaultCloseBoundMs;
    int m_port = 1;
    int m_baud = kLineBaud;
    int m_fd = -1;
    bool m_setExclusive = false;
    mutable bool m_gone = false;    // the device vanished under an open descriptor
    mutable QString m_failure;      // the system's reason, once it has
    std::unique_ptr<Saved> m_saved; // the line settings found at open, put back on Close
    qint64 m_wireFreeAtNs = 0;      // steady clock: when the last byte queued is off the wire
    QString m_devicePath;
    QString m_lastError;
    int m_lastErrno = 0;
};
