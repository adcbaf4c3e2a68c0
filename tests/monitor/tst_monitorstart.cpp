// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's start-up, polling and shutdown as a user meets them: a real window on the
// offscreen platform, the emulator on a real pseudo-terminal as the box, real files.

#include "Main_Form_LEDs.h"
#include "monitor_program.h"
#include "serial_line.h"
#include "shape.h"
#include "test_files.h"
#include "test_station.h"
#include "unprivileged.h"
#include "virtual_screen.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The gray is what the LED brushes must show when no report is on display. The second text has a
// space after each colon, unlike the running form "PORT:COM1   LINK:OK", so finding it in panel 0
// shows that nothing has rewritten the panel since the window was designed.
const QColor kGray(128, 128, 128);
const QString kDesignPanel0 = QStringLiteral("PORT: COM1   LINK: FAIL");

// Sees another process give up on a file it opened: the first close of it after the watch
// began. The monitor's failed port open closes the port entry just before its warning box.
class CloseWatch
{
public:
    // The watch must exist before the other process is started, because inotify reports only what
    // happens after the watch was added. Both close events are asked for, so it does not matter
    // whether the file was opened for reading or for writing.
    explicit CloseWatch(const QString &path)
        : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        // When inotify cannot be set up no watch is tried, m_watch keeps its -1 and isValid() says
        // no. The same happens when the path does not exist.
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                          IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    }
    ~CloseWatch()
    {
        // Closing the inotify descriptor also drops the watch held through it.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CloseWatch(const CloseWatch &) = delete;
    CloseWatch &operator=(const CloseWatch &) = delete;
    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }
    // True once an event is waiting; a timeout (0) and a failed poll (-1) both give false. The
    // event is not read, so it stays queued, and a second call would return true at once without a
    // new close.
    bool waitForClose(int timeoutMs) const
    {
        pollfd ready{m_fd, POLLIN, 0};
        return ::poll(&ready, 1, timeoutMs) == 1;
    }

private:
    int m_fd;
    int m_watch = -1;
};

// A file-size limit on this process while alive, with SIGXFSZ ignored, so a write past it
// fails with "File too large".
class FileSizeLimit
{
public:
    // The signal is ignored before the limit is lowered, since the default action of SIGXFSZ would
    // end the whole test program at the first long write.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in reverse: the limit is lifted first, so there is no moment when the limit still
    // holds and the signal's old action is back.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    // The end of a copy would lift the limit while the original still relies on it.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    // False when the limit could not be set. A test must check this, or its write would simply
    // succeed and prove nothing.
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
    bool m_set = false;
};

// The layout of the options file, one value a line ending in CR LF: window left, window top, port
// number, banner, sequence tones, timeout tone, timeout delay index. Here that is a window at (11,
// 22) on COM1 with the sequence tones on. The eighth line is extra, to show what a save does with
// it.
const QByteArray kOldOptions("11\r\n22\r\n1\r\nBefore\r\nTrue\r\nFalse\r\n3\r\nline 8\r\n");
// kOldOptions as the shutdown writes it back: the same seven lines, the eighth gone.
const QByteArray kOldOptionsSaved("11\r\n22\r\n1\r\nBefore\r\nTrue\r\nFalse\r\n3\r\n");

} // namespace

// Each test function and each data row gets a new station folder and a new record of message boxes
// from init(). The in-process tests then prepare files and the emulated box and call makeForm();
// the others start the built program as a child and watch it from outside through the box's bytes,
// its exit code, its stderr and the files it leaves.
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
    void failedSaveThenQuit_data();
    void failedSaveThenQuit();
    void closeRefusedWhileDisabled();
    void sessionEndSavesWithoutABox();
    void programEndsOnSignal_data();
    void programEndsOnSignal();
    void settingsBesideTheOptionsNeverHoldTheStart_data();
    void settingsBesideTheOptionsNeverHoldTheStart();
    void stalledSessionBusCostsNothing_data();
    void stalledSessionBusCostsNothing();

private:
    // The path lies inside the station folder of the current row, so one row's options cannot
    // reach another. It needs m_station, and so is usable only between init() and cleanup().
    QString optionsPath() const { return m_station->path() + QStringLiteral("/Dulcavel.cfg"); }
    bool makeForm(MonotonicClock monotonic = MonotonicClock());
    // Puts what the row names in the options file's place; false when it could not.
    bool replaceOptionsFile(const QString &what);

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<MonitorProgram> m_program;
    // These two point into the object held by m_program and own nothing. They are null until
    // makeForm() has run.
    TMain_Form *m_form = nullptr;
    StationCore *m_core = nullptr;
};

// The recorder is made before any program, because start-up itself can raise a box and the tests
// need to see that one too. A failed check here makes Qt Test skip the test function.
void tst_MonitorStart::init()
{
    m_station = std::make_unique<TestStation>();
    QVERIFY2(m_station->isValid(), qPrintable(m_station->error()));
    m_boxes = std::make_unique<RecordingMessageBoxes>();
}

void tst_MonitorStart::cleanup()
{
    // A row may leave the station folder read-only; the tester must still empty it.
    if (m_station)
        ::chmod(QFile::encodeName(m_station->path()).constData(), 0700);
    // The borrowed pointers are cleared before their owner goes. Then the parts are taken down in
    // the reverse of the order they were made in, so the program ends while the box recorder and
    // the station folder still exist.
    m_form = nullptr;
    m_core = nullptr;
    m_program.reset();
    m_boxes.reset();
    m_station.reset();
}

// Builds the program in this process and waits for its window. Start-up runs inside the
// constructor, warning boxes included, so files, ports and box handlers must be in place before
// the call. The clock is a parameter so that a test can count how often the program asks for the
// time.
bool tst_MonitorStart::makeForm(MonotonicClock monotonic)
{
    m_program = std::make_unique<MonitorProgram>(nullptr, nullptr, Station::current(),
                                                 std::move(monotonic));
    m_form = &m_program->window();
    m_core = &m_program->core();
    // Shown by the program entry when start-up stopped short of it.
    m_form->show();
    return QTest::qWaitForWindowExposed(m_form);
}

void tst_MonitorStart::startup_data()
{
    // "none": no file; "folder", "fifo", "link to /dev/zero": that in its place; else the bytes
    QTest::addColumn<QByteArray>("file");
    // The port the emulated box answers on. It may differ from the "port" column, which is the one
    // the program should end up with; startup() then makes that other port a missing one.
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
    // The missing seventh line reads as an empty text, which is no number. The six lines before it
    // have already been applied, so position, banner and tones are the file's, while the delay
    // stays 0 and the port is not opened.
    QTest::newRow("six lines: port left closed")
        << QByteArray("30\r\n40\r\n1\r\nSix\r\nTrue\r\nTrue\r\n") << 1
        << "'' is not a valid integer value." << none << false << kDesignPanel0 << 1 << "Six"
        << true << true << 0 << QPoint(30, 40);
    QTest::newRow("abc on line 1: nothing applied")
        << QByteArray("abc\r\n40\r\n2\r\nX\r\nTrue\r\nTrue\r\n3\r\n") << 1
        << "'abc' is not a valid integer value." << none << false << kDesignPanel0 << 1
        << "Default Banner Text" << false << false << 0 << placed;
    // The flags are matched by exact case: "True" is on, and "true" counts as off without any
    // complaint.
    QTest::newRow("true in lower case is off")
        << QByteArray("10\r\n20\r\n1\r\nB\r\ntrue\r\nFalse\r\n5\r\n") << 1 << none << none << true
        << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << false << false << 5
        << QPoint(10, 20);
    QTest::newRow("a folder where the file should be")
        << QByteArray("folder") << 1 << "Cannot read %1: it is a folder, not a regular file."
        << none << false << kDesignPanel0 << 1 << "Default Banner Text" << false << false << 0
        << placed;
    // Whatever stands at the path, the window comes up: nothing there can hold the start.
    for (const auto &[name, what, reason] :
         {std::tuple{"a FIFO: no wait for a writer", "fifo", "it is a named pipe (FIFO)"},
          std::tuple{"a link to /dev/zero: nothing read from it", "link to /dev/zero",
                     "it is a link to /dev/zero, a character device"}})
        QTest::newRow(name) << QByteArray(what) << 1
                            << QStringLiteral("Cannot read %1: ") + reason +
                                   QStringLiteral(", not a regular file.")
                            << none << false << kDesignPanel0 << 1 << "Default Banner Text" << false
                            << false << 0 << placed;
    // The line is read as one value of over two million digits. The message must still fit in a
    // box, so it quotes the first 60 of them.
    QTest::newRow("a 2 MiB line: quoted 60 characters")
        << QByteArray(2 * 1024 * 1024, '7') << 1
        << "'" + QString(60, QLatin1Char('7')) + "' is not a valid integer value." << none << false
        << kDesignPanel0 << 1 << "Default Banner Text" << false << false << 0 << placed;
    // What follows the seventh line has no effect, however long it is and even without a line end:
    // the seven values apply and the port opens.
    QTest::newRow("7 lines and 20 MB without a carriage return")
        << QByteArray("10\r\n20\r\n1\r\nB\r\nTrue\r\nFalse\r\n5\r\n") +
               QByteArray(20 * 1024 * 1024, 'z')
        << 1 << none << none << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << true
        << false << 5 << QPoint(10, 20);
    // The box is on COM1 but the file asks for COM7, so the open fails with the port warning.
    // Panel 0 already names COM7 with LINK:OK although the port is closed, since no poll has been
    // counted as missed yet.
    QTest::newRow("line 3 holds 7: that port is tried")
        << QByteArray("10\r\n20\r\n7\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none
        << "Error opening COM7" << false << QStringLiteral("PORT:COM7   LINK:OK") << 7 << "B"
        << false << false << 5 << QPoint(10, 20);
    QTest::newRow("a place on a screen that is gone: the window system's")
        << QByteArray("-30000\r\n30000\r\n1\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none << none
        << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << false << false << 5
        << placed;
    // The title strip (the window's width, 20 pixels high) must touch a screen.
    const auto at = [](const char *left, const char *top) {
        // A good file in all but its first two lines, so each row below differs from the others by
        // the window's place alone.
        return QByteArray(left) + "\r\n" + top + "\r\n1\r\nB\r\nFalse\r\nFalse\r\n5\r\n";
    };
    // With a width of 311, left -310 covers columns -310 to 0 and column 0 is still on the screen,
    // while -311 ends at column -1. With a strip of 20 rows, top -10 reaches row 9, while -20 ends
    // at row -1. Near the limit, 2147483500 + 311 is more than 2147483647, so a right edge worked
    // out in 32 bits would overflow and could pass for a visible place.
    const QList<std::pair<const char *, std::tuple<const char *, const char *, QPoint>>> places{
        {"(-100, 10): partly off the left edge, kept", {"-100", "10", QPoint(-100, 10)}},
        {"(10, -10): partly off the top edge, kept", {"10", "-10", QPoint(10, -10)}},
        {"(-310, 10): one column on the screen, kept", {"-310", "10", QPoint(-310, 10)}},
        {"(-311, 10): wholly off the left edge", {"-311", "10", placed}},
        {"(10, -20): title strip above the screen", {"10", "-20", placed}},
        {"(2147483500, 10): near the 32-bit limit", {"2147483500", "10", placed}},
        {"(10, 2147483640): near the 32-bit limit", {"10", "2147483640", placed}},
        {"(-2147483648, -2147483648): the 32-bit limits", {"-2147483648", "-2147483648", placed}},
    };
    for (const auto &[name, place] : places)
        QTest::newRow(name) << at(std::get<0>(place), std::get<1>(place)) << 1 << none << none
                            << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << false
                            << false << 5 << std::get<2>(place);
    QTest::newRow("partly off the screen is kept")
        << QByteArray("700\r\n300\r\n1\r\nB\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none << none
        << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "B" << false << false << 5
        << QPoint(700, 300);
    // A label left to detect the format by itself would draw this as bold text without the tags.
    // The test therefore checks the label's plain text format as well as its text.
    QTest::newRow("markup in the banner is shown as typed")
        << QByteArray("10\r\n20\r\n1\r\n<b>Net</b>\r\nFalse\r\nFalse\r\n5\r\n") << 1 << none << none
        << true << QStringLiteral("PORT:COM1   LINK:OK") << 1 << "<b>Net</b>" << false << false << 5
        << QPoint(10, 20);
}

// Everything the program meets at start-up is laid out first, then it is started once and its
// whole state is compared with the row: boxes, port, timers, settings, window place and layout.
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
    // The box serves one port. When the file names another, that one is made missing so that
    // opening it fails, as in the COM7 row.
    if (port != boxPort)
        QVERIFY(m_station->makeMissingPort(port));
    // A few values are names for what to put at the path; whatever else the column holds is
    // written to the file byte for byte. For "none" nothing is made.
    if (file == "folder")
        QVERIFY(QDir(m_station->path()).mkdir(QStringLiteral("Dulcavel.cfg")));
    else if (file == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(optionsPath()).constData(), 0644) == 0);
    else if (file == "link to /dev/zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), optionsPath()));
    else if (file != "none")
        QVERIFY(writeFile(optionsPath(), file));

    QVERIFY(makeForm());
    // Start-up itself sends nothing to the box.
    QCOMPARE(m_station->box().received(), QByteArray());

    const QList<RecordingMessageBoxes::Box> stops =
        m_boxes->boxesOf(RecordingMessageBoxes::Kind::StopWait);
    // The count is checked before the first element is used, so a missing box fails the test here
    // instead of reading past the end of an empty list.
    QCOMPARE(stops.size(), stopBox.isEmpty() ? 0 : 1);
    if (!stopBox.isEmpty()) {
        QCOMPARE(stops[0].title, kMonitorTitle);
        // The path is known only once the row's station exists, so the table holds %1 in its
        // place. Texts without %1 pass through unchanged.
        QCOMPARE(stops[0].text, QString(stopBox).replace(QLatin1String("%1"), optionsPath()));
    }
    const QList<RecordingMessageBoxes::Box> warnings =
        m_boxes->boxesOf(RecordingMessageBoxes::Kind::WarningAbortRetry);
    QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QVERIFY2(warnings[0].text.startsWith(warning), qPrintable(warnings[0].text));

    // The timeout timer runs exactly when the port is open. The poll timer below runs in every
    // row, even after a failed open, and nothing is being sent yet.
    QCOMPARE(m_core->line().Opened(), opened);
    QCOMPARE(m_core->Timeout_Timer.isActive(), opened);
    QVERIFY(!m_core->TX_Timer.isActive());
    QVERIFY(m_core->Timer1.isActive());
    QCOMPARE(m_form->panelText(0), panel0);
    QCOMPARE(m_core->line().Port(), port);
    QCOMPARE(m_core->config().Port_Number, port);
    QCOMPARE(m_form->Label8->text(), banner);
    QCOMPARE(m_form->Label8->textFormat(), Qt::PlainText);
    QCOMPARE(m_form->Sound1->isChecked(), tones);
    QCOMPARE(m_core->config().Sequence_Tones, tones);
    QCOMPARE(m_core->config().Timeout_Tone, timeoutTone);
    QCOMPARE(m_core->config().Timeout_Delay_Index, delay);
    QVERIFY(!m_form->Hints1->isChecked());
    // The allowance is the size of the frame at the left and top. With a frame 4 pixels wide and
    // 24 high, the window may sit up to 4 across and 24 down from the place asked for; without a
    // frame it must be exact.
    if (position != QPoint(-1, -1)) {
        // A window system may nudge a window that starts past a screen's edge by its frame.
        const QPoint frame = m_form->geometry().topLeft() - m_form->frameGeometry().topLeft();
        const QPoint off = m_form->pos() - position;
        QVERIFY2(
            qAbs(off.x()) <= frame.x() && qAbs(off.y()) <= frame.y(),
            qPrintable(QStringLiteral("at %1,%2").arg(m_form->pos().x()).arg(m_form->pos().y())));
    } else
        QVERIFY(m_form->screen()->geometry().contains(m_form->frameGeometry().topLeft()));

    // The window is laid out as designed whatever the file said.
    QCOMPARE(m_form->centralWidget()->size(), QSize(311, 78));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QCOMPARE(m_form->windowTitle(), kMonitorTitle);
    // No report from the box has been shown yet, so the LED is gray even in the rows where the
    // port opened.
    QCOMPARE(m_form->PTT_LED->brushColor(), kGray);
}

void tst_MonitorStart::pollTicksUnderStartupBox()
{
    // The port warning comes while the window is still being made; the poll must already be
    // running underneath it, on a port that is not open.
    QVERIFY(m_station->makeMissingPort(1));
    // Every tick asks the monotonic time once, so the calls made while the box is up are the
    // ticks.
    int clockCalls = 0;
    // Stays -1 when the handler is not called at all, so the check after makeForm() also fails if
    // the warning did not come.
    int missesSeen = -1;
    // Runs inside makeForm(), while the program's constructor is still waiting for the answer to
    // its warning.
    m_boxes->warningHandler = [&](const RecordingMessageBoxes::Box &) {
        // The clock may have been asked before the box came up, so the calls are counted from here
        // and not from zero.
        const int before = clockCalls;
        // qWaitFor keeps the event loop turning, which is what lets the poll timer fire under the
        // box. Its result is not needed, because the count below tells the same.
        [[maybe_unused]] const bool ticked =
            QTest::qWaitFor([&] { return clockCalls - before >= 1; }, 10000);
        missesSeen = clockCalls - before;
        // Abort leaves the port closed, so the program comes up with nothing to poll and the link
        // has to fail later.
        return MessageBoxes::WarningAnswer::Abort;
    };
    // The clock counts its calls and passes on the real time, so the program's timing is not
    // changed by being watched.
    QVERIFY(makeForm([&] {
        ++clockCalls;
        return MonotonicNowMs();
    }));
    QVERIFY2(missesSeen >= 1, qPrintable(QString::number(missesSeen)));
    QVERIFY(!m_core->line().Opened());
    QCOMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:OK"));
    // The link is not given up at the first missed answer: the panel still says OK just after
    // start-up and turns to FAIL only when more ticks have gone unanswered.
    QTRY_COMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:FAIL"));
}

// At one tick every 100 ms, twenty polls take about two seconds, which is inside the five seconds
// QTRY_VERIFY waits by default.
void tst_MonitorStart::pollsTheBox()
{
    QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    QVERIFY(makeForm());
    QCOMPARE(m_core->Timer1.interval(), 100);
    QCOMPARE(m_core->Timer1.timerType(), Qt::PreciseTimer);

    // Twenty polls at the real line rate: the monitor sends nothing but polls, and each
    // answer is in before the next tick, so the link is up and the report on show.
    QTRY_VERIFY(m_station->box().received().count(kPollCommand) >= 20);
    // Without this the box could receive another poll between the two reads of the state, and the
    // checks below would look at a moving target.
    m_core->Timer1.stop();
    const QByteArray line = m_station->box().received();
    // The bytes must equal the poll command repeated as often as it was found. A stray byte,
    // another command or half a poll makes the two differ.
    QCOMPARE(line, kPollCommand.repeated(line.count(kPollCommand)));
    QVERIFY(m_core->linkUp());
    QCOMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:OK"));
    QCOMPARE(m_form->PTT_LED->brushColor(), QColor(0, 255, 0));
    QCOMPARE(m_form->O1_LED->brushColor(), QColor(0, 255, 0));
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_MonitorStart::linkFailsWhenSilentAndRecovers()
{
    QVERIFY2(m_station->startBox(1, true), qPrintable(m_station->error()));
    QVERIFY(makeForm());
    QTRY_VERIFY(m_core->linkUp());

    // The box stays connected and stops answering, so the port remains open and the program can
    // notice the loss only by its unanswered polls.
    m_station->box().setFaults({.silent = true});
    QTRY_COMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:FAIL"));
    QVERIFY(!m_core->linkUp());
    // With the link gone the last report must not stay on show: the LEDs go gray, the second panel
    // is emptied and the timeout timer stops, since none of them can be trusted to be current.
    QCOMPARE(m_form->PTT_LED->brushColor(), kGray);
    QCOMPARE(m_form->O6_LED->brushColor(), kGray);
    QCOMPARE(m_form->panelText(1), QString());
    QVERIFY(!m_core->Timeout_Timer.isActive());

    // Clearing the faults is all the test does here. The polls have gone on meanwhile, so the link
    // must come back by itself, without a reopened port and without a message box.
    m_station->box().setFaults({});
    QTRY_COMPARE(m_form->panelText(0), QStringLiteral("PORT:COM1   LINK:OK"));
    QVERIFY(m_core->linkUp());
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

// Changes each kind of setting after start-up, leaves by one of three ways and expects the same
// file from all of them.
void tst_MonitorStart::shutdown()
{
    QFETCH(QString, way);

    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(optionsPath(), "50\r\n60\r\n1\r\nOld\r\nFalse\r\nTrue\r\n3\r\nline 8\r\n"));
    QVERIFY(makeForm());
    QVERIFY(m_core->line().Opened());

    // These changes must reach the file though nothing has been saved yet: the window's place, the
    // banner with its outer spaces, and the sequence tones, which the trigger turns from the
    // file's False to True.
    m_form->move(123, 45);
    m_core->SetBanner(QStringLiteral("  New banner "));
    m_form->Sound1->trigger();
    QVERIFY(m_core->config().Sequence_Tones);

    if (way == QLatin1String("quit")) {
        m_form->Quit->trigger();
    } else if (way == QLatin1String("alt+f4")) {
        // The window has to be active before the key is sent. QTest hands the key to the window
        // within this process, so no window manager turns it into a close request and the program
        // must act on it itself.
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        QTest::keyClick(m_form, Qt::Key_F4, Qt::AltModifier);
    } else {
        QVERIFY(m_form->close());
    }

    // Compared byte for byte: CR LF ends, the banner's spaces kept, the port and the timeout
    // values as read, and the old eighth line dropped.
    QCOMPARE(readFile(optionsPath()),
             QByteArray("123\r\n45\r\n1\r\n  New banner \r\nTrue\r\nTrue\r\n3\r\n"));
    QVERIFY(!m_core->line().Opened());
    QVERIFY(!m_form->isVisible());
    QVERIFY(m_boxes->boxes.isEmpty());

    // Once per run: neither a second Quit nor a close request writes it again.
    QVERIFY(QFile::remove(optionsPath()));
    // The file has just been removed, so any further save would show by bringing it back.
    m_form->QuitClick();
    m_form->close();
    QVERIFY(!QFile::exists(optionsPath()));
}

// Run after start-up has read the good file, so that only the later save meets the obstacle. An
// unknown name gives false and fails the calling test instead of letting it run with nothing in
// the way.
bool tst_MonitorStart::replaceOptionsFile(const QString &what)
{
    // The result is ignored because there may be no file yet, as in the test that starts without
    // one.
    QFile::remove(optionsPath());
    const QByteArray path = QFile::encodeName(optionsPath());
    if (what == QLatin1String("folder"))
        return QDir(m_station->path()).mkdir(QStringLiteral("Dulcavel.cfg"));
    if (what == QLatin1String("fifo"))
        return ::mkfifo(path.constData(), 0644) == 0;
    // The target is not created. A save that followed the link would make gone.cfg, which is how
    // the test can tell.
    if (what == QLatin1String("dangling link"))
        return QFile::link(m_station->path() + QStringLiteral("/gone.cfg"), optionsPath());
    if (what == QLatin1String("link to /dev/null"))
        return QFile::link(QStringLiteral("/dev/null"), optionsPath());
    if (what == QLatin1String("file"))
        return writeFile(optionsPath(), kOldOptions);
    return false;
}

// A failed save must not end the run: both ways of leaving are tried against a folder at the path,
// and afterwards the program has to be as alive as before.
void tst_MonitorStart::failedSaveKeepsRunning()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(makeForm());
    QTRY_VERIFY(m_core->linkUp());

    // Something took the file's place after start-up; the user stays (the box's default).
    QVERIFY(replaceOptionsFile(QStringLiteral("folder")));
    m_form->QuitClick();
    QVERIFY(!m_form->close());

    const QList<RecordingMessageBoxes::Box> boxes =
        m_boxes->boxesOf(RecordingMessageBoxes::Kind::SaveFailed);
    // One box for each attempt: QuitClick() raised the first and close() the second, and close()
    // also reported that the window stayed.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].title, kMonitorTitle);
    QVERIFY2(boxes[0].text.startsWith("Cannot save " + optionsPath() +
                                      ": it is a folder, not a regular file.\n"),
             qPrintable(boxes[0].text));
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_program->ended());
    QVERIFY(m_core->line().Opened());
    QVERIFY(m_core->Timer1.isActive());
    // A running timer alone does not show that polling works, so the test waits for at least three
    // more polls to arrive at the box.
    const qsizetype polls = m_station->box().received().count(kPollCommand);
    QTRY_VERIFY(m_station->box().received().count(kPollCommand) > polls + 2);
    QVERIFY(m_core->linkUp());

    // The next try, with the way clear, saves and ends.
    QVERIFY(QDir(m_station->path()).rmdir(QStringLiteral("Dulcavel.cfg")));
    m_form->QuitClick();
    QVERIFY(QFile::exists(optionsPath()));
    // The earlier failures leave no mark: once a save succeeds the exit code is 0.
    QVERIFY(m_program->ended());
    QCOMPARE(m_program->exitCode(), 0);
    QVERIFY(!m_core->line().Opened());
}

void tst_MonitorStart::failedSaveThenQuit_data()
{
    QTest::addColumn<QString>("what");   // what stands at the path when the user quits
    QTest::addColumn<bool>("closeBox");  // the window's close box, else File > Quit
    QTest::addColumn<QString>("reason"); // %1: the path

    QTest::newRow("a folder, File > Quit")
        << "folder" << false << "Cannot save %1: it is a folder, not a regular file.";
    QTest::newRow("a FIFO, the close box")
        << "fifo" << true << "Cannot save %1: it is a named pipe (FIFO), not a regular file.";
    QTest::newRow("a dangling link, File > Quit")
        << "dangling link" << false << "Cannot save %1: it is a link to %2, which does not exist.";
    QTest::newRow("a link to a device, the close box")
        << "link to /dev/null" << true
        << "Cannot save %1: it is a link to /dev/null, a character device, not a regular file.";
    // Here the path keeps its ordinary file and the obstacle is a size limit on the process, set
    // in the test around each attempt.
    QTest::newRow("a write that fails part way, File > Quit")
        << "file" << false << "Cannot save %1: File too large.";
}

// Tries to leave twice under the same obstacle. The first answer is to stay, which must change
// nothing; the second is to quit without saving, which must end the program with exit code 1 and
// leave what stands at the path untouched.
void tst_MonitorStart::failedSaveThenQuit()
{
    QFETCH(QString, what);
    QFETCH(bool, closeBox);
    QFETCH(QString, reason);

    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(optionsPath(), kOldOptions));
    QVERIFY(makeForm());
    QTRY_VERIFY(m_core->linkUp());
    QVERIFY(replaceOptionsFile(what));
    // lstat looks at a link itself. Plain stat would fail on the dangling link and would describe
    // /dev/null instead of the link to it.
    struct stat before = {};
    QVERIFY(::lstat(QFile::encodeName(optionsPath()).constData(), &before) == 0);

    // The answers are used in this order, one for each failed save, so they match the two calls of
    // end() below.
    m_boxes->saveAnswers = {MessageBoxes::SaveFailedAnswer::Stay,
                            MessageBoxes::SaveFailedAnswer::QuitWithoutSaving};
    // The size limit lives only as long as one attempt, because it holds for every file this
    // process writes, including what the test itself may write later.
    const auto end = [&] {
        // Smaller than the seven lines, larger than nothing: the save fails part way.
        std::optional<FileSizeLimit> limit;
        if (what == QLatin1String("file"))
            limit.emplace(16);
        // An attempt without its limit would save normally, so the lambda reports false and the
        // test stops here.
        if (limit && !limit->isSet())
            return false;
        if (closeBox)
            m_form->close();
        else
            m_form->Quit->trigger();
        return true;
    };

    QVERIFY(end());
    QVERIFY(!m_program->ended());
    QVERIFY(m_form->isVisible());
    QVERIFY(m_core->line().Opened());
    QVERIFY(end());
    QVERIFY(m_program->ended());
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_core->line().Opened());
    QVERIFY(!m_core->Timer1.isActive());
    QCOMPARE(m_program->exitCode(), 1);

    const QList<RecordingMessageBoxes::Box> boxes =
        m_boxes->boxesOf(RecordingMessageBoxes::Kind::SaveFailed);
    QCOMPARE(boxes.size(), 2);
    // Replaces in the fetched copy, so the table is not changed. %2, the link's missing target,
    // occurs in the dangling link row alone.
    const QString text = reason.replace(QLatin1String("%1"), optionsPath())
                             .replace(QLatin1String("%2"), m_station->path() + "/gone.cfg");
    QVERIFY2(boxes[1].text.startsWith(text + '\n'), qPrintable(boxes[1].text));

    // What stood there is as it was.
    struct stat after = {};
    QVERIFY(::lstat(QFile::encodeName(optionsPath()).constData(), &after) == 0);
    // The same inode shows that the entry was not removed or swapped for a new file; the mode
    // shows that its kind and its permissions are the same.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    // The content is read only for the ordinary file. Reading the FIFO could wait for a writer,
    // and a folder has no bytes to read.
    if (what == QLatin1String("file"))
        QCOMPARE(readFile(optionsPath()), kOldOptions);
    QVERIFY(!QFile::exists(m_station->path() + "/gone.cfg"));
}

// While the window takes no input, both a close request and Quit are refused without a save, since
// leaving under an open dialog would take the window away from beneath it. Once input is back the
// same close works and writes the file.
void tst_MonitorStart::closeRefusedWhileDisabled()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(makeForm());

    // As while one of the dialogs is up.
    m_form->setTakesInput(false);
    QVERIFY(!m_form->close());
    m_form->QuitClick();
    QVERIFY(!QFile::exists(optionsPath()));
    QVERIFY(m_core->line().Opened());

    m_form->setTakesInput(true);
    QVERIFY(m_form->close());
    QVERIFY(QFile::exists(optionsPath()));
}

// The save at a session's end differs from Quit in two ways: a failure raises no box, and success
// does not end the program. Both are checked, first with a folder in the way and then with the
// path clear.
void tst_MonitorStart::sessionEndSavesWithoutABox()
{
    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(optionsPath(), kOldOptions));
    QVERIFY(makeForm());

    // A logout asks for the options while nobody may be there to answer: no box, ever.
    QVERIFY(replaceOptionsFile(QStringLiteral("folder")));
    m_program->SaveAtSessionEnd();
    QVERIFY(m_boxes->boxes.isEmpty());
    QVERIFY(!m_program->ended());

    QVERIFY(QDir(m_station->path()).rmdir(QStringLiteral("Dulcavel.cfg")));
    m_core->SetBanner(QStringLiteral("At logout"));
    m_program->SaveAtSessionEnd();
    QVERIFY(m_boxes->boxes.isEmpty());
    // The banner set a moment ago is in the file, the other values are those read at start-up, and
    // the eighth line is gone as after an ordinary quit.
    QCOMPARE(readFile(optionsPath()),
             QByteArray("11\r\n22\r\n1\r\nAt logout\r\nTrue\r\nFalse\r\n3\r\n"));
    // The run goes on until the session ends it, or the user does.
    QVERIFY(m_core->line().Opened());
    QVERIFY(m_core->Timer1.isActive());
}

void tst_MonitorStart::programEndsOnSignal_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("polling"); // else start-up waits on the port warning
    // What stands at the path for the save: "file", or what takes its place once start-up is
    // past; "read-only file" and "writable file, read-only folder" run as an ordinary user.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason"); // on stderr; empty: saved. %1: the path

    QTest::newRow("SIGTERM while polling") << SIGTERM << true << "file"
                                           << "";
    QTest::newRow("SIGHUP while polling") << SIGHUP << true << "file"
                                          << "";
    QTest::newRow("SIGINT while polling") << SIGINT << true << "file"
                                          << "";
    QTest::newRow("SIGTERM with the port warning up") << SIGTERM << false << "file"
                                                      << "";
    QTest::newRow("SIGHUP with the port warning up") << SIGHUP << false << "file"
                                                     << "";
    QTest::newRow("SIGTERM while polling, a folder in the file's place")
        << SIGTERM << true << "folder"
        << "Cannot save %1: it is a folder, not a regular file.";
    QTest::newRow("SIGINT while polling, a FIFO in the file's place")
        << SIGINT << true << "fifo"
        << "Cannot save %1: it is a named pipe (FIFO), not a regular file.";
    QTest::newRow("SIGTERM with the port warning up, file read-only to its user")
        << SIGTERM << false << "read-only file"
        << "Cannot save %1: Permission denied.";
    // In a folder where no file can be made, a save through a new file and a rename is impossible.
    // The options file itself is writable, so the save has to go into it directly.
    QTest::newRow("SIGTERM with the port warning up, read-only folder: saved in place")
        << SIGTERM << false << "writable file, read-only folder"
        << "";
}

// Runs the built program as a child, because the signal must not hit the test. Each row brings it
// to a known point, sends the signal there and then judges it by exit code, stderr and the options
// file.
void tst_MonitorStart::programEndsOnSignal()
{
    QFETCH(int, sig);
    QFETCH(bool, polling);
    QFETCH(QString, what);
    QFETCH(QString, reason);

    // Matches both rows that run as an ordinary user: "read-only file" and "writable file,
    // read-only folder".
    const bool unprivileged = what.contains(QLatin1String("read-only"));
    const QByteArray folder = QFile::encodeName(m_station->path());
    if (polling) {
        QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    } else {
        // A plain file as COM1: opened, found to be no terminal, closed, then the warning.
        QVERIFY(QFile::remove(m_station->portPath(1)));
        QVERIFY(writeFile(m_station->portPath(1), QByteArray()));
        // Open to all, so that the ordinary user of some rows can open it as well and fails for
        // the reason meant: it is no terminal.
        QVERIFY(::chmod(QFile::encodeName(m_station->portPath(1)).constData(), 0666) == 0);
    }
    QVERIFY(writeFile(optionsPath(), kOldOptions));
    // The folder is closed after the options and the port file have been written, since an
    // ordinary user running this test could not add them any more.
    if (unprivileged) {
        // The ordinary user may enter the folder but not make files in it.
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
        QVERIFY(giveToUnprivileged(optionsPath()));
        QVERIFY(::chmod(QFile::encodeName(optionsPath()).constData(),
                        what == QLatin1String("read-only file") ? 0444 : 0644) == 0);
    }

    // Set up after the test has written and closed the port file and before the program starts, so
    // the first close seen is the program's own.
    std::optional<CloseWatch> portGivenUp;
    if (!polling) {
        portGivenUp.emplace(m_station->portPath(1));
        QVERIFY(portGivenUp->isValid());
    }
    QProcess program;
    program.setWorkingDirectory(m_station->path());
    if (unprivileged)
        startUnprivileged(program, QStringLiteral(DULCAVEL_PROGRAM));
    else
        program.start(QStringLiteral(DULCAVEL_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    // Three polls prove that start-up is over. In the other case nothing reaches the box, and the
    // close of the port file is the sign that the warning is about to come up.
    if (polling) {
        // Polling, and so past start-up.
        QTRY_VERIFY_WITH_TIMEOUT(m_station->box().received().count(kPollCommand) >= 3, 20000);
    } else {
        QVERIFY2(portGivenUp->waitForClose(20000), "the program never tried its port");
    }
    // Done only now, so that start-up has read a good file and the obstacle meets the save alone.
    if (what == QLatin1String("folder") || what == QLatin1String("fifo"))
        QVERIFY(replaceOptionsFile(what));

    QCOMPARE(::kill(pid_t(program.processId()), sig), 0);
    QVERIFY2(program.waitForFinished(20000), "the program did not end");
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // A signal left to its default action would be reported as a crash. A normal exit shows that
    // the program caught it and ended by its own path.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    ::chmod(folder.constData(), 0700);

    // A saved file goes with exit code 0 and no complaint on stderr; a failed save with code 1 and
    // a line that names both the reason and the signal.
    if (reason.isEmpty()) {
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(readFile(optionsPath()), kOldOptionsSaved);
        QVERIFY2(!errors.contains(QLatin1String("Cannot")), qPrintable(errors));
    } else {
        QCOMPARE(program.exitCode(), 1);
        // sigabbrev_np gives the name without its prefix: SIGTERM yields "TERM", which makes
        // "SIGTERM" again here.
        const QString name = QStringLiteral("SIG") + QString::fromLatin1(sigabbrev_np(sig));
        const QString line = "Dulcavel: " + reason.replace(QLatin1String("%1"), optionsPath()) +
                             " Ending on " + name + " without saving the options.";
        QVERIFY2(errors.contains(line), qPrintable(errors));
        // In the folder and FIFO rows the old file is gone from the path, so there is no content
        // to compare.
        if (what == QLatin1String("read-only file"))
            QCOMPARE(readFile(optionsPath()), kOldOptions);
    }
}

void tst_MonitorStart::settingsBesideTheOptionsNeverHoldTheStart_data()
{
    QTest::addColumn<QString>("name");   // of the file beside the options
    QTest::addColumn<QString>("what");   // "fifo" or "huge"
    QTest::addColumn<QString>("saying"); // on stderr; %1 the file's path
    QTest::newRow("a FIFO at Dulcavel.ini")
        << "Dulcavel.ini"
        << "fifo"
        << "Dulcavel: Cannot read %1: it is a named pipe (FIFO), not a regular file.";
    QTest::newRow("200 MB at Dulcavel.ini")
        << "Dulcavel.ini"
        << "huge"
        << "Dulcavel: Cannot read %1: it is larger than 256 KiB.";
    // Unlike the settings file, a lock that cannot be taken has a consequence for the user, so the
    // message must say it as well. The program still starts.
    QTest::newRow("a FIFO at the station's lock")
        << "Dulcavel.lock"
        << "fifo"
        << "Dulcavel: cannot lock %1: it is a named pipe (FIFO), not a regular file; a second "
           "monitor is not kept off this station";
}

// The files beside the options are read before the first poll: what stands there can cost
// the start neither a wait nor the memory of a huge file, and an end signal still ends it.
void tst_MonitorStart::settingsBesideTheOptionsNeverHoldTheStart()
{
    QFETCH(QString, name);
    QFETCH(QString, what);
    QFETCH(QString, saying);

    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    const QString path = m_station->path() + QLatin1Char('/') + name;
    if (what == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    } else {
        // The file begins as readable settings and is then stretched to 200,000,000 bytes. The
        // added part is a hole that takes hardly any disk space, yet a program reading it all
        // would need the memory for it.
        QVERIFY(writeFile(path, "[Desktop]\nNotifications=false\n"));
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 200 * 1000 * 1000) == 0);
    }

    QProcess program;
    program.setWorkingDirectory(m_station->path());
    program.start(QStringLiteral(DULCAVEL_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // Polls arriving at the box are the proof that the start was not held up: a wait on the FIFO
    // would let this run into its 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_station->box().received().count(kPollCommand) >= 3, 20000);
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(20000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // Going on is not enough: stderr must also tell which file was passed over and why.
    QVERIFY2(errors.contains(saying.arg(path)), qPrintable(errors));
}

namespace {

// A session bus that stalls: its socket takes every connection into its queue, and then
// either never answers a byte, or answers the first line of the handshake ("OK") and
// nothing after it.
class StalledBus
{
public:
    // A silent bus needs no thread: the kernel completes connections into the listen queue without
    // accept, so a client connects and then waits for an answer that does not come. For the
    // greeting kind a thread accepts and answers.
    StalledBus(const QByteArray &path, bool greets)
        : m_greets(greets)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un place = {};
        place.sun_family = AF_UNIX;
        std::memcpy(place.sun_path, path.constData(), std::size_t(path.size()));
        m_listening =
            m_listener >= 0 &&
            ::bind(m_listener, reinterpret_cast<const sockaddr *>(&place), sizeof place) == 0 &&
            ::listen(m_listener, 64) == 0;
        if (m_listening && m_greets)
            m_thread = std::thread([this] { greetAll(); });
    }
    // The thread is stopped and joined before any descriptor is closed, because it polls the
    // listener and adds to m_clients. It wakes at least every 50 ms to look at m_stop, so the join
    // is short.
    ~StalledBus()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_clients)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool isListening() const { return m_listening; }

private:
    void greetAll()
    {
        while (!m_stop) {
            // Built anew in each round: the listener at index 0, then the clients. A client
            // accepted in this round is therefore polled from the next one on.
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const int fd : m_clients)
                fds.push_back({fd, POLLIN, 0});
            // A timeout and an interrupted poll both lead back to the loop's condition, where a
            // stop request is noticed.
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    m_clients.push_back(client);
            }
            // Runs over fds and not over m_clients, which may have grown by one just above and
            // would then have no entry here.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                char buffer[256];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                // The insert succeeds only the first time for a descriptor, so each client gets
                // one greeting and its later lines are read and dropped. The length 37 is "OK "
                // (3), 32 hex digits and CR LF (2).
                if (n > 0 && QByteArray(buffer, n).contains("AUTH") &&
                    m_greeted.insert(fds[i].fd).second) [[maybe_unused]]
                    const ssize_t w =
                        ::write(fds[i].fd, "OK 0123456789abcdef0123456789abcdef\r\n", 37);
            }
        }
    }

    bool m_greets;
    int m_listener = -1;
    bool m_listening = false;
    // Atomic because the destructor sets it while the thread reads it. The two containers below
    // need no lock: the thread alone touches them until it has been joined.
    std::atomic<bool> m_stop{false};
    std::vector<int> m_clients;
    std::set<int> m_greeted;
    std::thread m_thread;
};

} // namespace

void tst_MonitorStart::stalledSessionBusCostsNothing_data()
{
    QTest::addColumn<bool>("greets");      // the bus answers the handshake's first line
    QTest::addColumn<bool>("onAnXServer"); // where Qt's own accessibility bridge asks the bus
    QTest::addColumn<QStringList>("arguments");
    // Two kinds of bus and three ways to run the program give six rows.
    for (const bool greets : {false, true}) {
        const char *bus = greets ? "a bus that greets, then stalls" : "a silent bus";
        QTest::addRow("%s, offscreen", bus) << greets << false << QStringList{};
        QTest::addRow("%s, on an X server", bus) << greets << true << QStringList{};
        QTest::addRow("%s, headless", bus)
            << greets << false << QStringList{"--headless", "--no-sound"};
    }
}

void tst_MonitorStart::stalledSessionBusCostsNothing()
{
    QFETCH(bool, greets);
    QFETCH(bool, onAnXServer);
    QFETCH(QStringList, arguments);
    const QByteArray busPath = QFile::encodeName(m_station->path() + QStringLiteral("/bus"));
    // Listening before the child starts, so the child's connection succeeds and it meets the
    // stall, not a refused connection that would be over at once.
    const StalledBus bus(busPath, greets);
    QVERIFY(bus.isListening());

    QVERIFY2(m_station->startBox(1), qPrintable(m_station->error()));
    QVERIFY(writeFile(optionsPath(), kOldOptions));
    // The bus address goes into the child's environment only; the test process keeps its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + QFile::decodeName(busPath));
    // Declared before the process, so it is destroyed after it and the X server outlives the
    // program that draws on it.
    std::optional<VirtualScreen> screen;
    if (onAnXServer) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        screen.emplace();
        // The server is the child's; this process stays where it was.
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", platform);
        QVERIFY(screen->isValid());
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(screen->display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_station->path());
    program.start(QStringLiteral(DULCAVEL_PROGRAM), arguments);
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // Ends the child also when a check below returns early, before the bus and the screen it uses
    // are taken down. For a program that has already finished it does nothing.
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(10000);
    });

    // Polling as without a bus, and ending on request as ever.
    QTRY_VERIFY_WITH_TIMEOUT(m_station->box().received().count(kPollCommand) >= 3, 20000);
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(20000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The normal end includes the normal save, so the stalled bus has not cost the user the
    // options either.
    QCOMPARE(readFile(optionsPath()), kOldOptionsSaved);
}

QTEST_MAIN(tst_MonitorStart)
#include "tst_monitorstart.moc"
