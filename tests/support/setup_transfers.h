// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for tests that run the setup tool's transfers against the emulated box.
//
// SetupTransferBench: for its lifetime, the transfer waits scaled by `waitScale`, recorded
// message boxes, a TestStation and, once start() has succeeded, the box on COM1 and the
// program's five windows made as the program makes them (the main window shown). Typical
// use, in init():
//     m_bench = std::make_unique<SetupTransferBench>(0.1);
//     QVERIFY2(m_bench->start(), qPrintable(m_bench->error()));
//     QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
// and in cleanup(): m_bench.reset(), which closes the windows before the box goes.
//
// runTransfer(): what a user does for a read or a write from the main window;
// checkResultShown(): what the main window and the result dialogs show once it has ended.

#include "test_station.h"

#include <QColor>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

class SetupProgram;

class SetupTransferBench
{
public:
    explicit SetupTransferBench(double waitScale);
    ~SetupTransferBench();
    SetupTransferBench(const SetupTransferBench &) = delete;
    SetupTransferBench &operator=(const SetupTransferBench &) = delete;

    // Starts the box (unpaced) on COM1, then makes the windows in the station folder; false
    // when the box did not start (see error()).
    bool start();
    QString error() const { return m_station->error(); }

    TestStation &station() { return *m_station; }
    SequencerEmulator &box() { return m_station->box(); }
    RecordingMessageBoxes &boxes() { return *m_boxes; }

private:
    double m_waitScale;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<SetupProgram> m_program;
};

enum class Transfer
{
    Read,
    Write
};

// Clicks the main window's button for the transfer and YES in its confirmation, then waits
// until the transfer has ended. False when the confirmation did not come up or the
// transfer did not end within timeoutMs.
bool runTransfer(Transfer transfer, int timeoutMs = 30000);

// The progress step a transfer makes right after it has sent "S" CR LF: the first of a
// read, the fourth of a write.
int stepAfterRequest(Transfer transfer);

// For its lifetime: at the `step`-th step of the main window's progress bar from now (1:
// the next), runs `hold` on the window's thread, inside the running transfer. The
// transfer goes on only once `hold` returns, so none of its waits can run out meanwhile:
// `hold` may wait there for the box, which has a thread of its own, however slowly the
// machine runs it.
class ProgressStepHold
{
public:
    ProgressStepHold(int step, std::function<void()> hold);
    ~ProgressStepHold();
    ProgressStepHold(const ProgressStepHold &) = delete;
    ProgressStepHold &operator=(const ProgressStepHold &) = delete;

    bool held() const { return m_held; }

private:
    QMetaObject::Connection m_connection;
    int m_steps = 0;
    bool m_held = false;
};

// Checks `condition` every millisecond without running the window's event loop, so no
// timer of the window fires meanwhile; false when it still fails after `timeoutMs`.
bool waitHoldingTheWindow(const std::function<bool()> &condition, int timeoutMs = 20000);

// The colour behind the main window's result field.
QColor resultBackground();

// Checks what a finished transfer shows: its result dialog and not the other, the result
// field's text and colour, and the firmware version (" Unknown " after a failure).
void checkResultShown(bool success, const QString &version);
