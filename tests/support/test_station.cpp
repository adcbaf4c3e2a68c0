// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_station.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Gives a test a folder of its own with an emulated box in it, and records message boxes instead
// of showing them. The constructor enters a temporary folder and fills it with dead COM links;
// startBox() then hands one of those paths to the emulator. If any of that setup fails, m_valid
// stays false, m_error keeps the reason, and startBox() and makeMissingPort() refuse. The recorder
// appends to one list and answers from queues the test fills. The two device functions use a
// short-lived descriptor of their own to read or change a terminal's state.
TestStation::TestStation()
    : m_previousDir(QDir::currentPath())
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot make a temporary folder: ") + m_dir.errorString();
        return;
    }
    if (!QDir::setCurrent(m_dir.path())) {
        m_error = QStringLiteral("cannot enter ") + m_dir.path();
        return;
    }
    for (int port = 1; port <= 32; ++port) {
        if (!linkMissing(port))
            return;
    }
    m_valid = true;
}

TestStation::~TestStation()
{
    // The folder is deleted when m_dir is destroyed, after this body, so the box stops and the
    // working directory moves away while it still exists.
    m_box.stop();
    QDir::setCurrent(m_previousDir);
}

QString TestStation::path() const
{
    return m_dir.path();
}

QString TestStation::portPath(int port) const
{
    return m_dir.filePath(QStringLiteral("COM%1").arg(port));
}

bool TestStation::startBox(int port, bool paced)
{
    if (!m_valid)
        return false;
    m_box.setPaced(paced);
    if (!m_box.start(portPath(port))) {
        m_error = m_box.errorString();
        return false;
    }
    return true;
}

bool TestStation::makeMissingPort(int port)
{
    return m_valid && linkMissing(port);
}

bool TestStation::linkMissing(int port)
{
    const QString target = m_dir.filePath(QStringLiteral("no-such-adapter-%1").arg(port));
    // QFile::link() fails when the name is taken, so an earlier entry goes first. The result is
    // ignored because at construction there is nothing to remove.
    QFile::remove(portPath(port));
    if (!QFile::link(target, portPath(port))) {
        m_error = QStringLiteral("cannot link ") + portPath(port);
        return false;
    }
    return true;
}

bool TestStation::waitForReceived(const QByteArray &bytes, int timeoutMs)
{
    // This is equality, not a prefix test: once one byte too many has arrived, waiting longer
    // cannot help.
    return QTest::qWaitFor([&] { return m_box.received() == bytes; }, timeoutMs);
}

bool TestStation::waitForSent(qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_box.sent().size() >= count; }, timeoutMs);
}

RecordingMessageBoxes::RecordingMessageBoxes(bool install)
    : m_installed(install)
{
    if (m_installed)
        setMessageBoxes(this);
}

RecordingMessageBoxes::~RecordingMessageBoxes()
{
    // Leaves nullptr, not the boxes installed earlier, so the lifetimes of installed recorders
    // must not overlap.
    if (m_installed)
        setMessageBoxes(nullptr);
}

QList<RecordingMessageBoxes::Box> RecordingMessageBoxes::boxesOf(Kind kind) const
{
    QList<Box> found;
    for (const Box &box : boxes)
        if (box.kind == kind)
            found.append(box);
    return found;
}

MessageBoxes::WarningAnswer RecordingMessageBoxes::warningAbortRetry(const QString &title,
                                                                     const QString &text)
{
    boxes.append({Kind::WarningAbortRetry, title, text});
    // The handler takes precedence and leaves the scripted answers unused. It gets a reference
    // into the list, which another recorded box may invalidate.
    if (warningHandler)
        return warningHandler(boxes.constLast());
    return answers.isEmpty() ? WarningAnswer::Abort : answers.takeFirst();
}

void RecordingMessageBoxes::stopWait(const QString &title, const QString &text)
{
    boxes.append({Kind::StopWait, title, text});
}

bool RecordingMessageBoxes::stopNoWait(const QString &title, const QString &text)
{
    // Refused before the append, so a refused call leaves no trace in the list.
    if (m_noWaitUp)
        return false;
    boxes.append({Kind::StopNoWait, title, text});
    m_noWaitUp = holdNoWaitBox;
    return true;
}

void RecordingMessageBoxes::information(const QString &title, const QString &text)
{
    boxes.append({Kind::Information, title, text});
}

bool exclusiveFlagSet(const QString &device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // An exclusive terminal refuses an ordinary user's open, so a failed open counts as the flag
    // being set. A privileged user's open gets through, which is why the flag is also queried
    // below.
    if (fd < 0)
        return true;
    int on = 0;
    const bool known = ::ioctl(fd, TIOCGEXCL, &on) == 0;
    ::close(fd);
    return !known || on != 0;
}

bool setForeignLine(const QString &device, int baud, bool canonical)
{
    // Any rate other than 38400 or 19200 becomes 9600.
    const speed_t speed = baud == 38400 ? B38400 : baud == 19200 ? B19200 : B9600;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios line;
    // Starts from the current settings, so only the speed and, when asked, ICANON change;
    // canonical false leaves line editing as it was.
    bool ok = ::tcgetattr(fd, &line) == 0;
    if (ok) {
        if (canonical)
            line.c_lflag |= ICANON;
        ::cfsetospeed(&line, speed);
        ::cfsetispeed(&line, speed);
        ok = ::tcsetattr(fd, TCSANOW, &line) == 0;
    }
    ::close(fd);
    return ok;
}

MessageBoxes::SaveFailedAnswer RecordingMessageBoxes::saveFailed(const QString &title,
                                                                 const QString &text)
{
    boxes.append({Kind::SaveFailed, title, text});
    return saveAnswers.isEmpty() ? SaveFailedAnswer::Stay : saveAnswers.takeFirst();
}
