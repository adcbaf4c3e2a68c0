// The monitor's start-up, polling and shutdown as a user meets them: a real window on the
// offscreen platform, the emulator on a real pseudo-terminal as the box, real files.

#include "Main_Form_LEDs.h"
#include "shape.h"
#include "test_files.h"
#include "test_station.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>

namespace {

const QColor kGray(128, 128, 128);
const QString kDesignPanel0 = QStringLiteral("PORT: COM1   LINK: FAIL");

} // namespace

class tst_MonitorStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startup_data();
    void startup();
    void pollTicksUnderStartupBox();
    void pollsTheBox();
    void linkFailsWhenSilentAndRecovers();
    void shutdown_data();
    void shutdown();
    void failedSaveKeepsRunning();
    void closeRefusedWhileDisabled();
    void programSavesWhenTerminated_data();
    void programSavesWhenTerminated();

private:
    QString optionsPath() const { return m_station->path() + QStringLiteral("/Dulcavel.cfg"); }
    bool makeForm();

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TMain_Form> m_form;
};

void tst_MonitorStart::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    m_boxes = std::make_unique<RecordingMessageBoxes>();
}

void tst_MonitorStart::cleanup()
{
    m_form.reset();
    m_boxes.reset();
    m_station.reset();
}

bool tst_MonitorStart::makeForm()
{
    m_form = std::make_unique<TMain_Form>();
    // Shown by the program entry when start-up stopped short of it.
    m_form->show();
    return QTest::qWaitForWindowExposed(m_form.get());
}

void tst_MonitorStart::startup_data()
{
    QTest::addColumn<QByteArray>("file"); // "none": no file; "folder": a folder in its place
    QTest::addColumn<int>("boxPort");
    QTest::addColumn<QString>("stopBox");
    QTest::addColumn<QString>("warning"); // start of the port warning, empty: none
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("panel0");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<bool>("tones");
    QTest::addColumn<bool>("timeoutTone");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QPoint>("position"); // (-1,-1): left to the window system

    const QPoint placed(-1, -1);
    const QString none;
    QTest::newRow("no file: COM1 and the defaults")
        << QByteArray("none") << 1 << none << none << true << QStringLiteral("PORT:COM1   LINK:OK")
        << 1 << "Default Banner Text" << false << false << 5 << placed;
    QTest::newRow("good file on COM2")
        << QByteArray("247\r\n118\r\n2\r\n  Station  \r\nTrue\r\nTrue\r\n3\r\n") << 2 << none
        << none << true << QStringLiteral("PORT:COM2   LINK:OK") << 2 << "  Station  " << true
        << true << 3 << QPoint(247, 118);
    QTest::newRow("six lines: port left closed")
        << QByteArray("30\r\n40\r\n1\r\nSix\r\nTrue\r\nTrue\r\n") << 1
        << "'' is not a valid integer value." << none << false << kDesignPanel0 << 1 << "Six"
        << true << true << 0 << QPoint(30, 40);
    QTest::newRow("abc on line 1: nothing applied")
        << QByteArray("abc\r\n40\r\n2\r\nX\r\nTrue\r\nTrue\r\n3\r\n") << 1
        << "'abc' is not a valid integer value." << none << false << kDesignPanel0 << 1
        << "Default Banner Text" << false << false << 0 << placed;
    QTest::newRow("true in lower case is off")
        << QByteArray("10\r\n20\r\n1\r\nB\r\ntrue\r\nFalse\r\n5\r\n") << 1 << none << none << true
        << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << false << false << 5
        << QPoint(10, 20);
    QTest::newRow("a folder where the file should be")
        << QByteArray("folder") << 1 << "Cannot read %1: it is a folder, not a regular file."
        << none << false << kDesignPanel0 << 1 << "Default Banner Text" << false << false << 0
        << placed;
    QTest::newRow("line 3 holds 7: that port is tried")
        << QByteArray("10\r\n20\r\n7\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none
        << "Error opening COM7" << false << QStringLiteral("PORT:COM7   LINK:OK") << 7 << "B"
        << false << false << 5 << QPoint(10, 20);
    QTest::newRow("a place on a screen that is gone: the window system's")
        << QByteArray("-30000\r\n30000\r\n1\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none << none
        << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << false << false << 5
        << placed;
    QTest::newRow("partly off the screen is kept")
        << QByteArray("700\r\n300\r\n1\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none << none
        << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << false << false << 5
        << QPoint(700, 300);
    QTest::newRow("markup in the banner is shown as typed")
        << QByteArray("10\r\n20\r\n1\r\n<b>Net</b>\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none << none
        << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "<b>Net</b>" << false << false << 5
        << QPoint(10, 20);
}

void tst_MonitorStart::startup()
{
    QFETCH(QByteArray, file);
    QFETCH(int, boxPort);
    QFETCH(QString, stopBox);
    QFETCH(QString, warning);
    QFETCH(bool, opened);
    QFETCH(QString, panel0);
    QFETCH(int, port);
    QFETCH(QString, banner);
    QFETCH(bool, tones);
    QFETCH(bool, timeoutTone);
    QFETCH(int, delay);
    QFETCH(QPoint, position);

    QVERIFY2(m_station->startBox(boxPort), qPrintable(m_station->error()));
    if (port != boxPort)
        QVERIFY(m_station->makeMissingPort(port));
    if (file == "folder")
        QVERIFY(QDir(m_station->path()).mkdir(QStringLiteral("Dulcavel.cfg")));
    else if (file != "none")
        QVERIFY(writeFile(optionsPath(), file));

    QVERIFY(makeForm());
    // Start-up itself sends nothing to the box.
    QCOMPARE(m_station->box().received(), QByteArray());

    const QList<RecordingMessageBoxes::Box> stops =
        m_boxes->boxesOf(RecordingMessageBoxes::Kind::StopWait);
    QCOMPARE(stops.size(), stopBox.isEmpty() ? 0 : 1);
    if (!stopBox.isEmpty()) {
        QCOMPARE(stops[0].title, kMonitorTitle);
        QCOMPARE(stops[0].text, QString(stopBox).replace(QLatin1String("%1"), optionsPath()));
    }
    const QList<RecordingMessageBoxes::Box> warnings =
        m_boxes->boxesOf(RecordingMessageBoxes::Kind::WarningAbortRetry);
    QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QVERIFY2(warnings[0].text.startsWith(warning), qPrintable(warnings[0].text));

    QCOMPARE(m_form->QCCom321.Opened(), opened);
    QCOMPARE(m_form->Timeout_Timer.isActive(), opened);
    QVERIFY(!m_form->TX_Timer.isActive());
    QVERIFY(m_form->Timer1.isActive());
    QCOMPARE(m_form->panelText(0), panel0);
    QCOMPARE(m_form->QCCom321.Port(), port);
    QCOMPARE(m_form->config.Port_Number, port);
    QCOMPARE(m_form->Label8->text(), banner);
    QCOMPARE(m_form->Label8->textFormat(), Qt::PlainText);
    QCOMPARE(m_form->Sound1->isChecked(), tones);
    QCOMPARE(m_form->config.Sequence_Tones, tones);
    QCOMPARE(m_form->config.Timeout_Tone, timeoutTone);
    QCOMPARE(m_form->config.Timeout_Delay_Index, delay);
    QVERIFY(!m_form->Hints1->isChecked());
    if (position != QPoint(-1, -1))
        QCOMPARE(m_form->pos(), position);
    else
        QVERIFY(m_form->screen()->geometry().contains(m_form->frameGeometry().topLeft()));

    // The window is laid out as designed whatever the file said.
    QCOMPARE(m_form->centralWidget()->size(), QSize(311, 78));
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QCOMPARE(m_form->windowTitle(), kMonitorTitle);
    QCOMPARE(m_form->PTT_LED->brushColor(), kGray);
}

void tst_MonitorStart::pollTicksUnderStartupBox()
{
    // The port warning comes while the window is still being made; the poll must already be
    // running underneath it, on a port that is not open.
    QVERIFY(m_station->makeMissingPort(1));
    int missesSeen = -1;
    m_boxes->warningHandler = [&](const RecordingMessageBoxes::Box &) {
        QTest::qWait(350);
        missesSeen = Main_Form ? Main_Form->missCount() : -1;
        return MessageBoxes::WarningAnswer::Abort;
    };
    QVERIFY(makeForm());
    QVERIFY2(missesSeen >= 1, qPrintable(QString::number(missesSeen)));
    QVERIFY(!m_form->QCCom321.Opened());
    QCOMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:OK"));
    QTRY_COMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:FAIL"));
}

void tst_MonitorStart::pollsTheBox()
{
    QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    QVERIFY(makeForm());
    QCOMPARE(m_form->Timer1.interval(), 100);
    QCOMPARE(m_form->Timer1.timerType(), Qt::PreciseTimer);

    // Twenty polls at the real line rate: the monitor sends nothing but polls, and each
    // answer is in before the next tick, so the link is up and the report on show.
    QTRY_VERIFY(m_station->box().received().count(kPollCommand) >= 20);
    m_form->Timer1.stop();
    const QByteArray line = m_station->box().received();
    QCOMPARE(line, kPollCommand.repeated(line.count(kPollCommand)));
    QVERIFY(m_form->linkUp());
    QCOMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:OK"));
    QCOMPARE(m_form->PTT_LED->brushColor(), QColor(0, 255, 0));
    QCOMPARE(m_form->O1_LED->brushColor(), QColor(0, 255, 0));
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_MonitorStart::linkFailsWhenSilentAndRecovers()
{
    QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    QVERIFY(makeForm());
    QTRY_VERIFY(m_form->linkUp());

    m_station->box().setFaults({.silent = true});
    QTRY_COMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:FAIL"));
    QVERIFY(!m_form->linkUp());
    QCOMPARE(m_form->PTT_LED->brushColor(), kGray);
    QCOMPARE(m_form->O6_LED->brushColor(), kGray);
    QCOMPARE(m_form->panelText(1), QString());
    QVERIFY(!m_form->Timeout_Timer.isActive());

    m_station->box().setFaults({});
    QTRY_COMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:OK"));
    QVERIFY(m_form->linkUp());
    QCOMPARE(m_form->PTT_LED->brushColor(), QColor(0, 255, 0));
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_MonitorStart::shutdown_data()
{
    QTest::addColumn<QString>("way");

    QTest::newRow("File > Quit") << "quit";
    QTest::newRow("Alt+F4") << "alt+f4";
    QTest::newRow("the close box") << "close";
}

void tst_MonitorStart::shutdown()
{
    QFETCH(QString, way);

    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(optionsPath(), "50\r\n60\r\n1\r\nOld\r\nFalse\r\nTrue\r\n3\r\nline 8\r\n"));
    QVERIFY(makeForm());
    QVERIFY(m_form->QCCom321.Opened());

    m_form->move(123, 45);
    m_form->Label8->setText(QStringLiteral("  New banner "));
    m_form->Sound1->trigger();
    QVERIFY(m_form->config.Sequence_Tones);

    if (way == QLatin1String("quit")) {
        m_form->Quit->trigger();
    } else if (way == QLatin1String("alt+f4")) {
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTest::keyClick(m_form.get(), Qt::Key_F4, Qt::AltModifier);
    } else {
        QVERIFY(m_form->close());
    }

    QCOMPARE(readFile(optionsPath()),
             QByteArray("123\r\n45\r\n1\r\n  New banner \r\nTrue\r\nTrue\r\n3\r\n"));
    QVERIFY(!m_form->QCCom321.Opened());
    QVERIFY(!m_form->isVisible());
    QVERIFY(m_boxes->boxes.isEmpty());

    // Once per run: neither a second Quit nor a close request writes it again.
    QVERIFY(QFile::remove(optionsPath()));
    m_form->QuitClick();
    m_form->close();
    QVERIFY(!QFile::exists(optionsPath()));
}

void tst_MonitorStart::failedSaveKeepsRunning()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(makeForm());
    QTRY_VERIFY(m_form->linkUp());

    // Something took the file's place after start-up.
    QVERIFY(QDir(m_station->path()).mkdir(QStringLiteral("Dulcavel.cfg")));
    m_form->QuitClick();
    QVERIFY(!m_form->close());

    const QList<RecordingMessageBoxes::Box> stops =
        m_boxes->boxesOf(RecordingMessageBoxes::Kind::StopWait);
    QCOMPARE(stops.size(), 2);
    QCOMPARE(stops[0].title, kMonitorTitle);
    QCOMPARE(stops[0].text,
             "Cannot save " + optionsPath() + ": it is a folder, not a regular file.");
    QVERIFY(m_form->isVisible());
    QVERIFY(m_form->QCCom321.Opened());
    QVERIFY(m_form->Timer1.isActive());
    const qsizetype polls = m_station->box().received().count(kPollCommand);
    QTRY_VERIFY(m_station->box().received().count(kPollCommand) > polls + 2);
    QVERIFY(m_form->linkUp());

    // The next try, with the way clear, saves and ends.
    QVERIFY(QDir(m_station->path()).rmdir(QStringLiteral("Dulcavel.cfg")));
    m_form->QuitClick();
    QVERIFY(QFile::exists(optionsPath()));
    QVERIFY(!m_form->QCCom321.Opened());
}

void tst_MonitorStart::closeRefusedWhileDisabled()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(makeForm());

    // As while one of the dialogs is up.
    m_form->setEnabled(false);
    QVERIFY(!m_form->close());
    m_form->QuitClick();
    QVERIFY(!QFile::exists(optionsPath()));
    QVERIFY(m_form->QCCom321.Opened());

    m_form->setEnabled(true);
    QVERIFY(m_form->close());
    QVERIFY(QFile::exists(optionsPath()));
}

void tst_MonitorStart::programSavesWhenTerminated_data()
{
    QTest::addColumn<bool>("boxThere");
    QTest::newRow("polling the box") << true;
    // Start-up then waits on the port warning, which the request to end must not outlast.
    QTest::newRow("port warning up") << false;
}

void tst_MonitorStart::programSavesWhenTerminated()
{
    // A system shutdown ends the program with SIGTERM: that is a close request like any
    // other, and the options are saved on the way out.
    QFETCH(bool, boxThere);
    if (boxThere)
        QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(
        writeFile(optionsPath(), "11\r\n22\r\n1\r\nBefore\r\nTrue\r\nFalse\r\n3\r\nline 8\r\n"));
    QProcess program;
    program.setWorkingDirectory(m_station->path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(DULCAVEL_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    if (boxThere) {
        // Polling, and so past start-up.
        QTRY_VERIFY(m_station->box().received().count(kPollCommand) >= 3);
    } else {
        // Nothing outside the process shows the box; give start-up time to reach it.
        QTest::qWait(1500);
        QCOMPARE(program.state(), QProcess::Running);
    }
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(readFile(optionsPath()),
             QByteArray("11\r\n22\r\n1\r\nBefore\r\nTrue\r\nFalse\r\n3\r\n"));
}

QTEST_MAIN(tst_MonitorStart)
#include "tst_monitorstart.moc"
