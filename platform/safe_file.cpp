// SPDX-License-Identifier: GPL-3.0-or-later
#include "safe_file.h"

#include "native_path.h"
#include "system_error.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// As many links in a row as the system itself follows.
constexpr int kMostLinks = 40;
// Tries at a name that nobody else took between the look and the open.
constexpr int kMostTries = 8;

FileFault systemFault(int error)
{
    FileFault fault;
    fault.kind = FileFault::Kind::System;
    fault.error = error;
    return fault;
}

// `target` is what stands at the end of any link at `path`.
FileFault notRegularFault(const QString &path, const struct stat &target)
{
    FileFault fault;
    fault.kind = FileFault::Kind::NotRegular;
    fault.mode = target.st_mode;
    fault.linkTarget = QFile::symLinkTarget(path);
    return fault;
}

const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

QString briefKindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a pipe, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket, not a file");
    return QStringLiteral("is not a regular file");
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 mib = 1024 * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    return QStringLiteral("%1 KiB").arg(bytes / 1024);
}

QString userName(uid_t uid)
{
    passwd entry = {};
    passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

int openRetrying(const char *name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder part and the last part of a file's name.
QByteArray folderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

QByteArray lastPartOf(const QByteArray &name)
{
    return name.mid(name.lastIndexOf('/') + 1);
}

// What a path comes to once the links at it are followed.
struct Resolved
{
    QByteArray name;          // the last name reached; never a link
    bool throughLink = false; // the path itself was a link
    bool exists = false;      // something stands at `name`
    struct stat info = {};    // what lstat() found there
};

// Follows the links at `path` that may be followed: one of the user's own or root's. A link
// anyone else made in a shared folder could send a read or a save to a file of the user's
// choosing that the user never chose.
FileFault resolve(const QString &path, Resolved &out)
{
    out = Resolved();
    // The name's own bytes, also when they are not UTF-8 (see native_path.h).
    QByteArray name = NativePath(path);
    for (int links = 0;; ++links) {
        struct stat info;
        if (::lstat(name.constData(), &info) != 0) {
            if (errno != ENOENT)
                return systemFault(errno);
            out.name = name;
            return {};
        }
        if (!S_ISLNK(info.st_mode)) {
            out.name = name;
            out.exists = true;
            out.info = info;
            return {};
        }
        if (links == kMostLinks)
            return systemFault(ELOOP);
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            FileFault fault;
            fault.kind = FileFault::Kind::ForeignLink;
            fault.owner = info.st_uid;
            fault.linkTarget = QFile::symLinkTarget(QFile::decodeName(name));
            return fault;
        }
        // Some file systems give a link no size: room for any path then.
        QByteArray target(std::max<qsizetype>(info.st_size, PATH_MAX) + 1, '\0');
        const ssize_t length =
            ::readlink(name.constData(), target.data(), std::size_t(target.size()));
        if (length < 0)
            return systemFault(errno);
        if (length >= target.size())
            return systemFault(ENAMETOOLONG);
        target.truncate(length);
        out.throughLink = true;
        name = target.startsWith('/') ? target : folderOf(name) + '/' + target;
    }
}

FileFault danglingFault(const QString &path)
{
    FileFault fault;
    fault.kind = FileFault::Kind::DanglingLink;
    fault.linkTarget = QFile::symLinkTarget(path);
    return fault;
}

// Opens the regular file `resolved` names without ever opening anything else: the name is
// first taken as a bare handle that opens nothing (a device's open may raise its lines, a
// pipe's waits for a writer), looked at, and only a regular file is then opened through
// that handle. Never takes a terminal.
FileFault openResolved(const QString &path, const Resolved &resolved, int access, int &fd)
{
    fd = -1;
    const Descriptor handle(
        openRetrying(resolved.name.constData(), O_PATH | O_NOFOLLOW | O_NOCTTY));
    if (handle.get() < 0)
        return systemFault(errno);
    struct stat info;
    if (::fstat(handle.get(), &info) != 0)
        return systemFault(errno);
    // A link put in the name's place since it was looked at is not followed.
    if (S_ISLNK(info.st_mode))
        return systemFault(ELOOP);
    if (!S_ISREG(info.st_mode))
        return notRegularFault(path, info);
    char own[64];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", handle.get());
    int opened = openRetrying(own, access | O_NOCTTY | O_NONBLOCK);
    if (opened < 0 && errno == ENOENT) {
        // Without /proc: by name again, and kept only when it is still the same file.
        opened =
            openRetrying(resolved.name.constData(), access | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        struct stat again;
        if (opened >= 0 && (::fstat(opened, &again) != 0 || again.st_dev != info.st_dev ||
                            again.st_ino != info.st_ino)) {
            ::close(opened);
            return systemFault(EAGAIN);
        }
    }
    if (opened < 0)
        return systemFault(errno);
    fd = opened;
    return {};
}

// Writes all of `bytes` at `offset`; on failure returns the errno of the failing call.
int writeAll(int fd, const char *bytes, qsizetype size, off_t offset)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd, bytes + done, std::size_t(size - done), offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

int syncToDisk(int fd)
{
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot sync (a pipe-like mount) has still taken the bytes.
    return result != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
}

// The new name lives in the folder: flush it too, or a power cut may bring the old file
// back. A folder that cannot be flushed (some network file systems) is no reason to report
// a failure: the file itself is written and renamed.
void syncFolder(const QByteArray &folder)
{
    const Descriptor fd(openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY));
    if (fd.get() >= 0)
        syncToDisk(fd.get());
}

// Root's file that the user may not write, in the user's own folder after a run through
// sudo: the folder decides whether it may be replaced, and the new file is the user's.
bool mayTakeOver(const Resolved &resolved, const FileFault &fault)
{
    return resolved.exists && resolved.info.st_uid == 0 && ::geteuid() != 0 &&
           fault.kind == FileFault::Kind::System && (fault.error == EACCES || fault.error == EPERM);
}

// Fills a new file's descriptor; returns 0 or the errno of the failing call.
using Filler = std::function<int(int fd)>;

// The new file that takes the old one's place, made beside it under a name nobody else has
// and never through a link. Each write is checked and the file flushed before the rename,
// so a failure leaves the old file as it was and nothing beside it. `made` tells whether
// the new file could be made at all.
FileFault saveThroughNewFile(const Resolved &resolved, const Filler &fill, bool *made = nullptr)
{
    const QByteArray folder = folderOf(resolved.name);
    const QByteArray stem = folder + '/' + lastPartOf(resolved.name) + '.';
    QByteArray temporary;
    Descriptor fd;
    for (int tries = 0; fd.get() < 0; ++tries) {
        temporary = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd.reset(openRetrying(temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666));
        if (fd.get() < 0 && (errno != EEXIST || tries == kMostTries))
            return systemFault(errno);
    }
    if (made)
        *made = true;
    const auto fail = [&temporary](int error) {
        ::unlink(temporary.constData());
        return systemFault(error);
    };
    if (resolved.exists) {
        const struct stat &old = resolved.info;
        // Never more open to others than the old file, not even while it is written.
        if (::fchmod(fd.get(), old.st_mode & 0777) != 0)
            return fail(errno);
        // A save by root (through sudo) must not take the file from its owner. Where the
        // owner cannot be kept, the group may still be.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
                [[maybe_unused]] const int group = ::fchown(fd.get(), uid_t(-1), old.st_gid);
            }
        }
    }
    int error = fill(fd.get());
    if (!error)
        error = syncToDisk(fd.get());
    if (error)
        return fail(error);
    if (::rename(temporary.constData(), resolved.name.constData()) != 0)
        return fail(errno);
    syncFolder(folder);
    return {};
}

// The folder refuses a new file: the content goes into the file itself. The room for it is
// reserved first, so a full disk or a size limit is met before a single old byte changes.
FileFault saveInPlace(int fd, off_t oldSize, const QByteArray &content)
{
    const off_t newSize = off_t(content.size());
    if (::fallocate(fd, 0, 0, newSize) != 0) {
        const int err = errno;
        if (err != EOPNOTSUPP && err != ENOSYS) {
            // A partly made reservation may have grown the file; give back what it added.
            [[maybe_unused]] const int cut = ::ftruncate(fd, oldSize);
            return systemFault(err);
        }
    }
    if (const int err = writeAll(fd, content.constData(), content.size(), 0))
        return systemFault(err);
    if (::ftruncate(fd, newSize) != 0)
        return systemFault(errno);
    if (const int err = syncToDisk(fd))
        return systemFault(err);
    return {};
}

// Copies the file `from` reads into the new one, piece by piece.
int copyAll(int from, int to)
{
    char buffer[kReadChunk];
    off_t at = 0;
    for (;;) {
        ssize_t n;
        do {
            n = ::pread(from, buffer, sizeof buffer, at);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (const int err = writeAll(to, buffer, n, at))
            return err;
        at += n;
    }
}

} // namespace

QString FileFault::describe() const
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::System:
        return SystemErrorText(error);
    case Kind::Message:
        return message;
    case Kind::NotRegular:
        if (!linkTarget.isEmpty())
            return QStringLiteral("it is a link to %1, %2, not a regular file")
                .arg(linkTarget, QLatin1String(kindOf(mode)));
        return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(kindOf(mode)));
    case Kind::DanglingLink:
        return QStringLiteral("it is a link to %1, which does not exist").arg(linkTarget);
    case Kind::ForeignLink:
        return QStringLiteral("it is a link to %1 made by another user (%2), not followed")
            .arg(linkTarget, userName(uid_t(owner)));
    case Kind::TooLarge:
        return QStringLiteral("it is larger than %1").arg(sizeText(limit));
    case Kind::NotInFolder:
        return QStringLiteral("it is in something that is not a folder");
    case Kind::NotOwn:
        return QStringLiteral("it belongs to another user (%1)").arg(userName(uid_t(owner)));
    case Kind::OpenToOthers:
        return QStringLiteral("other users may read it (mode %1; make it 600)")
            .arg(mode & 0777, 3, 8, QLatin1Char('0'));
    }
    return {};
}

QString FileFault::brief() const
{
    switch (kind) {
    case Kind::NotRegular:
        return briefKindOf(mode);
    case Kind::DanglingLink:
        return QStringLiteral("is a link to a file that does not exist");
    case Kind::ForeignLink:
        return QStringLiteral("is another user's link, not followed");
    case Kind::TooLarge:
        return QStringLiteral("is larger than %1").arg(sizeText(limit));
    case Kind::NotInFolder:
        return QStringLiteral("is in something that is not a folder");
    case Kind::NotOwn:
        return QStringLiteral("belongs to another user (%1)").arg(userName(uid_t(owner)));
    case Kind::OpenToOthers:
        return QStringLiteral("may be read by other users (mode %1; make it 600)")
            .arg(mode & 0777, 3, 8, QLatin1Char('0'));
    case Kind::None:
    case Kind::System:
    case Kind::Message:
        break;
    }
    return describe();
}

namespace {

// Reads what `fd` holds, as ReadRegularFile describes.
FileFault readOpened(int fd, qint64 maxBytes, QByteArray &data, const DataEnd &endOf)
{
    QByteArray buffer;
    for (;;) {
        const qsizetype room = qsizetype(std::min<qint64>(kReadChunk, maxBytes - buffer.size()));
        // One byte past the limit tells a file that ends there from one that goes on.
        const qsizetype want = room > 0 ? room : 1;
        const qsizetype start = buffer.size();
        buffer.resize(start + want);
        ssize_t n;
        do {
            n = ::read(fd, buffer.data() + start, std::size_t(want));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return systemFault(errno);
        buffer.truncate(start + n);
        if (n == 0)
            break;
        if (room <= 0) {
            buffer.truncate(start);
            data = buffer;
            FileFault fault;
            fault.kind = FileFault::Kind::TooLarge;
            fault.limit = maxBytes;
            return fault;
        }
        if (endOf) {
            const qsizetype keep = endOf(QByteArrayView(buffer).sliced(start));
            if (keep >= 0) {
                buffer.truncate(start + keep);
                break;
            }
        }
    }
    data = buffer;
    return {};
}

} // namespace

FileFault ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data,
                          const DataEnd &endOf)
{
    data.clear();
    int opened = -1;
    if (const FileFault fault = OpenRegularFile(path, OpenFor::Reading, opened))
        return fault;
    const Descriptor fd(opened);
    return readOpened(fd.get(), maxBytes, data, endOf);
}

FileFault ReadPrivateFile(const QString &path, qint64 maxBytes, QByteArray &data)
{
    data.clear();
    int opened = -1;
    if (const FileFault fault = OpenRegularFile(path, OpenFor::Reading, opened))
        return fault;
    const Descriptor fd(opened);
    // The checks hold for the file that was opened, whatever took the name since.
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return systemFault(errno);
    FileFault fault;
    if (info.st_uid != ::geteuid()) {
        fault.kind = FileFault::Kind::NotOwn;
        fault.owner = info.st_uid;
        return fault;
    }
    if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        fault.kind = FileFault::Kind::OpenToOthers;
        fault.mode = info.st_mode;
        return fault;
    }
    QByteArray read;
    if (const FileFault readFault = readOpened(fd.get(), maxBytes, read, {}))
        return readFault;
    data = read;
    return {};
}

FileFault OpenRegularFile(const QString &path, OpenFor purpose, int &fd)
{
    fd = -1;
    const bool appending = purpose == OpenFor::Appending;
    for (int tries = 0; tries < kMostTries; ++tries) {
        Resolved resolved;
        if (const FileFault fault = resolve(path, resolved))
            return fault;
        if (!resolved.exists) {
            if (!appending)
                return systemFault(ENOENT);
            // Made here or nowhere: a link to nothing would make a file where the user never
            // looked.
            if (resolved.throughLink)
                return danglingFault(path);
            fd = openRetrying(resolved.name.constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0644);
            if (fd >= 0)
                return {};
            if (errno == EEXIST)
                continue; // taken meanwhile: look again
            return systemFault(errno);
        }
        if (!S_ISREG(resolved.info.st_mode))
            return notRegularFault(path, resolved.info);
        const FileFault fault =
            openResolved(path, resolved, appending ? O_WRONLY | O_APPEND : O_RDONLY, fd);
        if (!fault || !appending || !mayTakeOver(resolved, fault))
            return fault;
        int old = -1;
        if (openResolved(path, resolved, O_RDONLY, old))
            return fault;
        const Descriptor from(old);
        if (saveThroughNewFile(resolved, [&from](int to) { return copyAll(from.get(), to); }))
            return fault;
    }
    return systemFault(EAGAIN);
}

FileFault ReplaceableReason(const QString &path)
{
    Resolved resolved;
    if (const FileFault fault = resolve(path, resolved))
        return fault;
    if (!resolved.exists && resolved.throughLink)
        return danglingFault(path);
    if (resolved.exists && !S_ISREG(resolved.info.st_mode))
        return notRegularFault(path, resolved.info);
    const QByteArray folder = folderOf(resolved.name);
    struct stat info;
    if (::stat(folder.constData(), &info) != 0)
        return systemFault(errno);
    if (!S_ISDIR(info.st_mode)) {
        FileFault fault;
        fault.kind = FileFault::Kind::NotInFolder;
        return fault;
    }
    if (::access(folder.constData(), W_OK) != 0)
        return systemFault(errno);
    // In a folder with the sticky bit only a file's owner or the folder's may rename it.
    const uid_t user = ::geteuid();
    if (resolved.exists && (info.st_mode & S_ISVTX) && user != 0 && resolved.info.st_uid != user &&
        info.st_uid != user)
        return systemFault(EPERM);
    if (resolved.exists && ::access(resolved.name.constData(), W_OK) != 0) {
        const FileFault fault = systemFault(errno);
        if (!mayTakeOver(resolved, fault))
            return fault;
    }
    return {};
}

FileFault ReplaceRegularFile(const QString &path, const QByteArray &data, InPlace inPlace)
{
    Resolved resolved;
    if (const FileFault fault = resolve(path, resolved))
        return fault;
    if (!resolved.exists && resolved.throughLink)
        return danglingFault(path);
    if (resolved.exists && !S_ISREG(resolved.info.st_mode))
        return notRegularFault(path, resolved.info);

    Descriptor fd;
    bool takingOver = false;
    if (resolved.exists) {
        int opened = -1;
        const FileFault fault = openResolved(path, resolved, O_WRONLY, opened);
        fd.reset(opened);
        if (fault && !(takingOver = mayTakeOver(resolved, fault)))
            return fault;
        // What was looked at is what was opened: the owner and permissions to keep.
        if (fd.get() >= 0 && ::fstat(fd.get(), &resolved.info) != 0)
            return systemFault(errno);
    }

    bool made = false;
    const FileFault saved = saveThroughNewFile(
        resolved, [&data](int to) { return writeAll(to, data.constData(), data.size(), 0); },
        &made);
    // Only a folder that takes no new file sends the content into the file itself.
    if (!saved || made || takingOver || !resolved.exists || inPlace != InPlace::WhenFolderRefuses)
        return saved;
    return saveInPlace(fd.get(), resolved.info.st_size, data);
}
