// SPDX-License-Identifier: GPL-3.0-or-later
// The setup tool when the box vanishes in the middle of a transfer: the emulator's side of
// the pseudo-terminal closes while a read or a write waits for it. The transfer must run to
// its end and show its failure, leave the settings in the window as they were, and leave a
// window that works: once the result dialog is closed and the box is back, a read succeeds.
// The real windows, the real serial component and the emulator; waits cut to a quarter.

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "main_window.h"
#include "setup_transfers.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr double kFastScale = 0.25;
// Far longer than the pull takes once the box has the command, so no answer beats it.
constexpr int kReplyDelayMs = 1500;
// Lettered digits, two outputs N.C., every tone on and timeout 12: written as the box holds it.
const QByteArray kLetteredImage = "0A0B0C0D0E0F0A0B0C0D0E200107070C";

} // namespace

class tst_SetupCable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void deviceGoneMidTransfer_data();
    void deviceGoneMidTransfer();

private:
    std::unique_ptr<SetupTransferBench> m_bench;
};

void tst_SetupCable::init()
{
    m_bench = std::make_unique<SetupTransferBench>(kFastScale);
    QVERIFY2(m_bench->start(), qPrintable(m_bench->error()));
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
}

void tst_SetupCable::cleanup()
{
    m_bench.reset();
}

void tst_SetupCable::deviceGoneMidTransfer_data()
{
    QTest::addColumn<bool>("write");
    // The box vanishes once it has taken this command, which the transfer sent just before
    // this step of its progress bar.
    QTest::addColumn<QByteArray>("goneAfter");
    QTest::addColumn<int>("step");
    QTest::newRow("read, waiting for the settings answer")
        << false << QByteArray("S\r\n") << stepAfterRequest(Transfer::Read);
    QTest::newRow("write, while the box takes the settings") << true << QByteArray("U") << 2;
    QTest::newRow("write, waiting for the read-back")
        << true << QByteArray("R\r\nS\r\n") << stepAfterRequest(Transfer::Write);
}

void tst_SetupCable::deviceGoneMidTransfer()
{
    QFETCH(bool, write);
    QFETCH(QByteArray, goneAfter);
    QFETCH(int, step);

    SequencerEmulator &box = m_bench->box();
    box.setFaults({.replyDelayMs = kReplyDelayMs});
    const SequencerSettings before = Main_Form->ReadSettingsFromWindow();

    // The pull lands inside the transfer, held at its step: however slowly the box takes the
    // command, none of the transfer's waits can run out before the box is gone.
    bool taken = false;
    bool running = false;
    const ProgressStepHold pull(step, [&] {
        taken = waitHoldingTheWindow([&] { return box.received().contains(goneAfter); });
        running = Main_Form->transferRunning();
        box.stop();
    });
    QSignalSpy done(Main_Form, &TMain_Form::transferFinished);
    if (write) {
        Main_Form->BitBtn3Click();
        Confirm_Write->Save_YES_butClick();
    } else {
        Main_Form->BitBtn4Click();
        Confirm_Read->Read_YES_butClick();
    }

    QVERIFY(done.count() == 1 || done.wait(20000));
    QVERIFY2(pull.held() && taken, box.received().constData());
    QVERIFY2(running, "the box vanished only after the transfer had ended");
    QCOMPARE(done.first().first().toBool(), false);
    checkResultShown(false, QString());
    QCOMPARE(Main_Form->ReadSettingsFromWindow(), before);
    QVERIFY(!Main_Form->takesInput());

    // Closing the result dialog gives the window back, and it works: with the box on the
    // line again, a read fills it.
    Error_Popup->Button1Click();
    QVERIFY(Main_Form->takesInput());
    QVERIFY(!Error_Popup->isVisible());
    box.setFaults({});
    box.setStoredImage(kLetteredImage);
    QVERIFY2(m_bench->station().startBox(1), qPrintable(m_bench->error()));
    done.clear();
    QVERIFY(runTransfer(Transfer::Read, 20000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toBool(), true);
    checkResultShown(true, QStringLiteral("12"));
    QCOMPARE(EncodeSettingsImage(Main_Form->ReadSettingsFromWindow()), kLetteredImage);
}

QTEST_MAIN(tst_SetupCable)
#include "tst_setupcable.moc"
