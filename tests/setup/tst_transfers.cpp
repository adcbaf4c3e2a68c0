// SPDX-License-Identifier: GPL-3.0-or-later
// The read and the write against the emulated box on a real pseudo-terminal, with the real
// main window and dialogs on the offscreen platform. Most cases run the scripts with their
// waits cut to a tenth; realTimeRead and realTimeWrite keep the real lengths.

#include "Confirm_Read_Form.h"
#include "Confirm_Write_Form.h"
#include "Error_Popup_Form.h"
#include "Success_Popup_Form.h"
#include "event_counter.h"
#include "main_window.h"
#include "qccom32.h"
#include "setup_transfers.h"
#include "transfer_runner.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

constexpr double kFastScale = 0.1;
const QByteArray kDefaultImage = "00080808080808080808082001000705";
const QByteArray kDefaultCommand = "U000808080808080808080820010007055F\r\n";
// The box takes each command a little after it left, by a lag that grows with the load, so
// a gap between two commands may look shorter than the wait between them by up to the lag
// of the first: this much, or 2.5 % of the wait when that is more. Either is less than the
// 5 % a timer allowed to fire early may take off a wait at its full length.
constexpr double kLagMs = 40;

// Whether a gap the box saw between two commands holds the wait the program had to give.
bool holdsTheWait(qint64 gapMs, double waitMs)
{
    return double(gapMs) >= waitMs - std::max(kLagMs, waitMs / 40);
}

QString gapText(const QList<qint64> &at)
{
    QStringList gaps;
    for (qsizetype i = 1; i < at.size(); ++i)
        gaps << QString::number(at[i] - at[i - 1]) + QStringLiteral(" ms");
    return gaps.join(QStringLiteral(", "));
}

// When the box first put anything on the line; -1 when it never did.
qint64 firstAnswerTime(const QList<SequencerEmulator::TraceEntry> &trace)
{
    for (const SequencerEmulator::TraceEntry &entry : trace)
        if (!entry.fromHost)
            return entry.msecs;
    return -1;
}

// Holds the transfer about to start right after it has sent "S" CR LF, until the box's
// answer is on the line: the transfer's wait for it then cannot run out first, however
// slowly the machine runs the box. (The waits' own lengths are checked at full length.)
class AnswerFirst
{
public:
    AnswerFirst(Transfer transfer, const SequencerEmulator &box)
        : m_linesBefore(box.sent().count('\n'))
        , m_hold(stepAfterRequest(transfer), [this, &box] {
            m_answered =
                waitHoldingTheWindow([&] { return box.sent().count('\n') > m_linesBefore; });
        })
    {
    }
    bool answered() const { return m_hold.held() && m_answered; }

private:
    qsizetype m_linesBefore;
    bool m_answered = false;
    ProgressStepHold m_hold;
};

// Waits for the moment just before a whole second of the monotonic clock. A transfer started
// then has its first wait, 5.5 s, end early in a second, where a timer that gathers wake-ups
// onto whole seconds (as coarse timers do, up to 5 % early) fires 275 ms before its time: a
// wait kept that loosely then shows at the trace as too short, not only now and then.
bool justBeforeAWholeSecond()
{
    return QTest::qWaitFor(
        [] {
            using namespace std::chrono;
            const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
            return now.count() % 1000 >= 800 && now.count() % 1000 < 870;
        },
        3000);
}

// When the box first saw each of `commands`, in order, in the bytes the program sent;
// -1 for a command that never came.
QList<qint64> arrivalTimes(const QList<SequencerEmulator::TraceEntry> &trace,
                           const QList<QByteArray> &commands)
{
    QByteArray sent;
    QList<qint64> byteTimes;
    for (const SequencerEmulator::TraceEntry &entry : trace) {
        if (!entry.fromHost)
            continue;
        sent += entry.bytes;
        for (qsizetype i = 0; i < entry.bytes.size(); ++i)
            byteTimes << entry.msecs;
    }
    QList<qint64> times;
    qsizetype from = 0;
    for (const QByteArray &command : commands) {
        const qsizetype at = sent.indexOf(command, from);
        times << (at < 0 ? -1 : byteTimes.at(at));
        from = at < 0 ? from : at + command.size();
    }
    return times;
}

// Where the bar stood after each change it reported.
QList<int> barPositions(const QSignalSpy &bar)
{
    QList<int> positions;
    for (const QList<QVariant> &change : bar)
        positions << change.at(0).toInt();
    return positions;
}

// An image with hexadecimal letters in it, so that case matters: OUT-2 and OUT-4 N.C.,
// delays 10 to 15, OUT-1..OUT-3 feedback, PTT current-keyed, all tones, timeout 12.
const QByteArray kLetteredImage = "0A0B0C0D0E0F0A0B0C0D0E200107070C";

} // namespace

class tst_Transfers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void read_data();
    void read();
    void readAfterCloseBoxStartsTheBarOver();
    void write_data();
    void write();
    void writeSendsTheDefaultCommandAtItsGaps();
    void unopenablePort_data();
    void unopenablePort();
    void retryAfterThePortIsFreed();
    void boxPulledDuringRead();
    void endRequestedMidTransfer_data();
    void endRequestedMidTransfer();
    void lastCommandLeavesAtTheLineSpeed_data();
    void lastCommandLeavesAtTheLineSpeed();
    void earlyClickOnYesDoesNothing_data();
    void earlyClickOnYesDoesNothing();
    void keyOnYesRuns_data();
    void keyOnYesRuns();
    void realTimeRead();
    void realTimeWrite();

private:
    void setWindowImage(const QByteArray &image);

    QStringList warningTexts() const;
    // The windows and the box, with the transfers' waits multiplied by waitScale.
    bool start(double waitScale);
    // Again, with the waits as they are in use.
    bool startAtRealTime();

    std::unique_ptr<SetupTransferBench> m_bench;
    RecordingMessageBoxes *m_boxes = nullptr;
    TestStation *m_station = nullptr;
    SequencerEmulator *m_box = nullptr;
};

void tst_Transfers::init()
{
    QVERIFY(start(kFastScale));
}

bool tst_Transfers::startAtRealTime()
{
    cleanup();
    return start(1.0);
}

bool tst_Transfers::start(double waitScale)
{
    m_bench = std::make_unique<SetupTransferBench>(waitScale);
    // At a tenth of the waits the read-back allows 100 ms: the box answers unpaced.
    if (!m_bench->start()) {
        qWarning("%s", qPrintable(m_bench->error()));
        return false;
    }
    m_boxes = &m_bench->boxes();
    m_station = &m_bench->station();
    m_box = &m_bench->box();
    // The transfer buttons, the bar and the result fields share the page a user starts from.
    Main_Form->PageControl1->setCurrentWidget(Main_Form->TabSheet6);
    return QTest::qWaitForWindowExposed(Main_Form);
}

void tst_Transfers::cleanup()
{
    m_box = nullptr;
    m_station = nullptr;
    m_boxes = nullptr;
    m_bench.reset();
}

QStringList tst_Transfers::warningTexts() const
{
    QStringList texts;
    for (const RecordingMessageBoxes::Box &box :
         m_boxes->boxesOf(RecordingMessageBoxes::Kind::WarningAbortRetry))
        texts << box.title + QLatin1String(": ") + box.text;
    return texts;
}

void tst_Transfers::setWindowImage(const QByteArray &image)
{
    QByteArray answer = "S77" + image + "\r\n";
    const std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer);
    QVERIFY(decoded);
    Main_Form->LoadSettingsIntoWindow(decoded->settings, QStringLiteral("Unknown"));
    QCOMPARE(EncodeSettingsImage(Main_Form->ReadSettingsFromWindow()), image);
}

void tst_Transfers::read_data()
{
    QTest::addColumn<QByteArray>("image");   // what the box holds
    QTest::addColumn<QByteArray>("version"); // what it reports as its firmware
    QTest::addColumn<QByteArray>("extra");   // sent after each answer
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<int>("replyDelayMs"); // at full length; scaled like the waits
    QTest::addColumn<bool>("noiseFirst");  // a report left waiting before the read
    QTest::addColumn<bool>("success");

    const QByteArray none;
    QTest::newRow("valid answer fills the window")
        << kLetteredImage << QByteArray("3B") << none << false << false << 0 << false << true;
    QTest::newRow("OUT-3 off loads OFF from OUT-3 on")
        << QByteArray("00010203040506070809100201000703") << QByteArray("12") << none << false
        << false << 0 << false << true;
    QTest::newRow("40 characters, 37th a line feed")
        << kLetteredImage << QByteArray("12") << QByteArray("XYZ") << false << false << 0 << false
        << true;
    QTest::newRow("lower-case digits read as upper-case")
        << kLetteredImage << QByteArray("12") << none << false << true << 0 << false << true;
    QTest::newRow("bytes waiting before the request are purged")
        << kLetteredImage << QByteArray("12") << none << false << false << 0 << true << true;
    QTest::newRow("silent box") << kLetteredImage << QByteArray("12") << none << true << false << 0
                                << false << false;
    QTest::newRow("answer twice the wait late")
        << kLetteredImage << QByteArray("12") << none << false << false << 11000 << false << false;
    QTest::newRow("36 characters") << kLetteredImage.left(31) << QByteArray("12") << none << false
                                   << false << 0 << false << false;
    QTest::newRow("delay index above 19 is refused")
        << QByteArray("0A140C0D0E0F0A0B0C0D0E200107070C") << QByteArray("12") << none << false
        << false << 0 << false << false;
}

void tst_Transfers::read()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, extra);
    QFETCH(bool, silent);
    QFETCH(bool, lowerCase);
    QFETCH(int, replyDelayMs);
    QFETCH(bool, noiseFirst);
    QFETCH(bool, success);

    m_box->setStoredImage(image);
    m_box->setFirmwareVersion(version);
    m_box->setFaults({.silent = silent,
                      .replyDelayMs = int(replyDelayMs * kFastScale),
                      .lowerCaseHex = lowerCase,
                      .extraBytes = extra});
    if (noiseFirst) {
        // A status report asked for by someone else and never taken waits on the line.
        TQCCom32 other;
        QVERIFY(other.Open());
        other.Send("M\r\n");
        QTRY_COMPARE(other.InCount(), 11);
        other.Close();
        m_box->clearTrace();
    }
    const SequencerSettings before = Main_Form->ReadSettingsFromWindow();
    QSignalSpy bar(Main_Form->ProgressBar1, &QProgressBar::valueChanged);
    // The window stays alive during the waits: the bar is painted.
    EventCounter painted(QEvent::Paint);
    Main_Form->ProgressBar1->installEventFilter(&painted);

    Main_Form->BitBtn4Click();
    QVERIFY(Confirm_Read->isVisible());
    QSignalSpy finished(Main_Form, &TMain_Form::transferFinished);
    std::optional<AnswerFirst> answer;
    if (!silent && replyDelayMs == 0)
        answer.emplace(Transfer::Read, *m_box);
    Confirm_Read->Read_YES_butClick();
    // While the box is given its time: dialog gone, window disabled and still painting.
    QVERIFY(!Confirm_Read->isVisible());
    QVERIFY(!Main_Form->takesInput());
    QCOMPARE(Main_Form->Label13->text(), QStringLiteral("In Progress "));
    QCOMPARE(resultBackground(), QColor(255, 255, 0));
    QVERIFY(Main_Form->line().Opened());
    QTRY_VERIFY(painted.count > 0 && Main_Form->ProgressBar1->value() == 20);
    QVERIFY(!Main_Form->close());
    QVERIFY(Main_Form->isVisible());
    QVERIFY(Main_Form->transferRunning());
    QVERIFY(finished.wait(30000));

    const QList<int> positions = barPositions(bar);
    QVERIFY(!Main_Form->line().Opened());
    QVERIFY(!Main_Form->takesInput());
    QVERIFY(m_station->waitForReceived("S\r\nR\r\n"));
    if (answer)
        QVERIFY(answer->answered());
    if (replyDelayMs > 0) {
        // The answer did come, but only once the read had taken what had arrived and
        // ended the exchange.
        QVERIFY(QTest::qWaitFor([&] { return m_box->sent().contains('\n'); }, 20000));
        const qint64 ended = arrivalTimes(m_box->trace(), {"S\r\n", "R\r\n"}).at(1);
        QVERIFY2(ended >= 0 && firstAnswerTime(m_box->trace()) > ended,
                 qPrintable(QStringLiteral("answer at %1 ms, R at %2 ms")
                                .arg(firstAnswerTime(m_box->trace()))
                                .arg(ended)));
    }
    QCOMPARE(m_boxes->boxes.size(), 0);
    checkResultShown(success, QString::fromLatin1(version));
    if (success) {
        QCOMPARE(positions, (QList<int>{20, 40, 60, 80, 100}));
        QCOMPARE(EncodeSettingsImage(Main_Form->ReadSettingsFromWindow()), image.toUpper());
    } else {
        QCOMPARE(positions, (QList<int>{20, 40, 60, 80}));
        QVERIFY(Main_Form->ReadSettingsFromWindow() == before);
    }

    // Dismissing the result gives the window back, ready for the next transfer.
    QTest::mouseClick(success ? Success_Popup->Button1 : Error_Popup->Button1, Qt::LeftButton);
    QVERIFY(Main_Form->takesInput());
    QTest::mouseClick(Main_Form->BitBtn4, Qt::LeftButton);
    QVERIFY(Confirm_Read->isVisible());
}

// The close box keeps a full bar; the next read then wraps it and starts over.
void tst_Transfers::readAfterCloseBoxStartsTheBarOver()
{
    QVERIFY(runTransfer(Transfer::Read));
    QVERIFY(Success_Popup->isVisible());
    QVERIFY(Success_Popup->close());
    QCOMPARE(Main_Form->ProgressBar1->value(), 100);

    m_box->setFaults({.silent = true});
    QSignalSpy bar(Main_Form->ProgressBar1, &QProgressBar::valueChanged);
    QVERIFY(runTransfer(Transfer::Read));
    QCOMPARE(barPositions(bar), (QList<int>{0, 20, 40, 60}));
    QVERIFY(Error_Popup->isVisible());
}

void tst_Transfers::write_data()
{
    QTest::addColumn<QByteArray>("windowImage"); // the settings the window shows
    QTest::addColumn<QByteArray>("boxImage");    // what the box holds before
    QTest::addColumn<bool>("ignoreWrites");
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("success");

    QTest::newRow("echoing box") << kLetteredImage << kDefaultImage << false << false << false
                                 << true;
    QTest::newRow("lower-case read-back")
        << kLetteredImage << kDefaultImage << false << true << false << false;
    QTest::newRow("ignores the command but already holds the settings")
        << kLetteredImage << kLetteredImage << true << false << false << true;
    QTest::newRow("ignores the command and holds other settings")
        << kLetteredImage << kDefaultImage << true << false << false << false;
    QTest::newRow("silent box") << kLetteredImage << kDefaultImage << false << false << true
                                << false;
}

void tst_Transfers::write()
{
    QFETCH(QByteArray, windowImage);
    QFETCH(QByteArray, boxImage);
    QFETCH(bool, ignoreWrites);
    QFETCH(bool, lowerCase);
    QFETCH(bool, silent);
    QFETCH(bool, success);

    setWindowImage(windowImage);
    m_box->setStoredImage(boxImage);
    m_box->setFirmwareVersion("4C");
    m_box->setFaults({.silent = silent, .lowerCaseHex = lowerCase, .ignoreWrites = ignoreWrites});
    Main_Form->Label10->setText(QStringLiteral("Unknown"));
    const SequencerSettings before = Main_Form->ReadSettingsFromWindow();
    QSignalSpy bar(Main_Form->ProgressBar1, &QProgressBar::valueChanged);

    Main_Form->BitBtn3Click();
    QVERIFY(Confirm_Write->isVisible());
    QSignalSpy finished(Main_Form, &TMain_Form::transferFinished);
    std::optional<AnswerFirst> answer;
    if (!silent)
        answer.emplace(Transfer::Write, *m_box);
    Confirm_Write->Save_YES_butClick();
    QVERIFY(!Confirm_Write->isVisible());
    QVERIFY(!Main_Form->takesInput());
    QCOMPARE(Main_Form->Label13->text(), QStringLiteral(" In Progress "));
    QCOMPARE(resultBackground(), QColor(255, 255, 0));
    QVERIFY(finished.wait(30000));

    QCOMPARE(barPositions(bar), (QList<int>{17, 34, 51, 68, 85, 100}));
    QVERIFY(!Main_Form->line().Opened());
    QVERIFY(!Main_Form->takesInput());
    QVERIFY(Main_Form->ReadSettingsFromWindow() == before);
    // The last "R" leaves just before the port closes; the box may still be reading it.
    QVERIFY(m_station->waitForReceived(BuildWriteCommand(windowImage) + "R\r\nS\r\nR\r\n"));
    if (answer)
        QVERIFY(answer->answered());
    QCOMPARE(m_boxes->boxes.size(), 0);
    checkResultShown(success, QStringLiteral("4C"));

    QTest::mouseClick(success ? Success_Popup->Button1 : Error_Popup->Button1, Qt::LeftButton);
    QVERIFY(Main_Form->takesInput());
    QCOMPARE(Main_Form->ProgressBar1->value(), success ? 0 : 100);
}

// The start-up window's command, then "R", "S", "R", each after its wait.
void tst_Transfers::writeSendsTheDefaultCommandAtItsGaps()
{
    const AnswerFirst answer(Transfer::Write, *m_box);
    QVERIFY(runTransfer(Transfer::Write));
    QVERIFY(answer.answered());
    QVERIFY(Success_Popup->isVisible());
    QVERIFY(m_station->waitForReceived(kDefaultCommand + "R\r\nS\r\nR\r\n"));
    const QList<qint64> at =
        arrivalTimes(m_box->trace(), {kDefaultCommand, "R\r\n", "S\r\n", "R\r\n"});
    QVERIFY(!at.contains(-1));
    QVERIFY2(holdsTheWait(at[1] - at[0], 5500 * kFastScale) &&
                 holdsTheWait(at[2] - at[1], 1500 * kFastScale) &&
                 holdsTheWait(at[3] - at[2], 1000 * kFastScale),
             qPrintable(gapText(at)));
}

void tst_Transfers::unopenablePort_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("held"); // false: COM1 names no device
    QTest::addColumn<int>("warnings");
    QTest::newRow("read, port held by another program") << false << true << 4;
    QTest::newRow("read, no device") << false << false << 4;
    QTest::newRow("write, port held by another program") << true << true << 6;
    QTest::newRow("write, no device") << true << false << 6;
}

// Every call that tries to open shows the component's warning; each is answered Abort,
// the script goes on to its end and the failure display follows.
void tst_Transfers::unopenablePort()
{
    QFETCH(bool, write);
    QFETCH(bool, held);
    QFETCH(int, warnings);

    TQCCom32 holder;
    if (held)
        QVERIFY(holder.Open());
    else
        QVERIFY2(m_station->makeMissingPort(1), qPrintable(m_station->error()));

    QVERIFY(runTransfer(write ? Transfer::Write : Transfer::Read));
    QCOMPARE(m_boxes->boxes.size(), warnings);
    const QStringList shown = warningTexts();
    QCOMPARE(shown.size(), warnings);
    for (const QString &warning : shown)
        QVERIFY2(warning.startsWith(QLatin1String("Warning: Error opening COM1")),
                 qPrintable(warning));
    QVERIFY(Error_Popup->isVisible());
    QCOMPARE(Main_Form->Label13->text(), QStringLiteral(" Failure "));
    QCOMPARE(Main_Form->Label10->text(), QStringLiteral(" Unknown "));
    QCOMPARE(Main_Form->ProgressBar1->value(), write ? 100 : 80);
    QVERIFY(!Main_Form->line().Opened());
    if (held)
        QCOMPARE(m_box->received(), QByteArray());

    Error_Popup->Button1Click();
    QVERIFY(Main_Form->takesInput());
}

// The user frees the port (closes the monitor, say) and answers Retry: the read goes on as
// if the port had opened at once.
void tst_Transfers::retryAfterThePortIsFreed()
{
    m_box->setStoredImage(kLetteredImage);
    auto holder = std::make_unique<TQCCom32>();
    QVERIFY(holder->Open());
    m_boxes->warningHandler = [&holder](const RecordingMessageBoxes::Box &) {
        holder.reset();
        return MessageBoxes::WarningAnswer::Retry;
    };
    QVERIFY(runTransfer(Transfer::Read));
    QCOMPARE(warningTexts().size(), 1);
    QVERIFY(Success_Popup->isVisible());
    QCOMPARE(EncodeSettingsImage(Main_Form->ReadSettingsFromWindow()), kLetteredImage);
}

// A box unplugged while it is given its time: no answer, the failure display, and the
// window usable after the dialog.
void tst_Transfers::boxPulledDuringRead()
{
    m_box->setFaults({.silent = true});
    const SequencerSettings before = Main_Form->ReadSettingsFromWindow();
    Main_Form->BitBtn4Click();
    QSignalSpy finished(Main_Form, &TMain_Form::transferFinished);
    Confirm_Read->Read_YES_butClick();
    m_box->stop();
    QVERIFY(finished.wait(30000));
    QVERIFY(Error_Popup->isVisible());
    QCOMPARE(Main_Form->Label13->text(), QStringLiteral(" Failure "));
    QVERIFY(Main_Form->ReadSettingsFromWindow() == before);
    QVERIFY(!Main_Form->line().Opened());
    Error_Popup->Button1Click();
    QVERIFY(Main_Form->takesInput());
}

// The real waits: the box is asked, the read does not end before 7 s and the answer paced
// at the line rate is complete in time.
namespace {

struct Confirmation
{
    QPushButton *transferButton;
    QWidget *dialog;
    QPushButton *yes;
    bool (*running)();
};

Confirmation confirmationFor(Transfer transfer)
{
    if (transfer == Transfer::Read)
        return {Main_Form->BitBtn4, Confirm_Read, Confirm_Read->Read_YES_but,
                [] { return Main_Form->transferRunning(); }};
    return {Main_Form->BitBtn3, Confirm_Write, Confirm_Write->Save_YES_but,
            [] { return Main_Form->transferRunning(); }};
}

void addTransferRows()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::newRow("read") << Transfer::Read;
    QTest::newRow("write") << Transfer::Write;
}

} // namespace

void tst_Transfers::endRequestedMidTransfer_data()
{
    addTransferRows();
}

// A signal asks the program to end while the box is given its time: the box's exchange is
// closed and the line is as another program left it before the program goes, with no
// result dialog.
void tst_Transfers::endRequestedMidTransfer()
{
    QFETCH(Transfer, transfer);
    QVERIFY(setForeignLine(m_box->slavePath(), 9600, true));
    const QByteArray command = transfer == Transfer::Read ? QByteArray("S\r\n") : kDefaultCommand;
    if (transfer == Transfer::Read) {
        Main_Form->BitBtn4Click();
        Confirm_Read->Read_YES_butClick();
    } else {
        Main_Form->BitBtn3Click();
        Confirm_Write->Save_YES_butClick();
    }
    QVERIFY(m_station->waitForReceived(command, 10000));
    QVERIFY(Main_Form->transferRunning());
    Main_Form->EndProgram();
    QVERIFY(QTest::qWaitFor([] { return !Main_Form->transferRunning(); }, 10000));

    QVERIFY(m_station->waitForReceived(command + "R\r\n"));
    QVERIFY(!Main_Form->line().Opened());
    QCOMPARE(m_box->lineSettings().baud, 9600);
    QVERIFY(!m_box->lineSettings().raw);
    QVERIFY(!exclusiveFlagSet(m_box->slavePath()));
    QVERIFY(!Error_Popup->isVisible());
    QVERIFY(!Success_Popup->isVisible());
}

void tst_Transfers::lastCommandLeavesAtTheLineSpeed_data()
{
    addTransferRows();
}

// Another program left the line at 9600, so closing the port puts that speed back: the
// final "R" of either transfer must be off the wire first, or the box reads garbage and
// the exchange is never closed.
void tst_Transfers::lastCommandLeavesAtTheLineSpeed()
{
    QFETCH(Transfer, transfer);
    QVERIFY(setForeignLine(m_box->slavePath(), 9600, false));

    const AnswerFirst answer(transfer, *m_box);
    QVERIFY(runTransfer(transfer));
    QVERIFY(answer.answered());
    checkResultShown(true, QStringLiteral("12"));
    const QByteArray sent =
        transfer == Transfer::Read ? QByteArray("S\r\nR\r\n") : kDefaultCommand + "R\r\nS\r\nR\r\n";
    QVERIFY2(m_station->waitForReceived(sent),
             qPrintable(QStringLiteral("received %1, garbled %2")
                            .arg(QString::fromLatin1(m_box->received().toHex(' ')),
                                 QString::fromLatin1(m_box->garbled()))));
    QCOMPARE(m_box->garbled(), QByteArray());
    QCOMPARE(m_box->lineSettings().baud, 9600);
}

void tst_Transfers::earlyClickOnYesDoesNothing_data()
{
    addTransferRows();
}

// The confirmation opens where the transfer button was, so the second click of a
// double-click on the button lands on YES: neither it nor a double-click of its own may
// answer for the user. A click once the dialog has been in sight a while does.
void tst_Transfers::earlyClickOnYesDoesNothing()
{
    QFETCH(Transfer, transfer);
    const Confirmation confirm = confirmationFor(transfer);
    const AnswerFirst answer(transfer, *m_box);

    QTest::mouseClick(confirm.transferButton, Qt::LeftButton);
    QVERIFY(confirm.dialog->isVisible());
    QTest::mouseClick(confirm.yes, Qt::LeftButton);
    QTest::mouseDClick(confirm.yes, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(confirm.dialog));
    QTest::mouseClick(confirm.yes, Qt::LeftButton);
    QVERIFY(confirm.dialog->isVisible());
    QVERIFY(!confirm.running());
    QVERIFY(!Main_Form->line().Opened());

    // Anything sent would have reached the box by the time the user looks again.
    QTest::qWait(2 * QGuiApplication::styleHints()->mouseDoubleClickInterval());
    QCOMPARE(m_box->received(), QByteArray());
    QVERIFY(confirm.dialog->isVisible());

    QTest::mouseClick(confirm.yes, Qt::LeftButton);
    QVERIFY(!confirm.dialog->isVisible());
    QVERIFY(confirm.running());
    QTRY_VERIFY_WITH_TIMEOUT(!confirm.running(), 30000);
    QVERIFY(answer.answered());
    checkResultShown(true, QStringLiteral("12"));
    const QByteArray first = transfer == Transfer::Read ? "S\r\n" : kDefaultCommand;
    QVERIFY(m_box->received().startsWith(first));
    QCOMPARE(m_box->received().count(first), 1);
}

void tst_Transfers::keyOnYesRuns_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<int>("key");
    QTest::newRow("read, Enter") << Transfer::Read << int(Qt::Key_Return);
    QTest::newRow("read, Space") << Transfer::Read << int(Qt::Key_Space);
    QTest::newRow("write, Enter") << Transfer::Write << int(Qt::Key_Return);
    QTest::newRow("write, Space") << Transfer::Write << int(Qt::Key_Space);
}

// A key on a focused YES is a deliberate answer, however soon after the dialog showed.
void tst_Transfers::keyOnYesRuns()
{
    QFETCH(Transfer, transfer);
    QFETCH(int, key);
    const Confirmation confirm = confirmationFor(transfer);
    const AnswerFirst answer(transfer, *m_box);

    QTest::mouseClick(confirm.transferButton, Qt::LeftButton);
    QVERIFY(confirm.dialog->isVisible());
    confirm.yes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(confirm.yes, Qt::Key(key));
    QVERIFY(!confirm.dialog->isVisible());
    QVERIFY(confirm.running());
    QTRY_VERIFY_WITH_TIMEOUT(!confirm.running(), 30000);
    QVERIFY(answer.answered());
    checkResultShown(true, QStringLiteral("12"));
}

void tst_Transfers::realTimeRead()
{
    QVERIFY(startAtRealTime());
    m_box->setPaced(true);
    m_box->setStoredImage(kLetteredImage);
    QVERIFY(justBeforeAWholeSecond());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(runTransfer(Transfer::Read));
    const qint64 took = clock.elapsed();
    QVERIFY(Success_Popup->isVisible());
    const QList<qint64> at = arrivalTimes(m_box->trace(), {"S\r\n", "R\r\n"});
    QVERIFY(!at.contains(-1));
    QVERIFY2(holdsTheWait(at[1] - at[0], 5500), qPrintable(gapText(at)));
    QVERIFY2(took >= 5500 + 1500, qPrintable(QString::number(took)));
}

void tst_Transfers::realTimeWrite()
{
    QVERIFY(startAtRealTime());
    m_box->setPaced(true);
    setWindowImage(kLetteredImage);
    QVERIFY(justBeforeAWholeSecond());
    QVERIFY(runTransfer(Transfer::Write));
    QVERIFY(Success_Popup->isVisible());
    QCOMPARE(m_box->storedImage(), kLetteredImage);
    QVERIFY(m_station->waitForReceived(BuildWriteCommand(kLetteredImage) + "R\r\nS\r\nR\r\n"));
    const QList<qint64> at = arrivalTimes(
        m_box->trace(), {BuildWriteCommand(kLetteredImage), "R\r\n", "S\r\n", "R\r\n"});
    QVERIFY(!at.contains(-1));
    QVERIFY2(holdsTheWait(at[1] - at[0], 5500) && holdsTheWait(at[2] - at[1], 1500) &&
                 holdsTheWait(at[3] - at[2], 1000),
             qPrintable(gapText(at)));
}

QTEST_MAIN(tst_Transfers)
#include "tst_transfers.moc"
