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
// Longer than any scaled wait the pull must land in, so no answer beats the pull.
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
    // The box vanishes once it has taken this command.
    QTest::addColumn<QByteArray>("goneAfter");
    QTest::newRow("read, waiting for the settings answer") << false << QByteArray("S\r\n");
    QTest::newRow("write, while the box takes the settings") << true << QByteArray("U");
    QTest::newRow("write, waiting for the read-back") << true << QByteArray("R\r\nS\r\n");
}

void tst_SetupCable::deviceGoneMidTransfer()
{
    QFETCH(bool, write);
    QFETCH(QByteArray, goneAfter);

    SequencerEmulator &box = m_bench->box();
    box.setFaults({.replyDelayMs = kReplyDelayMs});
    const SequencerSettings before = Main_Form->ReadSettingsFromWindow();

    QSignalSpy done(Main_Form, &TMain_Form::transferFinished);
    if (write) {
        Main_Form->BitBtn3Click();
        Confirm_Write->Save_YES_butClick();
    } else {
        Main_Form->BitBtn4Click();
        Confirm_Read->Read_YES_butClick();
    }

    QVERIFY2(QTest::qWaitFor([&] { return box.received().contains(goneAfter); }, 10000),
             box.received().constData());
    box.stop();
    QVERIFY2(Main_Form->transferRunning(), "the box vanished only after the transfer had ended");

    QVERIFY(done.wait(20000));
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
