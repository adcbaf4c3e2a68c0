// SPDX-License-Identifier: GPL-3.0-or-later
// Setup > Sound Device… on a real main window, offscreen, with the emulator behind the port:
// the list, the choice kept in the station's Dulcavel.ini beside the other settings, tried
// at once, and taken by the next run. The machines the tests run on have no sound cards,
// so the dialog is given the devices a station has; the listing itself is tried against a
// real sound server by the sound player's tests.

#include "Main_Form_LEDs.h"
#include "Sound_Device_Form.h"
#include "combo_box.h"
#include "headless_monitor.h"
#include "monitor_program.h"
#include "qccom32.h"
#include "test_files.h"
#include "test_station.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// What the window asks of the sounds, in order: "device:<name>" and "play:<file>".
class RecordingSound final : public SoundPlayer
{
public:
    QStringList asked;
    void play(const QString &fileName) override { asked << QStringLiteral("play:") + fileName; }
    void setDevice(const QString &device) override { asked << QStringLiteral("device:") + device; }
};

const QString kRadio = QStringLiteral("pulse:DEVICE=alsa_output.usb-CODEC-00.analog-stereo");
const QString kSpeakers = QStringLiteral("pulse:DEVICE=alsa_output.pci-0000_00_1f.3");
const QString kCard = QStringLiteral("plughw:CARD=PCH,DEV=0");

SoundDevices stationDevices()
{
    return {{{QStringLiteral("alsa_output.usb-CODEC-00.analog-stereo"),
              QStringLiteral("USB Audio CODEC")},
             {QStringLiteral("alsa_output.pci-0000_00_1f.3"), QStringLiteral("Built-in Audio")}},
            {{QStringLiteral("PCH"), QStringLiteral("HDA Intel PCH"), 0,
              QStringLiteral("ALC892 Analog")}}};
}

const QStringList kListed = {"Default device", "USB Audio CODEC (sound server)",
                             "Built-in Audio (sound server)",
                             "HDA Intel PCH: ALC892 Analog (sound card)"};

// Another setting in the same file, and a comment, that a choice must leave alone.
const QByteArray kIniBefore = "; the club station\n[Desktop]\nNotifications=false\n";

} // namespace

class tst_SoundDeviceDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuItem();
    void choiceIsTriedKeptAndTakenByTheNextRun_data();
    void choiceIsTriedKeptAndTakenByTheNextRun();
    void leavingWithoutOkChangesNothing_data();
    void leavingWithoutOkChangesNothing();
    void listingNeverHoldsUpThePoll();
    void headlessMonitorTakesTheSameDevice();

private:
    void startMonitor();
    void stopMonitor();
    // Opens the dialog from the menu and waits until it lists what the machine has.
    bool openDialog();
    QStringList listed() const;
    QString ini() const { return m_station->path() + QStringLiteral("/Dulcavel.ini"); }

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    RecordingSound m_sound;
    std::unique_ptr<MonitorProgram> m_program;
};

void tst_SoundDeviceDialog::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_SoundDeviceDialog::init()
{
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    m_sound.asked.clear();
}

void tst_SoundDeviceDialog::cleanup()
{
    stopMonitor();
    m_station.reset();
    m_boxes.reset();
}

void tst_SoundDeviceDialog::startMonitor()
{
    m_program = std::make_unique<MonitorProgram>(nullptr, &m_sound);
    QVERIFY(Sound_Device_Form);
    Sound_Device_Form->listDevices = stationDevices;
    QVERIFY(QTest::qWaitForWindowActive(Main_Form));
}

void tst_SoundDeviceDialog::stopMonitor()
{
    m_program.reset();
}

bool tst_SoundDeviceDialog::openDialog()
{
    QSignalSpy listedSpy(Sound_Device_Form, &TSound_Device_Form::devicesListed);
    Main_Form->SoundDevice1->trigger();
    return QTest::qWaitForWindowExposed(Sound_Device_Form) &&
           (listedSpy.size() > 0 || listedSpy.wait(10000));
}

QStringList tst_SoundDeviceDialog::listed() const
{
    QStringList texts;
    for (int i = 0; i < Sound_Device_Form->Device_ComboBox->count(); ++i)
        texts << Sound_Device_Form->Device_ComboBox->itemText(i);
    return texts;
}

void tst_SoundDeviceDialog::menuItem()
{
    startMonitor();
    QCOMPARE(Main_Form->SoundDevice1->text(), QStringLiteral("Sound Device\u2026"));
    QMenu *setup = nullptr;
    for (QAction *menu : Main_Form->menuBar()->actions())
        if (menu->text() == QLatin1String("Setup"))
            setup = menu->menu();
    QVERIFY(setup);
    QVERIFY(setup->actions().contains(Main_Form->SoundDevice1));
    QVERIFY(openDialog());
    QCOMPARE(Sound_Device_Form->windowTitle(), QStringLiteral("Sound Device"));
    QVERIFY(!Main_Form->takesInput());
    QCOMPARE(Sound_Device_Form->minimumSize(), Sound_Device_Form->maximumSize());
    // Without a choice kept, the default is chosen and the window was told so at start-up.
    QCOMPARE(listed(), kListed);
    QCOMPARE(Sound_Device_Form->Device_ComboBox->ItemIndex(), 0);
    QCOMPARE(m_sound.asked, QStringList{"device:"});
}

void tst_SoundDeviceDialog::choiceIsTriedKeptAndTakenByTheNextRun_data()
{
    QTest::addColumn<QByteArray>("kept"); // the [Sound] lines in the file at start
    QTest::addColumn<int>("shownAt");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("device");
    QTest::newRow("nothing kept, a server output picked") << QByteArray() << 0 << 2 << kSpeakers;
    QTest::newRow("an output kept, a card picked") << "[Sound]\nDevice=" + kRadio.toUtf8() + "\n"
                                                   << 1 << 3 << kCard;
    // Written by hand, without the quotes a comma needs in this file.
    QTest::newRow("a card kept by hand, the default picked")
        << QByteArray("[Sound]\nDevice=plughw:CARD=PCH,DEV=0\n") << 3 << 0 << QString();
    QTest::newRow("a device kept that is gone: shown, and kept by OK")
        << QByteArray("[Sound]\nDevice=headset_out\n") << 4 << 4 << "headset_out";
}

void tst_SoundDeviceDialog::choiceIsTriedKeptAndTakenByTheNextRun()
{
    QFETCH(QByteArray, kept);
    QFETCH(int, shownAt);
    QFETCH(int, pick);
    QFETCH(QString, device);
    QVERIFY(writeFile(ini(), kIniBefore + kept));
    startMonitor();
    QVERIFY(m_sound.asked.first().startsWith(QStringLiteral("device:")));
    const QString keptDevice = m_sound.asked.first().mid(7);

    QVERIFY(openDialog());
    QCOMPARE(Sound_Device_Form->Device_ComboBox->ItemIndex(), shownAt);
    if (shownAt == kListed.size())
        QCOMPARE(listed().last(), QStringLiteral("Not found: ") + keptDevice);
    else
        QCOMPARE(listed(), kListed);
    QTest::keyClick(Sound_Device_Form->Device_ComboBox, Qt::Key_Home);
    for (int i = 0; i < pick; ++i)
        QTest::keyClick(Sound_Device_Form->Device_ComboBox, Qt::Key_Down);
    m_sound.asked.clear();
    QTest::mouseClick(Sound_Device_Form->Sound_Device_OK_Butt, Qt::LeftButton);

    QVERIFY(!Sound_Device_Form->isVisible());
    QVERIFY(Main_Form->takesInput());
    // In force at once, and heard there at once.
    QCOMPARE(m_sound.asked, (QStringList{"device:" + device, "play:T1_Long.wav"}));
    // Every other line stays as it was; a new section comes after a blank line.
    QCOMPARE(readFile(ini()), kIniBefore + (kept.isEmpty() ? "\n" : "") +
                                  "[Sound]\nDevice=" + device.toUtf8() + "\n");

    // The next run sends its sounds to the same device from the start.
    stopMonitor();
    m_sound.asked.clear();
    startMonitor();
    QCOMPARE(m_sound.asked, QStringList{"device:" + device});
}

void tst_SoundDeviceDialog::leavingWithoutOkChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
}

void tst_SoundDeviceDialog::leavingWithoutOkChangesNothing()
{
    QFETCH(QString, how);
    const QByteArray before = kIniBefore + "[Sound]\nDevice=" + kRadio.toUtf8() + "\n";
    QVERIFY(writeFile(ini(), before));
    startMonitor();
    QCOMPARE(m_sound.asked, QStringList{"device:" + kRadio});
    QVERIFY(openDialog());
    QTest::keyClick(Sound_Device_Form->Device_ComboBox, Qt::Key_Down);
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(Sound_Device_Form->Sound_Device_Cancel_Butt, Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(Sound_Device_Form->Device_ComboBox, Qt::Key_Escape);
    else
        Sound_Device_Form->close();
    QVERIFY(!Sound_Device_Form->isVisible());
    QVERIFY(Main_Form->takesInput());
    QCOMPARE(m_sound.asked, QStringList{"device:" + kRadio});
    QCOMPARE(readFile(ini()), before);

    // Shown again, it shows what is in force, not what was left in the list.
    QVERIFY(openDialog());
    QCOMPARE(Sound_Device_Form->Device_ComboBox->ItemIndex(), 1);
}

// A sound server that takes its time to answer: the dialog shows the choice in force at
// once, the poll goes on meanwhile, and the operator's pick survives the list's arrival.
void tst_SoundDeviceDialog::listingNeverHoldsUpThePoll()
{
    startMonitor();
    QSemaphore answer;
    Sound_Device_Form->listDevices = [&answer] {
        answer.acquire();
        return stationDevices();
    };
    QSignalSpy listedSpy(Sound_Device_Form, &TSound_Device_Form::devicesListed);
    Main_Form->SoundDevice1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Sound_Device_Form));
    QCOMPARE(listed(), QStringList{"Default device"});
    QCOMPARE(Sound_Device_Form->Device_ComboBox->ItemIndex(), 0);

    QSignalSpy ticks(&m_program->core().Timer1, &QTimer::timeout);
    QVERIFY(ticks.wait(5000));
    QTRY_VERIFY(ticks.size() >= 5);
    QCOMPARE(listedSpy.size(), 0);

    answer.release();
    QVERIFY(listedSpy.wait(10000));
    QCOMPARE(listed(), kListed);
    QTest::keyClick(Sound_Device_Form->Device_ComboBox, Qt::Key_Down);
    QCOMPARE(Sound_Device_Form->Device_ComboBox->ItemIndex(), 1);

    // Shown again while a second listing is under way: the pick made meanwhile stays.
    Sound_Device_Form->Sound_Device_Cancel_ButtClick();
    Main_Form->SoundDevice1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Sound_Device_Form));
    QCOMPARE(listed(), kListed);
    QTest::keyClick(Sound_Device_Form->Device_ComboBox, Qt::Key_End);
    answer.release();
    QVERIFY(listedSpy.wait(10000));
    QCOMPARE(Sound_Device_Form->Device_ComboBox->ItemIndex(), kListed.size() - 1);
}

// The monitor without a window reads the same file and sends its sounds to the same device.
void tst_SoundDeviceDialog::headlessMonitorTakesTheSameDevice()
{
    QVERIFY(writeFile(ini(), kIniBefore + "[Sound]\nDevice=" + kCard.toUtf8() + "\n"));
    const Station station(m_station->path());
    TQCCom32 line(station.folder());
    {
        HeadlessMonitor monitor(station, line, m_sound);
        QCOMPARE(m_sound.asked, QStringList{"device:" + kCard});
    }
    QCOMPARE(readFile(ini()), kIniBefore + "[Sound]\nDevice=" + kCard.toUtf8() + "\n");
}

QTEST_MAIN(tst_SoundDeviceDialog)
#include "tst_sounddevicedialog.moc"
