// SPDX-License-Identifier: GPL-3.0-or-later
#include "Confirm_Read_Form.h"
#include "main_window.h"
#include "settings_file.h"
#include "setup_program.h"
#include "setup_transfers.h"
#include "test_files.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Test columns pass their values by metatype, so the settings record has to be declared as one
// before addColumn and QFETCH use it. The macro specialises a global template and so stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(SequencerSettings)

namespace {

// `first` counts outputs from 1 and the array from 0, so offFrom(3) switches off indexes 2 up to
// the last and leaves OUT-1 and OUT-2 at their start-up state. A `first` below 1 would write
// before the array.
SequencerSettings offFrom(int first)
{
    SequencerSettings s;
    for (int k = first - 1; k < kOutputCount; ++k)
        s.OutputState[k] = OutputState::Off;
    return s;
}

// `timeoutDelay` is an index into the timeout list, not a time. Whatever is not a tone setting
// keeps its start-up value.
SequencerSettings tones(bool switching, bool timeout, bool alarm, int timeoutDelay)
{
    SequencerSettings s;
    s.SwitchingTones = switching;
    s.TimeoutTone = timeout;
    s.FeedbackAlarmTone = alarm;
    s.TimeoutDelay = timeoutDelay;
    return s;
}

// Far from every row's settings, so a load that misses a setting shows.
SequencerSettings otherSettings()
{
    SequencerSettings s;
    s.OutputState.fill(OutputState::NormallyClosed);
    s.TxDelay.fill(5);
    s.RxDelay.fill(6);
    s.FeedbackEnabled.fill(true);
    s.PttLogic = PttLogic::NoCurrentKeyed;
    s.SwitchingTones = false;
    s.TimeoutTone = true;
    s.FeedbackAlarmTone = false;
    s.TimeoutDelay = 9;
    return s;
}

// A file whose image is `image`, with its checksum right.
QByteArray fileWith(const QByteArray &image, const QByteArray &more = {})
{
    return "Zentrova TR Sequencer settings, version 1\nImage = " + image +
           "\nChecksum = " + WriteCommandChecksum(image) + "\n" + more;
}

} // namespace

// Drives the settings file functions of the real main window on a test bench. Qt Test calls init()
// and cleanup() around each data row, so no row sees the window another row left. Most tests load
// known settings, save or open a file, then read the window back and look at the recorded message
// boxes and the bytes the box received.
class tst_SettingsFileWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void saveThenOpen_data();
    void saveThenOpen();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void saveFailureShown();
    void buttonsFitThePage();
    void disabledWindowIgnoresShortcuts();
    void programOpensFile();

private:
    // Nothing of a transfer moved: no byte on the line, result fields and bar as at start.
    void checkNoTransfer();

    // Holds the bench from init() to cleanup(). programOpensFile() empties it early.
    std::unique_ptr<SetupTransferBench> m_bench;
};

// If a check in here fails, Qt Test skips the test function for that row, so the tests can use
// Main_Form without testing it first.
void tst_SettingsFileWindow::init()
{
    m_bench = std::make_unique<SetupTransferBench>(0.05);
    QVERIFY2(m_bench->start(), qPrintable(m_bench->error()));
    QVERIFY(QTest::qWaitForWindowExposed(Main_Form));
}

// Runs after a failed test too, so an early return from a check leaves no bench behind. Resetting
// a pointer that is already empty does nothing.
void tst_SettingsFileWindow::cleanup()
{
    m_bench.reset();
}

// A failed check in here returns only from this helper. The calling test is marked as failed but
// carries on with its next line.
void tst_SettingsFileWindow::checkNoTransfer()
{
    QTest::qWait(50); // anything sent would have reached the box by now
    QCOMPARE(m_bench->box().received(), QByteArray());
    QCOMPARE(Main_Form->Label13->text(), QStringLiteral("None"));
    // Tests that load settings first pass the same "Unknown" to LoadSettingsIntoWindow, so one
    // expected text serves both them and the test that loads nothing.
    QCOMPARE(Main_Form->Label10->text(), QStringLiteral("Unknown"));
    QCOMPARE(Main_Form->ProgressBar1->value(), 0);
    QVERIFY(Main_Form->takesInput());
}

void tst_SettingsFileWindow::saveThenOpen_data()
{
    QTest::addColumn<SequencerSettings>("settings");
    QTest::newRow("start-up settings") << SequencerSettings{};
    SequencerSettings s;
    s.OutputState = {OutputState::NormallyClosed, OutputState::NormallyOpen,
                     OutputState::NormallyClosed, OutputState::NormallyOpen,
                     OutputState::NormallyClosed, OutputState::NormallyOpen};
    s.FeedbackEnabled = {false, true, false, true, true, false};
    s.PttLogic = PttLogic::NoCurrentKeyed;
    QTest::newRow("N.O. and N.C. mixed, feedback, no-current PTT") << s;
    // `s` still has the feedback and PTT values of the row above. Each row stored its own copy, so
    // changing `s` now does not alter that row.
    s.OutputState.fill(OutputState::NormallyClosed);
    QTest::newRow("all N.C.") << s;
    // Starts at OUT-3 because that is the first output the image's in-use codes can mark as off.
    // offFrom(3) turns four outputs off, offFrom(6) only the last.
    for (int first = 3; first <= 6; ++first)
        QTest::addRow("OFF from OUT-%d", first) << offFrom(first);
    SequencerSettings d;
    // Delays are list indexes: 0 is the first item, 20 ms, and 19 the last, 1000 ms.
    d.TxDelay.fill(0);
    d.RxDelay.fill(0);
    QTest::newRow("every delay 20 ms") << d;
    d.TxDelay.fill(19);
    d.RxDelay.fill(19);
    QTest::newRow("every delay 1000 ms") << d;
    // TX and RX hold opposite ends at each index, so swapping the two lists, or shifting one by a
    // place, changes the result.
    d.TxDelay = {0, 19, 0, 19, 0};
    d.RxDelay = {19, 0, 19, 0, 19};
    QTest::newRow("delays at both ends") << d;
    // The three low bits of `mask` give all eight tone combinations. The delay follows bit 0: mask
    // 2 has the timeout tone on with delay 0, mask 3 has it on with 19. Masks 0 and 1 do the same
    // with it off, so a delay must survive the file even while its tone is off.
    for (int mask = 0; mask < 8; ++mask) {
        const bool switching = mask & 1, timeout = mask & 2, alarm = mask & 4;
        const int delay = mask % 2 == 0 ? 0 : 19;
        QTest::addRow("tones %s %s %s, timeout %d", switching ? "on" : "off",
                      timeout ? "on" : "off", alarm ? "on" : "off", delay)
            << tones(switching, timeout, alarm, delay);
    }
}

// Takes the settings from window to file and back twice, the second time over a window with
// outputs switched off.
void tst_SettingsFileWindow::saveThenOpen()
{
    QFETCH(SequencerSettings, settings);
    const QString path = m_bench->station().path() + "/mast.zts";
    Main_Form->LoadSettingsIntoWindow(settings, QStringLiteral("Unknown"));
    // Shows first that the window can hold these settings, so a later mismatch points to the file
    // and not to loading or reading the window.
    QCOMPARE(Main_Form->ReadSettingsFromWindow(), settings);

    QVERIFY(Main_Form->SaveSettingsFile(path));
    QCOMPARE(readFile(path), FormatSettingsFile(settings));

    // Replaces what was saved, since opening the file would otherwise pass without changing
    // anything.
    Main_Form->LoadSettingsIntoWindow(otherSettings(), QStringLiteral("Unknown"));
    QVERIFY(Main_Form->OpenSettingsFile(path));
    QCOMPARE(Main_Form->ReadSettingsFromWindow(), settings);
    // The timeout list is open exactly while the timeout tone is on, as after a read.
    QCOMPARE(Main_Form->ComboBox12->isEnabled(), settings.TimeoutTone);
    QVERIFY(m_bench->boxes().boxes.isEmpty());
    checkNoTransfer();

    // Over a window whose outputs were off from OUT-3, the file's outputs are open to the
    // user as after a load into a fresh window.
    QString enabled;
    // Keeps one character per output group, 1 for enabled and 0 for disabled, as the first opening
    // left them. It is compared with the same string after the second opening.
    for (const TRadioGroup *group : Main_Form->outputGroups())
        enabled += group->isEnabled() ? u'1' : u'0';
    SequencerSettings off = otherSettings();
    for (int k = 2; k < kOutputCount; ++k)
        off.OutputState[k] = OutputState::Off;
    Main_Form->LoadSettingsIntoWindow(off, QStringLiteral("Unknown"));
    QVERIFY(Main_Form->OpenSettingsFile(path));
    QString again;
    for (const TRadioGroup *group : Main_Form->outputGroups())
        again += group->isEnabled() ? u'1' : u'0';
    QCOMPARE(again, enabled);
    QCOMPARE(Main_Form->ReadSettingsFromWindow(), settings);
}

void tst_SettingsFileWindow::refusedFileChangesNothing_data()
{
    // `text` is the file's content, and an empty one means that no file is written. `message` is
    // how the expected error begins after the folder's path.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    // With outputs off from OUT-4 the text has an "OUT-5 Rx = OFF" line for a later row to alter.
    // Each row edits its own copy.
    const QByteArray good = FormatSettingsFile(offFrom(4));
    // Puts a 0 in front of the checksum's digits and leaves the image alone.
    QTest::newRow("bad checksum") << QByteArray(good).replace("Checksum = ", "Checksum = 0")
                                  << "mast.zts, line 5: the checksum";
    // Image and checksum still agree here, so only the comparison of the readable line with the
    // image can refuse the file.
    QTest::newRow("contradicting line")
        << QByteArray(good).replace("OUT-5 Rx = OFF", "OUT-5 Rx = N.C.")
        << "mast.zts, line 10: \"OUT-5 Rx = N.C.\" contradicts the image";
    QTest::newRow("unknown format version")
        << QByteArray(good).replace("version 1", "version 7")
        << "mast.zts, line 1: format version \"7\" is not known";
    // The sixth pair of digits is 14 hexadecimal, which is 20, one past the last list index 19, or
    // 13 hexadecimal. The message gives both in hexadecimal.
    QTest::newRow("field the window cannot show")
        << fileWith("00080808081408080808082001000705")
        << "mast.zts, line 2: the image's TX delay OUT-5 to OUT-6 field is 14, which is no item of "
           "its list (the last, \"1000 ms\", is 13)";
    QTest::newRow("unknown line") << fileWith("00080808080808080808082001000705", "Port = 3\n")
                                  << "mast.zts, line 4: \"Port = 3\" is not a line";
    QTest::newRow("no file") << QByteArray() << "mast.zts: No such file or directory";
}

void tst_SettingsFileWindow::refusedFileChangesNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const QString path = m_bench->station().path() + "/mast.zts";
    // For the "no file" row nothing is written, so opening has to fail on a path that does not
    // exist.
    if (!text.isEmpty())
        QVERIFY(writeFile(path, text));
    // Settings unlike the start-up ones make it visible if a refused file was loaded in part or
    // reset the window.
    Main_Form->LoadSettingsIntoWindow(otherSettings(), QStringLiteral("Unknown"));

    QVERIFY(!Main_Form->OpenSettingsFile(path));
    const auto shown = m_bench->boxes().boxesOf(RecordingMessageBoxes::Kind::StopWait);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).title, QStringLiteral("Vornex"));
    // Only the beginning is compared, so the rest of the wording may change without breaking the
    // test.
    QVERIFY2(shown.at(0).text.startsWith(m_bench->station().path() + '/' + message),
             qPrintable(shown.at(0).text));
    QCOMPARE(Main_Form->ReadSettingsFromWindow(), otherSettings());
    checkNoTransfer();
}

void tst_SettingsFileWindow::saveFailureShown()
{
    // Windows reserves COM1 as a device name even with a folder in front of it, so the save has to
    // be refused by name.
    const QString path = m_bench->station().path() + "/COM1";
    QVERIFY(!Main_Form->SaveSettingsFile(path));
    const auto shown = m_bench->boxes().boxesOf(RecordingMessageBoxes::Kind::StopWait);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).text, path + ": is a device, not a file");
    checkNoTransfer();
}

void tst_SettingsFileWindow::buttonsFitThePage()
{
    TMain_Form &f = *Main_Form;
    // Widgets on a tab page that is not current are not visible, so the page must be brought up
    // before visibility and positions are checked.
    f.PageControl1->setCurrentWidget(f.TabSheet6);
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.OpenSettingsButton->text(), QStringLiteral("Open Settings\u2026"));
    QCOMPARE(f.SaveSettingsButton->text(), QStringLiteral("Save Settings\u2026"));
    QWidget *page = f.TabSheet6;
    // A widget's geometry is relative to its own parent. Mapping to the page gives controls in
    // different group boxes one common set of coordinates.
    auto inPage = [page](QWidget *w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
    for (QPushButton *button : {f.OpenSettingsButton, f.SaveSettingsButton}) {
        QVERIFY(button->isVisible());
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        // Inside its box's frame, below its caption, clear of every other control.
        QVERIFY(f.GroupBox2->contentsRect().contains(button->geometry()));
        for (QWidget *other : page->findChildren<QWidget *>()) {
            // Leaves out what may rightly overlap: the button itself, hidden widgets, its parents
            // and children, and group boxes, whose frames surround other controls.
            if (other == button || !other->isVisible() || other->isAncestorOf(button) ||
                button->isAncestorOf(other) || qobject_cast<QGroupBox *>(other))
                continue;
            QVERIFY2(!inPage(other).intersects(inPage(button)),
                     qPrintable(button->text() + " / " + other->accessibleName()));
        }
    }
    // Keyboard focus walks from the port box, past the Link Adapter button beside it, to
    // the two buttons.
    f.ComboBox11->setFocus();
    // Focus may arrive only after events have been handled, so the test waits for it before
    // following the Tab order.
    QVERIFY(QTest::qWaitFor([&] { return f.ComboBox11->hasFocus(); }));
    // Follows the focus chain to the next widget that takes Tab, passing over the combo box's own
    // inner widgets. Hidden or disabled widgets are not passed over, so one placed between these
    // controls would fail the test.
    auto nextStop = [&f](QWidget *from) {
        QWidget *next = from->nextInFocusChain();
        while (next && (!(next->focusPolicy() & Qt::TabFocus) || f.ComboBox11->isAncestorOf(next)))
            next = next->nextInFocusChain();
        return next;
    };
    QCOMPARE(nextStop(f.ComboBox11), f.LinkAdapterButton);
    QCOMPARE(nextStop(f.LinkAdapterButton), f.OpenSettingsButton);
    QCOMPARE(nextStop(f.OpenSettingsButton), f.SaveSettingsButton);

    QList<QKeySequence> keys;
    for (const QShortcut *shortcut : f.findChildren<QShortcut *>())
        keys += shortcut->keys();
    QVERIFY(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_O)));
    QVERIFY(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_S)));
}

void tst_SettingsFileWindow::disabledWindowIgnoresShortcuts()
{
    // A file dialog that came up anyway is closed, so a fault fails the test, not hangs it.
    QTimer guard;
    // A dialog's own event loop still runs timers, which lets this close a dialog that would
    // otherwise block the test. It repeats until `guard` goes out of scope.
    connect(&guard, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(200);
    Main_Form->BitBtn4Click(); // the read's confirmation takes the window
    QVERIFY(!Main_Form->takesInput());
    QWidget *before = QApplication::activeModalWidget();
    // Called directly, so a disabled button or shortcut cannot stop the call and the handlers
    // themselves must refuse.
    Main_Form->OpenSettingsClick();
    Main_Form->SaveSettingsClick();
    QCOMPARE(QApplication::activeModalWidget(), before);
    QVERIFY(Confirm_Read->isVisible());
    // Answers no, so the confirmation is finished with before cleanup() takes the bench down.
    Confirm_Read->Read_NO_butClick();
}

void tst_SettingsFileWindow::programOpensFile()
{
    // The bench and SetupProgram each bring up Main_Form, so the bench has to go first. Its
    // station folder is not used here; the file goes into a temporary one.
    m_bench.reset();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mast.zts");
    QVERIFY(writeFile(path, FormatSettingsFile(offFrom(5))));
    // Made before both programs and kept through both, so it also records a box shown while a
    // program is starting.
    auto boxes = std::make_unique<RecordingMessageBoxes>();
    {
        const SetupProgram program(path);
        QVERIFY(Main_Form->isVisible());
        // Retries while handling events, so it does not matter whether the file is loaded during
        // construction or shortly after.
        QTRY_COMPARE(Main_Form->ReadSettingsFromWindow(), offFrom(5));
    }
    {
        const SetupProgram program(path + ".missing");
        // The recorder is shared with the first program, so a count of one also shows that opening
        // the good file brought up no box.
        QTRY_COMPARE(boxes->boxes.size(), 1);
        QVERIFY(boxes->boxes.at(0).text.endsWith("mast.zts.missing: No such file or directory"));
        QCOMPARE(Main_Form->ReadSettingsFromWindow(), SequencerSettings{});
    }
}

// Creates a QApplication, which widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(tst_SettingsFileWindow)
#include "tst_settingsfilewindow.moc"
