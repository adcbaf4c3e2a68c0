// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SequencerEmulator: plays the sequencer box on a pseudo-terminal, for the demo and tests.
//
// Responsibilities:
//  - own a pty pair, keep its own slave descriptor open and raw so the programs can close
//    and reopen the port at will, and link the slave as a COMn entry in a folder;
//  - carry the box's protocol (box_protocol.h: what it answers to each command, its faults)
//    over the line: cut the program's bytes into commands, put each reply on the line after
//    the faults' delay and pause, paced at the real line rate, so faults look as on a wire;
//  - model the wire from the program: take its bytes no faster than a 2400 baud UART puts
//    them out (10 bits a character, counted from when the program wrote them), and read a
//    character during which the line was not 2400 8N1 raw as a wrong byte (NUL, as a UART
//    reads a framing error), so a program that changes the line too early is caught;
//  - keep a timestamped trace of every byte in and out.
// It runs on a thread of its own, so it answers whatever the caller's thread is doing.

#include "box_protocol.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class SequencerEmulator
{
public:
    struct TraceEntry
    {
        qint64 msecs;     // since start(); for the program's bytes, when the box took them
        bool fromHost;    // true: bytes the program sent; false: bytes the box sent
        QByteArray bytes; // as they were put on the line
        // The program's bytes only: empty when the box read them as sent; otherwise how the
        // line stood while they were on the wire ("9600", "2400 8N2", "9600 8N1 cooked"),
        // and the box read each of them as a NUL.
        QString garbledAt;
    };

    // How the line is set up at this instant, as the box's side of the pty sees it.
    struct LineSettings
    {
        int baud = 0; // 0 when the speed is not one of the usual rates
        int dataBits = 0;
        bool parity = false;
        int stopBits = 0;
        bool hardwareFlow = false;      // CRTSCTS
        bool softwareFlow = false;      // IXON or IXOFF
        bool raw = false;               // no line editing, echo, signals or output processing
        bool receiverOn = false;        // CREAD
        bool modemLinesIgnored = false; // CLOCAL
    };

    SequencerEmulator();
    ~SequencerEmulator();
    SequencerEmulator(const SequencerEmulator &) = delete;
    SequencerEmulator &operator=(const SequencerEmulator &) = delete;

    // Creates the pty and, when linkPath is not empty, a symlink there to the slave.
    // Returns false (with errorString()) when the pty cannot be made.
    bool start(const QString &linkPath = QString());
    // Closes the master side: to the program the device is gone (a pulled adapter). The link
    // stays, dangling ("<slave>-unplugged"), so a reopen fails instead of finding whatever
    // pty reuses the number. A later start() or the destructor removes it.
    void stop();
    bool running() const;
    QString slavePath() const;
    QString errorString() const;
    LineSettings lineSettings() const;

    // What the box holds and reports. Defaults: version "12", image
    // "00080808080808080808082001000705", report "M122222200" + LF (armed RX, all open).
    void setFirmwareVersion(const QByteArray &twoChars);
    void setStoredImage(const QByteArray &image32);
    QByteArray storedImage() const;
    // The 11 bytes answered to each poll (the caller gives the whole report).
    void setStatusReport(const QByteArray &report);

    // What the box does wrong (none by default); may be changed while running, e.g.
    // box.setFaults({.silent = true}) and later box.setFaults({}).
    void setFaults(const BoxFaults &faults);
    BoxFaults faults() const;
    // Replies at ~4.17 ms a character (default) or at once; the program's bytes are taken at
    // the line rate either way.
    void setPaced(bool realLineRate);

    // Also writes every entry, as it happens, to a text file: seconds, direction ("> " from
    // the program, "< " from the box), the bytes in hex and escaped, and for garbled bytes
    // "garbled at <line>". Empty path: no file.
    bool setTraceFile(const QString &path);

    // The entries since start() or clearTrace(); past 200000 the oldest half is dropped.
    QList<TraceEntry> trace() const;
    void clearTrace();
    // Every byte the box has taken from the program since start() or clearTrace(), as it
    // read them: a garbled character is there as NUL. A byte is taken once its time on the
    // wire is over, so a test waits for it (TestStation::waitForReceived).
    QByteArray received() const;
    // The program's bytes, as sent, that the box read garbled since start() or clearTrace().
    QByteArray garbled() const;
    // Every byte the box has put on the line since start() or clearTrace().
    QByteArray sent() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
