// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for tests that talk to the box through a real pseudo-terminal.
//
// TestStation: a temporary station folder made the working directory for the test's
// lifetime (so the COMn rule finds its entries there), with a SequencerEmulator that can be
// linked in as COMn. Typical use, in init():
//     m_station = std::make_unique<TestStation>();
//     QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
// and in cleanup(): m_station.reset(). Make a port that must fail with makeMissingPort(n).
// As a guard, COM1 to COM32 start out as such missing ports: a test that forgets to start
// its box gets a failed open, never the machine's /dev/ttyS<n-1> (often the console).
//
// RecordingMessageBoxes: a MessageBoxes that shows nothing. It records every box shown
// (kind, title, text) and answers the serial component's Abort/Retry warning from a
// script, or from a handler when the test must act between attempts. Installed as the
// application's boxes for its lifetime unless told otherwise.

#include "emulator.h"
#include "message_boxes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class TestStation
{
public:
    TestStation();
    ~TestStation();
    TestStation(const TestStation &) = delete;
    TestStation &operator=(const TestStation &) = delete;

    // False when the folder could not be made or entered (see error()).
    bool isValid() const { return m_valid; }
    QString path() const;
    // "<folder>/COM<n>".
    QString portPath(int port) const;

    // Starts the emulator (unpaced unless told) and links it as COM<port> in the folder.
    bool startBox(int port = 1, bool paced = false);
    SequencerEmulator &box() { return m_box; }

    // A COM<port> entry that is a link to a device that does not exist: opening it fails
    // with a message naming the target, and never falls back to /dev/ttyS<n-1>.
    bool makeMissingPort(int port);

    // Waits (running the event loop) until the box has received exactly `bytes` since the
    // last clearTrace(); true when it did within the time.
    bool waitForReceived(const QByteArray &bytes, int timeoutMs = 2000);
    // Waits until the box has put at least `count` bytes on the line since clearTrace().
    bool waitForSent(qsizetype count, int timeoutMs = 2000);

    QString error() const { return m_error; }

private:
    bool linkMissing(int port);

    QTemporaryDir m_dir;
    QString m_previousDir;
    SequencerEmulator m_box;
    QString m_error;
    bool m_valid = false;
};

class RecordingMessageBoxes final : public MessageBoxes
{
public:
    enum class Kind
    {
        WarningAbortRetry,
        StopWait,
        StopNoWait,
        Information,
        SaveFailed
    };
    struct Box
    {
        Kind kind;
        QString title;
        QString text;
    };

    // install: make these the application's boxes (messageBoxes()) until destroyed.
    explicit RecordingMessageBoxes(bool install = true);
    ~RecordingMessageBoxes() override;

    // Every box shown, in order. A stopNoWait refused because one is still up is not shown.
    QList<Box> boxes;
    // Answers for warningAbortRetry, taken from the front; Abort once it runs out.
    QList<WarningAnswer> answers;
    // When set, answers warningAbortRetry instead of the script (the box is recorded first).
    std::function<WarningAnswer(const Box &)> warningHandler;
    // Answers for saveFailed, taken from the front; Stay once it runs out.
    QList<SaveFailedAnswer> saveAnswers;
    // When true, a stopNoWait box stays "up" until dismissNoWait(), so later calls are
    // refused as with the real dialog; by default every box is dismissed at once.
    bool holdNoWaitBox = false;
    void dismissNoWait() { m_noWaitUp = false; }

    QList<Box> boxesOf(Kind kind) const;

    WarningAnswer warningAbortRetry(const QString &title, const QString &text) override;
    void stopWait(const QString &title, const QString &text) override;
    bool stopNoWait(const QString &title, const QString &text) override;
    void information(const QString &title, const QString &text) override;
    SaveFailedAnswer saveFailed(const QString &title, const QString &text) override;

private:
    bool m_installed;
    bool m_noWaitUp = false;
};

// Whether the exclusive flag of `device` is up, as a program left it that did not clear it:
// the next ordinary user's open would be refused. True also when it cannot be looked at.
bool exclusiveFlagSet(const QString &device);

// Sets the line of `device` from a descriptor of its own, as another program would have left
// it for the next one: `baud` (9600, 19200 or 38400) and, when `canonical`, line editing on.
bool setForeignLine(const QString &device, int baud, bool canonical);
