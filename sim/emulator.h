#pragma once
// SequencerEmulator: plays the sequencer box on a pseudo-terminal, for the demo and tests.
//
// Responsibilities:
//  - own a pty pair, keep its own slave descriptor open and raw so the programs can close
//    and reopen the port at will, and link the slave as a COMn entry in a folder;
//  - answer the line protocol: "S" CR LF -> settings answer (version + stored image),
//    a "U" write command with a correct checksum -> replaces the stored image (a wrong
//    checksum is ignored), "R" CR LF -> nothing, "M" CR LF -> one status report;
//  - misbehave on request (silent, late, split, lower-case, extra bytes, bad digit, every
//    other poll) and pace its output at the real line rate, so faults look as on a wire;
//  - keep a timestamped trace of every byte in and out.
// It runs on a thread of its own, so it answers whatever the caller's thread is doing.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class SequencerEmulator
{
public:
    struct TraceEntry
    {
        qint64 msecs;  // since start()
        bool fromHost; // true: bytes the program sent; false: bytes the box sent
        QByteArray bytes;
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

    // Faults. Every knob can be changed while running.
    void setPaced(bool realLineRate);            // ~4.17 ms a character; default on
    void setSilent(bool silent);                 // answer nothing at all
    void setReplyDelayMs(int ms);                // wait before answering
    void setLowerCaseHex(bool lower);            // settings answer in lower-case hex
    void setSplitReplyGapMs(int ms);             // pause in the middle of each answer
    void setExtraBytes(const QByteArray &bytes); // appended to each answer
    void setAnswerEveryOtherPoll(bool on);       // ignore every second "M"
    void setIgnoreWrites(bool on);               // take "U" commands without storing them
    void setGarbage(bool on);                    // answer every command with random bytes

    // Also writes every entry, as it happens, to a text file: seconds, direction ("> " from
    // the program, "< " from the box), the bytes in hex and escaped. Empty path: no file.
    bool setTraceFile(const QString &path);

    // The entries since start() or clearTrace(); past 200000 the oldest half is dropped.
    QList<TraceEntry> trace() const;
    void clearTrace();
    // Every byte the program has sent since start() or clearTrace().
    QByteArray received() const;
    // Every byte the box has put on the line since start() or clearTrace().
    QByteArray sent() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
