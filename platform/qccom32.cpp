// SPDX-License-Identifier: GPL-3.0-or-later
#include "qccom32.h"

#include "port_advice.h"
#include "port_path.h"
#include "system_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long one Send may hold the caller when the line will not take more bytes. At 2400
// baud a whole 37-character command drains in about 150 ms, so this only ever runs out on
// a device that has stopped moving data; the window thread must not hang on it.
constexpr int kSendBoundMs = 1500;
// A cap on one Receive, so a device spewing bytes cannot keep it reading for ever.
constexpr qsizetype kReceiveCap = 1 << 20;

// While the driver still holds bytes, its queue is looked at this often: one that stops
// shrinking must not be taken for one that will be empty soon.
constexpr qint64 kDrainLookNs = 20'000'000;
// Beyond the bytes' own time: the bytes start out some time after they were queued (a USB
// adapter gets them in the host controller's next frames, a loaded machine or a virtual
// one passes them on late), and the far end is late in the same way. A close that takes
// this much longer is not noticed by anyone; a final command garbled by a close that came
// too early leaves the box's exchange open.
constexpr qint64 kWireSlackNs = 50'000'000;

qint64 steadyNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Ten bits a character on the wire: start bit, eight data bits, stop bit.
qint64 characterNs(int baud)
{
    return baud > 0 ? 10 * 1'000'000'000LL / baud : 0;
}

bool lineSpeed(int baud, speed_t &speed)
{
    struct Rate
    {
        int baud;
        speed_t speed;
    };
    static constexpr Rate kRates[] = {
        {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
        {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    for (const Rate &rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

// Errors that mean the device itself is no longer there (adapter pulled, pty master gone).
bool deviceGone(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE;
}

} // namespace

struct TQCCom32::Saved
{
    termios attributes;
};

// How long Close may wait for the line: a second carries 240 characters at 2400 baud, far
// more than any command of the programs; a line that has not sent its bytes by then is
// stuck, and the window must not hang on it.
TQCCom32::TQCCom32(const QString &folder, int closeBoundMs)
    : m_folder(folder.isEmpty() ? QDir::currentPath() : folder)
    , m_closeBoundMs(closeBoundMs > 0 ? closeBoundMs : kDefaultCloseBoundMs)
{
}

TQCCom32::~TQCCom32()
{
    Close();
}

void TQCCom32::setPort(int port)
{
    m_port = port;
    if (Opened())
        Open();
}

void TQCCom32::setBaud(int baud)
{
    m_baud = baud;
    if (Opened())
        Open();
}

QString TQCCom32::OpenFailureText() const
{
    const QString where =
        m_devicePath.isEmpty() ? m_lastError : m_devicePath + QStringLiteral(": ") + m_lastError;
    QString text = QStringLiteral("Error opening COM%1: %2").arg(m_port).arg(where);
    // "Permission denied" alone leaves the user stuck: say what lets them in.
    if (m_lastErrno == EACCES && !m_devicePath.isEmpty())
        text += QStringLiteral("\n") + PermissionAdvice(m_devicePath);
    return text;
}

bool TQCCom32::Open()
{
    Close();
    openOnce();
    return Opened();
}

bool TQCCom32::openOnce()
{
    m_lastError.clear();
    m_lastErrno = 0;
    m_gone = false;

    const PortPath resolved = ResolvePortPath(m_port, m_folder);
    m_devicePath = resolved.path;
    if (resolved.path.isEmpty()) {
        m_lastError = resolved.error;
        return false;
    }

    speed_t speed = B2400;
    if (!lineSpeed(m_baud, speed)) {
        m_lastError = QStringLiteral("unsupported baud rate %1").arg(m_baud);
        return false;
    }

    const QByteArray path = QFile::encodeName(resolved.path);
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastErrno = errno;
        m_lastError = SystemErrorText(m_lastErrno);
        return false;
    }
    auto fail = [&](const QString &reason) {
        ::close(fd);
        m_lastError = reason;
        return false;
    };

    if (!::isatty(fd))
        return fail(QStringLiteral("not a terminal device"));

    // flock holds between processes running as root too, where TIOCEXCL does not. A
    // descriptor that lost this race leaves without touching the exclusive flag, which
    // belongs to the holder.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        m_lastErrno = err == EWOULDBLOCK ? EBUSY : err;
        return fail(SystemErrorText(m_lastErrno));
    }

    termios saved;
    if (::tcgetattr(fd, &saved) != 0)
        return fail(SystemErrorText(errno));

    termios line = saved;
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1 with O_NONBLOCK makes an empty queue read as EAGAIN, so a read of 0 bytes can
    // only be the end of the line (a hang-up), never "nothing yet".
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    if (::tcsetattr(fd, TCSANOW, &line) != 0)
        return fail(SystemErrorText(errno));

    // Only a flag this component set is cleared again on Close: one that was already up
    // belongs to whoever set it.
    int alreadyExclusive = 0;
    const bool known = ::ioctl(fd, TIOCGEXCL, &alreadyExclusive) == 0;
    m_setExclusive = false;
    if (!(known && alreadyExclusive) && ::ioctl(fd, TIOCEXCL) == 0)
        m_setExclusive = true;

    // A pseudo-terminal has no modem lines and refuses this; that is not an error.
    int modemLines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &modemLines);

    m_saved = std::make_unique<Saved>();
    m_saved->attributes = saved;
    m_fd = fd;
    return true;
}

void TQCCom32::Close()
{
    if (m_fd < 0)
        return;
    // The old settings may well be another speed: a byte still shifting out when they take
    // effect reaches the box as garbage, and a final "R" would never close the exchange.
    waitForTheWire();
    if (m_saved)
        ::tcsetattr(m_fd, TCSANOW, &m_saved->attributes);
    // Another holder of the device (the emulator's own slave, a getty) would otherwise keep
    // the flag alive after this program ends and lock out the next unprivileged open.
    if (m_setExclusive)
        ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also releases the flock
    m_fd = -1;
    m_setExclusive = false;
    m_gone = false;
    m_failure.clear();
    m_saved.reset();
    m_wireFreeAtNs = 0;
}

void TQCCom32::noteQueued(qint64 bytes)
{
    const qint64 now = steadyNs();
    m_wireFreeAtNs = std::max(m_wireFreeAtNs, now) + bytes * characterNs(m_baud);
}

std::optional<qint64> TQCCom32::wireBusyNs(qint64 now, int &queued)
{
    queued = 0;
    if (m_gone)
        return std::nullopt;
    if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0) {
        if (deviceGone(errno)) {
            markGone(errno);
            return std::nullopt;
        }
        queued = 0;
    }
    // Whatever the driver still holds has not begun to leave: the line is busy at least
    // until it has.
    if (queued > 0)
        m_wireFreeAtNs = std::max(m_wireFreeAtNs, now + queued * characterNs(m_baud));
    return std::max<qint64>(0, m_wireFreeAtNs + kWireSlackNs - now);
}

int TQCCom32::MsUntilSent()
{
    if (m_fd < 0)
        return 0;
    int queued = 0;
    const std::optional<qint64> busy = wireBusyNs(steadyNs(), queued);
    if (!busy)
        return 0;
    return int(std::min<qint64>((*busy + 999'999) / 1'000'000, m_closeBoundMs));
}

void TQCCom32::waitForTheWire()
{
    // tcdrain is no help here: it waits without a bound on a stuck line, a USB adapter's
    // driver calls its queue empty while the chip still shifts out its own buffer, and a
    // pseudo-terminal calls it empty at once. So the driver's queue is watched with a bound,
    // and the bytes' own time on the wire is waited out as well.
    const qint64 deadline = steadyNs() + qint64(m_closeBoundMs) * 1'000'000;
    for (;;) {
        const qint64 now = steadyNs();
        int queued = 0;
        const std::optional<qint64> busy = wireBusyNs(now, queued);
        if (!busy)
            return;
        const qint64 until = std::min(deadline, now + *busy);
        if (until <= now)
            return;
        const qint64 step = queued > 0 ? std::min(until - now, kDrainLookNs) : until - now;
        // No events asked for: poll wakes early only for a hang-up, which ends the wait, since
        // the bytes of a device that has gone will never leave.
        pollfd hangUp{m_fd, 0, 0};
        const int ready = ::poll(&hangUp, 1, int((step + 999'999) / 1'000'000));
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && (hangUp.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            markGone();
            return;
        }
    }
}

void TQCCom32::Purge()
{
    if (m_fd < 0 || m_gone)
        return;
    if (::tcflush(m_fd, TCIOFLUSH) != 0 && deviceGone(errno))
        markGone(errno);
}

qint64 TQCCom32::Send(const QByteArray &text)
{
    if (m_fd < 0 && !Open())
        return 0;
    if (m_gone)
        return 0;

    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_fd, text.constData() + written, size_t(text.size() - written));
        if (n > 0) {
            written += n;
            noteQueued(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            if (deviceGone(errno))
                markGone(errno);
            break;
        }
        const qint64 left = kSendBoundMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd waitFor{m_fd, POLLOUT, 0};
        const int ready = ::poll(&waitFor, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (waitFor.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            markGone();
            break;
        }
    }
    return written;
}

QByteArray TQCCom32::Receive()
{
    if (m_fd < 0 && !Open())
        return {};
    if (m_gone)
        return {};

    QByteArray text;
    char chunk[4096];
    while (text.size() < kReceiveCap) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, n);
            // A short read took all there was: asking again would only hear "nothing yet".
            if (n < qsizetype(sizeof chunk))
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file on a terminal is a hang-up: the device has gone.
        if (n == 0 || deviceGone(errno))
            markGone(n == 0 ? 0 : errno);
        break;
    }
    return text;
}

SerialLine::Take TQCCom32::TakeExactly(int count)
{
    Take take;
    if (m_fd < 0 || m_gone || count <= 0) {
        take.hungUp = m_gone;
        return take;
    }
    // One byte more than asked for tells "exactly" from "more"; whatever is left behind is
    // the caller's purge to drop, as is what was read here when it was not a whole answer.
    QByteArray bytes(count + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(m_fd, bytes.data(), size_t(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == count) {
            bytes.truncate(count);
            take.bytes = bytes;
            take.taken = true;
        } else if (n == 0 || (n < 0 && deviceGone(errno))) {
            // End of file on a terminal is a hang-up: the device has gone.
            markGone(n < 0 ? errno : 0);
            take.hungUp = true;
        }
        return take;
    }
}

int TQCCom32::InCount() const
{
    if (m_fd < 0 || m_gone)
        return 0;
    // A hung-up line still answers FIONREAD, so look for the hang-up first.
    pollfd probe{m_fd, POLLIN, 0};
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        markGone();
        return 0;
    }
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

bool TQCCom32::HungUp() const
{
    if (m_fd < 0)
        return false;
    if (!m_gone) {
        pollfd probe{m_fd, 0, 0};
        if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)))
            markGone();
    }
    return m_gone;
}

void TQCCom32::markGone(int err) const
{
    // Reported once, by the silence the callers see and by FailureText; nothing here
    // retries or spins.
    if (m_gone)
        return;
    m_gone = true;
    if (err == 0 && m_fd >= 0) {
        // A hang-up alone carries no reason; an empty write, which sends nothing, has the
        // system say it.
        if (::write(m_fd, "", 0) < 0 && errno != EAGAIN && errno != EINTR)
            err = errno;
    }
    const QString reason = err != 0 ? SystemErrorText(err) : QStringLiteral("the line hung up");
    m_failure = m_devicePath.isEmpty() ? reason : m_devicePath + QStringLiteral(": ") + reason;
}

QString TQCCom32::FailureText() const
{
    return m_gone ? m_failure : QString();
}
