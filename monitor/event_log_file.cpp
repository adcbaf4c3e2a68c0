// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_log_file.h"

#include "safe_file.h"
#include "system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Past this many waiting jobs the disk is not keeping up at all: later events are dropped
// rather than let the queue eat the memory of a program that runs for weeks.
constexpr std::size_t kMostWaiting = 10000;
// How long the end of the run waits for the last events to reach the file.
constexpr auto kEndWait = std::chrono::milliseconds(2000);

// The folder that holds the log, for a message about it.
QString folderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

bool writeAll(int fd, const QByteArray &data, int &error)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

struct EventLogFile::Shared
{
    struct Job
    {
        bool read = false;
        MonitorEvent event;
        QDateTime from;
        QDateTime to;
        int request = 0;
    };

    QString path;
    QString olderPath;
    qint64 rotateBytes = 0;
    // Events come in bursts (a TX period, a link that fails) with long quiet spells between:
    // the thread is there for a burst and not for the weeks in between.
    std::chrono::milliseconds workerStays{0};

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool busy = false;
    bool stop = false;
    bool running = false; // a worker thread is there (it sets this false as its last act)
    bool dropping = false;
    EventLogFile *receiver = nullptr; // null once the owner is going

    // Worker's own.
    int fd = -1;
    bool failing = false;
    bool rotationBlocked = false; // said so on stderr, until a rotation works again

    void post(std::function<void(EventLogFile *)> call)
    {
        const std::lock_guard lock(mutex);
        if (!receiver)
            return;
        EventLogFile *to = receiver;
        QMetaObject::invokeMethod(
            to, [to, call = std::move(call)] { call(to); }, Qt::QueuedConnection);
    }

    // Under the mutex. A worker is started for work that comes while none is there; it
    // shares this object and leaves when it has nothing to do, so nothing ever waits to join
    // it. Where no thread can be made the work waits for the next request.
    void wakeWorker(const std::shared_ptr<Shared> &self)
    {
        wake.notify_one();
        if (running)
            return;
        try {
            std::thread([self] { self->run(); }).detach();
            running = true;
        } catch (const std::system_error &) {
        }
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait_for(lock, workerStays, [this] { return stop || !jobs.empty(); });
                if (jobs.empty()) {
                    // The descriptor is kept for the next worker while the log lives.
                    if (stop)
                        closeFile();
                    running = false;
                    idle.notify_all();
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
                busy = true;
            }
            if (job.read)
                readRange(job);
            else
                append(job.event);
            const std::lock_guard lock(mutex);
            busy = false;
            if (jobs.empty())
                idle.notify_all();
        }
    }

    // The last owner, the log or a worker that outlived it on a hung disk, lets the
    // descriptor go: between bursts no worker is there to close it.
    ~Shared() { closeFile(); }

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // The file we hold is still the one at the path: someone may have moved or removed it.
    bool holdsPath() const
    {
        struct stat held = {};
        struct stat named = {};
        return ::fstat(fd, &held) == 0 &&
               ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
               held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

    // The same rules as every station file: a link only when it is the user's own, never
    // a device, never a file made through a link.
    bool openFile(QString &error)
    {
        if (fd >= 0 && holdsPath())
            return true;
        closeFile();
        if (const FileFault fault = OpenRegularFile(path, OpenFor::Appending, fd)) {
            error = fault.describe();
            return false;
        }
        return true;
    }

    // Why the file cannot become the older one, naming what stands in the way.
    QString rotationBlocker(int error) const
    {
        struct stat older = {};
        if (::lstat(QFile::encodeName(olderPath).constData(), &older) == 0 &&
            S_ISDIR(older.st_mode))
            return QStringLiteral("%1 is a folder, not a file")
                .arg(QDir::toNativeSeparators(olderPath));
        const QString folder = folderOf(path);
        if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
            return QStringLiteral("the folder %1 cannot be changed (%2)")
                .arg(folder, SystemErrorText(errno));
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(olderPath),
                                            SystemErrorText(error));
    }

    // The file becomes the older one and a new file starts. Where it cannot (a read-only
    // folder, a folder in the older file's place), events go on at the end of this one:
    // a log that grows is better than one that stops.
    bool rotate()
    {
        if (::rename(QFile::encodeName(path).constData(),
                     QFile::encodeName(olderPath).constData()) == 0) {
            rotationBlocked = false;
            closeFile();
            return true;
        }
        const int error = errno;
        if (!rotationBlocked) {
            rotationBlocked = true;
            std::fprintf(stderr,
                         "Dulcavel: the event log %s cannot be rotated: %s; events go on at "
                         "its end\n",
                         qPrintable(QDir::toNativeSeparators(path)),
                         qPrintable(rotationBlocker(error)));
        }
        return false;
    }

    bool writeLine(const QByteArray &line, QString &error)
    {
        if (!openFile(error))
            return false;
        struct stat info = {};
        if (::fstat(fd, &info) != 0) {
            error = SystemErrorText(errno);
            closeFile();
            return false;
        }
        qint64 size = info.st_size;
        if (size > 0 && size + line.size() > rotateBytes && rotate()) {
            if (!openFile(error))
                return false;
            size = 0;
        }
        const QByteArray data = size == 0 ? kEventLogHeader + line : line;
        int code = 0;
        if (writeAll(fd, data, code))
            return true;
        // Half a line would spoil the next one too: what was written of it goes.
        [[maybe_unused]] const int ignored = ::ftruncate(fd, size);
        error = SystemErrorText(code);
        closeFile();
        return false;
    }

    void append(const MonitorEvent &event)
    {
        QString error;
        if (writeLine(FormatEventLine(event), error)) {
            failing = false;
            post([event](EventLogFile *file) { emit file->written(event); });
            return;
        }
        if (failing)
            return;
        failing = true;
        std::fprintf(stderr, "Dulcavel: the event log %s cannot be written: %s\n",
                     qPrintable(QDir::toNativeSeparators(path)), qPrintable(error));
        post([error](EventLogFile *file) { emit file->writeFailed(error); });
    }

    // Reads what fits a generous multiple of the rotation size from the end of the file; a
    // file grown past it is not ours to read whole.
    bool readFile(const QString &name, const Job &job, QList<MonitorEvent> &events, QString &error)
    {
        int in = -1;
        if (const FileFault fault = OpenRegularFile(name, OpenFor::Reading, in)) {
            if (fault.kind == FileFault::Kind::System && fault.error == ENOENT)
                return true;
            error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), fault.describe());
            return false;
        }
        struct stat info = {};
        ::fstat(in, &info);
        const qint64 most = rotateBytes * 4;
        const bool cut = info.st_size > most;
        if (cut)
            ::lseek(in, info.st_size - most, SEEK_SET);
        QByteArray data;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data.append(buffer, n);
            if (data.size() > most)
                break;
        }
        ::close(in);
        qsizetype start = 0;
        if (cut)
            start = data.indexOf('\n') + 1;
        while (start < data.size()) {
            qsizetype end = data.indexOf('\n', start);
            if (end < 0)
                end = data.size();
            if (const std::optional<MonitorEvent> event =
                    ParseEventLine(data.mid(start, end - start));
                event && event->when >= job.from && event->when < job.to)
                events << *event;
            start = end + 1;
        }
        return true;
    }

    void readRange(const Job &job)
    {
        QList<MonitorEvent> events;
        QString error;
        for (const QString &name : {olderPath, path})
            readFile(name, job, events, error);
        std::stable_sort(
            events.begin(), events.end(),
            [](const MonitorEvent &a, const MonitorEvent &b) { return a.when < b.when; });
        post([request = job.request, events, error](EventLogFile *file) {
            emit file->rangeRead(request, events, error);
        });
    }
};

EventLogFile::EventLogFile(const EventLogPlace &place, qint64 rotateBytes, QObject *parent,
                           std::chrono::milliseconds workerStays)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    const QDir dir(place.folder);
    m_shared->path = dir.absoluteFilePath(place.name);
    QString older = place.name;
    if (older.endsWith(QLatin1String(".csv")))
        older.chop(4);
    m_shared->olderPath = dir.absoluteFilePath(older + QStringLiteral(".old.csv"));
    m_shared->rotateBytes = rotateBytes;
    m_shared->workerStays = workerStays;
    m_shared->receiver = this;
}

EventLogFile::~EventLogFile()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->stop = true;
    m_shared->wake.notify_all();
    // A worker still stuck on the disk past the wait keeps the shared state alive by itself.
    m_shared->idle.wait_for(lock, kEndWait, [this] { return !m_shared->running; });
}

QString EventLogFile::path() const
{
    return m_shared->path;
}

QString EventLogFile::olderPath() const
{
    return m_shared->olderPath;
}

void EventLogFile::append(const MonitorEvent &event)
{
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->jobs.size() >= kMostWaiting) {
        if (!m_shared->dropping)
            std::fprintf(stderr,
                         "Dulcavel: the event log %s is not keeping up; events are "
                         "left out\n",
                         qPrintable(QDir::toNativeSeparators(m_shared->path)));
        m_shared->dropping = true;
        return;
    }
    m_shared->dropping = false;
    Shared::Job job;
    job.event = event;
    m_shared->jobs.push_back(std::move(job));
    m_shared->wakeWorker(m_shared);
}

void EventLogFile::readRange(const QDateTime &from, const QDateTime &to, int request)
{
    const std::lock_guard lock(m_shared->mutex);
    Shared::Job job;
    job.read = true;
    // Compared with every line read: in UTC, so no comparison looks at the time zone.
    job.from = from.toUTC();
    job.to = to.toUTC();
    job.request = request;
    m_shared->jobs.push_back(std::move(job));
    m_shared->wakeWorker(m_shared);
}

bool EventLogFile::waitForIdle(int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return (m_shared->stop && !m_shared->running) ||
               (m_shared->jobs.empty() && !m_shared->busy);
    });
}
