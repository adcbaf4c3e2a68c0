// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup_transfers.h"

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "main_window.h"
#include "setup_program.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <thread>

// Runs the setup tool's transfers through its own windows against an emulated box. The bench makes
// the message boxes and the station at once, but the program and its windows only in start(), once
// the box is on the line. The free functions work on the global forms, so they need a started
// bench. A ProgressStepHold made before runTransfer() halts that transfer inside one progress
// step, and checkResultShown() reads the forms afterwards.
SetupTransferBench::SetupTransferBench(double waitScale)
    : m_waitScale(waitScale)
{
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_station = std::make_unique<TestStation>();
}

SetupTransferBench::~SetupTransferBench()
{
    // The windows go while the box is still on the line, the boxes they may show last.
    m_program.reset();
    m_station.reset();
    m_boxes.reset();
}

bool SetupTransferBench::start()
{
    if (!m_station->startBox(1))
        return false;
    m_program = std::make_unique<SetupProgram>(QString(), nullptr, m_waitScale);
    return true;
}

namespace {

template <typename Dialog>
bool confirmAndWait(void (TMain_Form::*open)(), Dialog *dialog, void (Dialog::*yes)(),
                    int timeoutMs)
{
    (Main_Form->*open)();
    if (!dialog->isVisible())
        return false;
    // The spy must exist before YES is clicked: a transfer that ends inside that call has already
    // emitted its signal, and wait() only sees later ones, hence the count is looked at first.
    QSignalSpy finished(Main_Form, &TMain_Form::transferFinished);
    (dialog->*yes)();
    return finished.count() == 1 || finished.wait(timeoutMs);
}

} // namespace

bool runTransfer(Transfer transfer, int timeoutMs)
{
    if (transfer == Transfer::Read)
        return confirmAndWait(&TMain_Form::BitBtn4Click, Confirm_Read,
                              &TConfirm_Read::Read_YES_butClick, timeoutMs);
    return confirmAndWait(&TMain_Form::BitBtn3Click, Confirm_Write,
                          &TConfirm_Write::Save_YES_butClick, timeoutMs);
}

int stepAfterRequest(Transfer transfer)
{
    return transfer == Transfer::Read ? 1 : 4;
}

ProgressStepHold::ProgressStepHold(int step, std::function<void()> hold)
{
    m_connection = QObject::connect(Main_Form->ProgressBar1, &QProgressBar::valueChanged,
                                    [this, step, hold = std::move(hold)] {
                                        // With step 4, the first three value changes return here,
                                        // the fourth runs the hold, and later ones return again.
                                        if (++m_steps != step)
                                            return;
                                        hold();
                                        // Set only after the hold has returned, so held() means it
                                        // ran to its end.
                                        m_held = true;
                                    });
}

ProgressStepHold::~ProgressStepHold()
{
    // The lambda captures this and was connected without a context object, so it must be cut off
    // here.
    QObject::disconnect(m_connection);
}

bool waitHoldingTheWindow(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it is tried at least once even with a
    // timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

QColor resultBackground()
{
    return Main_Form->Label13->palette().color(Main_Form->Label13->backgroundRole());
}

void checkResultShown(bool success, const QString &version)
{
    // A failing QCOMPARE returns from this function only; the calling test goes on unless it
    // checks for the failure itself.
    QCOMPARE(Success_Popup->isVisible(), success);
    QCOMPARE(Error_Popup->isVisible(), !success);
    QCOMPARE(Main_Form->Label13->text(),
             success ? QStringLiteral(" Success ") : QStringLiteral(" Failure "));
    QCOMPARE(resultBackground(), success ? QColor(0, 255, 0) : QColor(255, 0, 0));
    QCOMPARE(Main_Form->Label10->text(), success ? version : QStringLiteral(" Unknown "));
}
