// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// 2400 baud, 10 bits a character on the wire.
constexpr qint64 kCharNanos = 1000000000LL / 240;
// Bounds on what is kept for the tests, so a long demo run does not grow without end.
constexpr qsizetype kTraceCap = 200000;
constexpr qsizetype kReceivedCap = 4 << 20;

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Where the link at `link` points; empty when it is no link (or is gone).
QString linkTarget(const QByteArray &link)
{
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QFile::decodeName(QByteArray(target, n)) : QString();
}

// How often the line's settings are looked at while the program's characters are on the
// wire: several looks a character, so a change made during one is seen.
constexpr qint64 kLookNanos = 1000000;
// How much of the end of each character goes unjudged: the delay between the program's
// write and this thread's read, which a loaded machine stretches to a few milliseconds.
// A change of the line early in a character (its first quarter) is still seen.
constexpr qint64 kLagAllowanceNanos = 3000000;
// How often the line is looked at while nothing is on the wire, so the box knows how it
// stood just before the program's next write.
constexpr qint64 kIdleLookNanos = 2000000;
// A gap between looks this long means the whole process stood still (a loaded machine, a
// CPU quota, a paused virtual machine), not only this thread's wake-up: the program may
// have written before the gap and changed the line after its bytes' time, all while this
// thread was held. A real UART sends regardless, so such bytes left when the gap began.
constexpr qint64 kBlindNanos = 10000000;
// A UART's queue and a driver's buffer: once this much waits for the wire, the box stops
// taking bytes off the pty, the pty fills and the program's writes block as on a real line.
constexpr std::size_t kWireQueueCap = 4096;

int baudOf(const termios &line)
{
    struct Rate
    {
        speed_t speed;
        int baud;
    };
    static constexpr Rate kRates[] = {{B300, 300},       {B600, 600},      {B1200, 1200},
                                      {B2400, 2400},     {B4800, 4800},    {B9600, 9600},
                                      {B19200, 19200},   {B38400, 38400},  {B57600, 57600},
                                      {B115200, 115200}, {B230400, 230400}};
    for (const Rate &rate : kRates)
        if (::cfgetospeed(&line) == rate.speed)
            return rate.baud;
    return 0;
}

int dataBitsOf(const termios &line)
{
    switch (line.c_cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

bool isRaw(const termios &line)
{
    return !(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(line.c_oflag & OPOST) &&
           !(line.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
}

// Empty when the line is as the box expects it (2400 8N1 raw); otherwise how it stands, in
// the words of the trace: "9600", "2400 8N2", "9600 8N1 cooked".
QString lineFault(int fd)
{
    termios line;
    if (fd < 0 || ::tcgetattr(fd, &line) != 0)
        return QString();
    const int baud = baudOf(line);
    const char parity = !(line.c_cflag & PARENB) ? 'N' : (line.c_cflag & PARODD) ? 'O' : 'E';
    const int stopBits = (line.c_cflag & CSTOPB) ? 2 : 1;
    const bool frameRight = dataBitsOf(line) == 8 && parity == 'N' && stopBits == 1;
    const bool raw = isRaw(line);
    if (baud == 2400 && frameRight && raw)
        return QString();
    QString text = baud ? QString::number(baud) : QStringLiteral("an unusual speed");
    if (!frameRight || !raw)
        text += QStringLiteral(" %1%2%3").arg(dataBitsOf(line)).arg(QChar(parity)).arg(stopBits);
    if (!raw)
        text += QStringLiteral(" cooked");
    return text;
}

} // namespace

struct SequencerEmulator::Private
{
    // One byte (or run of bytes) waiting for its moment on the line.
    struct Pending
    {
        qint64 dueNanos;
        QByteArray bytes;
    };
    // One character from the program, on its way over the wire to the box.
    struct OnWire
    {
        qint64 startNanos;
        qint64 endNanos;
        char byte;
        bool looked = false; // the line was looked at while it was on the wire
        QString fault;       // empty: read as sent
    };

    mutable std::mutex mutex;
    // Guarded by mutex: the box's state, its faults and what the tests read back.
    BoxState box;
    BoxFaults faults;
    bool paced = true;
    QList<TraceEntry> trace;
    QByteArray received;
    QString error;
    QFile traceFile;

    // Owned by the thread while it runs.
    CommandSplitter splitter;
    std::deque<Pending> outgoing;
    qint64 lineFreeNanos = 0; // when the last queued character has left
    std::deque<OnWire> incoming;
    qint64 wireFreeNanos = 0; // when the program's last character will have arrived
    QString lastFault;        // the line at the last look
    qint64 lastLookNanos = 0; // when that was

    int master = -1;
    int slave = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    QString slavePath;
    QString linkPath;
    std::thread thread;
    std::atomic<bool> quit{false};
    QElapsedTimer clock;

    qint64 now() const { return clock.nsecsElapsed(); }

    void record(bool fromHost, const QByteArray &bytes, const QString &garbledAt = QString())
    {
        // Called with mutex held.
        const qint64 msecs = clock.elapsed();
        trace.append({msecs, fromHost, bytes, garbledAt});
        // Dropped in halves, so a long run does not move the whole list at every byte.
        if (trace.size() > kTraceCap)
            trace.remove(0, trace.size() - kTraceCap / 2);
        if (traceFile.isOpen()) {
            QByteArray out = QByteArray::number(double(msecs) / 1000.0, 'f', 3).rightJustified(10);
            out += fromHost ? " > " : " < ";
            QByteArray escaped;
            for (char c : bytes) {
                out += HexByte(uchar(c)) + ' ';
                if (c == '\r')
                    escaped += "\\r";
                else if (c == '\n')
                    escaped += "\\n";
                else if (c == '\\')
                    escaped += "\\\\";
                else if (uchar(c) >= 0x20 && uchar(c) < 0x7F)
                    escaped += c;
                else
                    escaped += "\\x" + HexByte(uchar(c));
            }
            out += " \"" + escaped + '"';
            if (!garbledAt.isEmpty())
                out += " garbled at " + garbledAt.toUtf8();
            out += '\n';
            traceFile.write(out);
            traceFile.flush();
        }
    }

    // The link's target once the box is stopped: a name devpts never makes, so the entry
    // dangles like that of a pulled adapter and can never reach another program's pty.
    QString unpluggedTarget() const { return slavePath + QStringLiteral("-unplugged"); }
    // Removes the link when it is still ours (someone may have pointed the name elsewhere).
    void removeOwnLink();

    void run();
    void putOnWire(const QByteArray &bytes);
    void watchWire();
    void takeInput(const QByteArray &taken);
    void answer(QByteArray bytes);
    void flushDue();
};

void SequencerEmulator::Private::removeOwnLink()
{
    if (linkPath.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(linkPath);
    const QString pointsTo = linkTarget(link);
    if (pointsTo == slavePath || pointsTo == unpluggedTarget())
        ::unlink(link.constData());
    linkPath.clear();
}

void SequencerEmulator::Private::run()
{
    lastFault = lineFault(slave);
    lastLookNanos = now();
    while (!quit.load()) {
        qint64 wakeAt = now() + kIdleLookNanos;
        if (!outgoing.empty())
            wakeAt = std::min(wakeAt, outgoing.front().dueNanos);
        if (!incoming.empty())
            wakeAt = std::min({wakeAt, incoming.front().endNanos, now() + kLookNanos});
        const qint64 left = std::max<qint64>(0, wakeAt - now());
        const timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
        const short takeMore = incoming.size() < kWireQueueCap ? POLLIN : 0;
        pollfd fds[2] = {{master, takeMore, 0}, {wakeRead, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, &wait, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            char chunk[1024];
            const std::size_t room = std::min(sizeof chunk, kWireQueueCap - incoming.size());
            const ssize_t n = ::read(master, chunk, room);
            if (n > 0)
                putOnWire(QByteArray(chunk, n));
        }
        watchWire();
        flushDue();
    }
}

void SequencerEmulator::Private::putOnWire(const QByteArray &bytes)
{
    // The program wrote these a moment ago; a UART sends them one after the other, each
    // after whatever it still had to send. After a gap in the looks they may have been
    // written as soon as it began: the box takes them as of then.
    const qint64 t = now();
    const qint64 from = t - lastLookNanos > kBlindNanos ? lastLookNanos : t;
    for (char c : bytes) {
        const qint64 start = std::max(from, wireFreeNanos);
        incoming.push_back({start, start + kCharNanos, c, false, QString()});
        wireFreeNanos = start + kCharNanos;
    }
}

void SequencerEmulator::Private::watchWire()
{
    const qint64 t = now();
    const QString fault = lineFault(slave);
    if (incoming.empty()) {
        lastFault = fault;
        lastLookNanos = t;
        return;
    }

    // Each character is judged by the looks during its time on the wire but for its last
    // moments: the box sees the bytes a little after the program wrote them (the pty's own
    // hand-over, this thread's wake-up), and a program that waited out their time must not
    // pay for that lag. One the thread slept through fell between two looks, and the line
    // may have changed either before or after its time: it is garbage only when the line was
    // wrong at both.
    for (OnWire &c : incoming) {
        if (c.startNanos > t)
            break;
        if (t < c.endNanos - kLagAllowanceNanos) {
            c.looked = true;
            if (c.fault.isEmpty())
                c.fault = fault;
        } else if (!c.looked) {
            c.looked = true;
            c.fault = fault.isEmpty() ? QString() : lastFault;
        }
    }

    // Characters whose time is over are taken; runs of them read alike share one entry.
    QByteArray taken;
    QList<TraceEntry> runs;
    while (!incoming.empty() && incoming.front().endNanos <= t) {
        const OnWire c = incoming.front();
        incoming.pop_front();
        if (runs.isEmpty() || runs.last().garbledAt != c.fault)
            runs.append({0, true, QByteArray(), c.fault});
        runs.last().bytes += c.byte;
        taken += c.fault.isEmpty() ? c.byte : '\0';
    }
    if (!runs.isEmpty()) {
        // Under one lock, so a test that finds the bytes in the trace finds them received.
        std::lock_guard lock(mutex);
        for (const TraceEntry &run : runs)
            record(true, run.bytes, run.garbledAt);
        received += taken;
        if (received.size() > kReceivedCap)
            received.remove(0, received.size() - kReceivedCap / 2);
    }
    lastFault = fault;
    lastLookNanos = t;
    if (!taken.isEmpty())
        takeInput(taken);
}

void SequencerEmulator::Private::takeInput(const QByteArray &taken)
{
    for (const QByteArray &command : splitter.take(taken)) {
        QByteArray reply;
        {
            std::lock_guard lock(mutex);
            BoxStep step = boxStep(command, box, faults);
            box = std::move(step.next);
            reply = std::move(step.reply);
        }
        if (!reply.isEmpty())
            answer(reply);
    }
}

void SequencerEmulator::Private::answer(QByteArray bytes)
{
    bool isPaced;
    int delayMs;
    int gapMs;
    {
        std::lock_guard lock(mutex);
        isPaced = paced;
        delayMs = std::max(0, faults.replyDelayMs);
        gapMs = std::max(0, faults.splitReplyGapMs);
    }
    const qint64 start = std::max(now() + qint64(delayMs) * 1000000, lineFreeNanos);
    const qsizetype half = bytes.size() / 2;
    qint64 due = start;
    if (isPaced) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (gapMs > 0 && i == half && half > 0)
                due += qint64(gapMs) * 1000000;
            outgoing.push_back({due, bytes.mid(i, 1)});
            due += kCharNanos;
        }
    } else if (gapMs > 0 && half > 0) {
        outgoing.push_back({due, bytes.left(half)});
        due += qint64(gapMs) * 1000000;
        outgoing.push_back({due, bytes.mid(half)});
    } else {
        outgoing.push_back({due, bytes});
    }
    lineFreeNanos = due;
}

void SequencerEmulator::Private::flushDue()
{
    QByteArray batch;
    const qint64 t = now();
    while (!outgoing.empty() && outgoing.front().dueNanos <= t) {
        batch += outgoing.front().bytes;
        outgoing.pop_front();
    }
    if (batch.isEmpty())
        return;
    // The pty's queue is far larger than anything the box says, so a short write only
    // happens when the other side has stopped reading for a long time: drop the rest then.
    // Written and recorded under one lock, so whoever has read these bytes and then asks
    // for the trace finds them in it.
    std::lock_guard lock(mutex);
    const ssize_t n = ::write(master, batch.constData(), size_t(batch.size()));
    if (n > 0)
        record(false, batch.left(n));
}

SequencerEmulator::SequencerEmulator()
    : d(std::make_unique<Private>())
{
}

SequencerEmulator::~SequencerEmulator()
{
    stop();
    d->removeOwnLink();
}

bool SequencerEmulator::start(const QString &linkPath)
{
    stop();
    d->removeOwnLink();
    auto fail = [this](const QString &what) {
        std::lock_guard lock(d->mutex);
        d->error = what;
        return false;
    };

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return fail(QStringLiteral("posix_openpt: ") + systemText(errno));
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        const int err = errno;
        ::close(master);
        return fail(QStringLiteral("unlockpt: ") + systemText(err));
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        const int err = errno;
        ::close(master);
        return fail(QStringLiteral("ptsname: ") + systemText(err));
    }
    // Our own slave descriptor keeps the pty alive while the program closes and reopens
    // its side; raw from the start, so nothing is echoed back before the program opens it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const int err = errno;
        ::close(master);
        return fail(
            QStringLiteral("open %1: %2").arg(QString::fromLocal8Bit(name), systemText(err)));
    }
    termios raw;
    if (::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&raw, B2400);
        ::cfsetospeed(&raw, B2400);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(slave);
        ::close(master);
        return fail(QStringLiteral("pipe: ") + systemText(err));
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    const QString slavePath = QString::fromLocal8Bit(name);
    if (!linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(linkPath);
        struct stat existing;
        if (::lstat(link.constData(), &existing) == 0) {
            // A stale link from an earlier run is replaced; anything else is not ours.
            if (!S_ISLNK(existing.st_mode) || ::unlink(link.constData()) != 0) {
                ::close(wake[0]);
                ::close(wake[1]);
                ::close(slave);
                ::close(master);
                return fail(QStringLiteral("%1 exists and is not a link").arg(linkPath));
            }
        }
        if (::symlink(name, link.constData()) != 0) {
            const int err = errno;
            ::close(wake[0]);
            ::close(wake[1]);
            ::close(slave);
            ::close(master);
            return fail(QStringLiteral("symlink %1: %2").arg(linkPath, systemText(err)));
        }
    }

    d->master = master;
    d->slave = slave;
    d->wakeRead = wake[0];
    d->wakeWrite = wake[1];
    d->slavePath = slavePath;
    d->linkPath = linkPath;
    d->splitter.clear();
    d->outgoing.clear();
    d->lineFreeNanos = 0;
    d->incoming.clear();
    d->wireFreeNanos = 0;
    d->lastFault.clear();
    {
        std::lock_guard lock(d->mutex);
        d->error.clear();
        d->trace.clear();
        d->received.clear();
        d->clock.start();
    }
    d->quit = false;
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void SequencerEmulator::stop()
{
    if (!d->thread.joinable())
        return;
    d->quit = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(d->wakeWrite, &wake, 1);
    d->thread.join();
    ::close(d->wakeRead);
    ::close(d->wakeWrite);
    ::close(d->slave);
    ::close(d->master);
    d->master = d->slave = d->wakeRead = d->wakeWrite = -1;

    if (!d->linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(d->linkPath);
        if (linkTarget(link) == d->slavePath) {
            // Re-pointed in one step (a new link renamed over the old), never left missing.
            const QByteArray spare = link + ".unplugging";
            ::unlink(spare.constData());
            const QByteArray unplugged = QFile::encodeName(d->unpluggedTarget());
            if (::symlink(unplugged.constData(), spare.constData()) == 0 &&
                ::rename(spare.constData(), link.constData()) != 0)
                ::unlink(spare.constData());
        }
    }
}

bool SequencerEmulator::running() const
{
    return d->thread.joinable();
}

QString SequencerEmulator::slavePath() const
{
    return d->slavePath;
}

SequencerEmulator::LineSettings SequencerEmulator::lineSettings() const
{
    LineSettings line;
    termios now;
    if (d->slave < 0 || ::tcgetattr(d->slave, &now) != 0)
        return line;
    line.baud = baudOf(now);
    line.dataBits = dataBitsOf(now);
    line.parity = now.c_cflag & PARENB;
    line.stopBits = (now.c_cflag & CSTOPB) ? 2 : 1;
    line.hardwareFlow = now.c_cflag & CRTSCTS;
    line.softwareFlow = now.c_iflag & (IXON | IXOFF);
    line.raw = isRaw(now);
    line.receiverOn = now.c_cflag & CREAD;
    line.modemLinesIgnored = now.c_cflag & CLOCAL;
    return line;
}

QString SequencerEmulator::errorString() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

void SequencerEmulator::setFirmwareVersion(const QByteArray &twoChars)
{
    std::lock_guard lock(d->mutex);
    d->box.version = twoChars;
}

void SequencerEmulator::setStoredImage(const QByteArray &image32)
{
    std::lock_guard lock(d->mutex);
    d->box.image = image32;
}

QByteArray SequencerEmulator::storedImage() const
{
    std::lock_guard lock(d->mutex);
    return d->box.image;
}

void SequencerEmulator::setStatusReport(const QByteArray &report)
{
    std::lock_guard lock(d->mutex);
    d->box.report = report;
}

void SequencerEmulator::setFaults(const BoxFaults &faults)
{
    std::lock_guard lock(d->mutex);
    d->faults = faults;
}

BoxFaults SequencerEmulator::faults() const
{
    std::lock_guard lock(d->mutex);
    return d->faults;
}

void SequencerEmulator::setPaced(bool realLineRate)
{
    std::lock_guard lock(d->mutex);
    d->paced = realLineRate;
}

bool SequencerEmulator::setTraceFile(const QString &path)
{
    std::lock_guard lock(d->mutex);
    d->traceFile.close();
    if (path.isEmpty())
        return true;
    d->traceFile.setFileName(path);
    return d->traceFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

QList<SequencerEmulator::TraceEntry> SequencerEmulator::trace() const
{
    std::lock_guard lock(d->mutex);
    return d->trace;
}

void SequencerEmulator::clearTrace()
{
    std::lock_guard lock(d->mutex);
    d->trace.clear();
    d->received.clear();
}

QByteArray SequencerEmulator::received() const
{
    std::lock_guard lock(d->mutex);
    return d->received;
}

QByteArray SequencerEmulator::sent() const
{
    std::lock_guard lock(d->mutex);
    QByteArray out;
    for (const TraceEntry &entry : d->trace)
        if (!entry.fromHost)
            out += entry.bytes;
    return out;
}

QByteArray SequencerEmulator::garbled() const
{
    std::lock_guard lock(d->mutex);
    QByteArray out;
    for (const TraceEntry &entry : d->trace)
        if (entry.fromHost && !entry.garbledAt.isEmpty())
            out += entry.bytes;
    return out;
}
