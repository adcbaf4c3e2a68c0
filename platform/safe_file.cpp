// SPDX-License-Identifier: GPL-3.0-or-later
#include "safe_file.h"

#include "native_path.h"
#include "system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

FileFault systemFault(int error)
{
    FileFault fault;
    fault.kind = FileFault::Kind::System;
    fault.error = error;
    return fault;
}

FileFault messageFault(const QString &message)
{
    FileFault fault;
    fault.kind = FileFault::Kind::Message;
    fault.message = message;
    return fault;
}

// `target` is what stat() found through any link at `path`.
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

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens without ever waiting (a pipe's writer, a device's carrier) and without taking a
// terminal; the caller checks what it opened before using it.
int openNoWait(const QByteArray &name, int access)
{
    int fd;
    do {
        fd = ::open(name.constData(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What an open of `path` gave (`fd`, -1 with errno on failure) must be a regular file: the
// name may have been taken by something else since it was looked at. `info` gets what
// fstat() found.
FileFault openedRegular(const QString &path, int fd, struct stat &info)
{
    if (fd < 0)
        return systemFault(errno);
    if (::fstat(fd, &info) != 0)
        return systemFault(errno);
    if (!S_ISREG(info.st_mode))
        return notRegularFault(path, info);
    return {};
}

// Writes all of `bytes` at `offset`; on failure returns the errno of the failing call.
int writeAll(int fd, const QByteArray &bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, std::size_t(bytes.size() - done),
                                   offset + off_t(done));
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

// The folder that holds the file's name, past any link at the path.
QString holdingFolder(const QString &path)
{
    // Qt's file classes cannot take a name that is not UTF-8 (it is saved nowhere, see
    // ReplaceableReason): its folder is what stands before its last slash.
    if (!PathIsText(path))
        return path.left(std::max<qsizetype>(1, path.lastIndexOf(u'/')));
    QFileInfo target(path);
    if (target.isSymLink())
        target.setFile(target.symLinkTarget());
    return target.absolutePath();
}

// The new name lives in the folder: flush it too, or a power cut may bring the old file
// back. A folder that cannot be flushed (some network file systems) is no reason to report
// a failure: the file itself is written and renamed.
void syncFolder(const QString &path)
{
    const Descriptor folder(
        ::open(NativePath(holdingFolder(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        syncToDisk(folder.get());
}

// What stands at `path` must be nothing or a regular file, through a link or not. `old` gets
// what stat() found, `exists` whether anything did.
FileFault whatStands(const QString &path, struct stat &old, bool &exists)
{
    const QByteArray name = NativePath(path);
    exists = ::stat(name.constData(), &old) == 0;
    if (!exists) {
        const int err = errno;
        struct stat link;
        if (err == ENOENT && ::lstat(name.constData(), &link) == 0) {
            // A link is written through, as the user's own arrangement; only a link to a
            // regular file, so a save never makes a file somewhere the user did not look.
            FileFault fault;
            fault.kind = FileFault::Kind::DanglingLink;
            fault.linkTarget = QFile::symLinkTarget(path);
            return fault;
        }
        return err == ENOENT ? FileFault() : systemFault(err);
    }
    if (!S_ISREG(old.st_mode))
        return notRegularFault(path, old);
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
    if (const int err = writeAll(fd, content, 0))
        return systemFault(err);
    if (::ftruncate(fd, newSize) != 0)
        return systemFault(errno);
    if (const int err = syncToDisk(fd))
        return systemFault(err);
    return {};
}

// The new file that takes the old one's place. Written straight to its descriptor, so each
// failure is seen with its reason before the rename (a buffered write would only fail in a
// flush that commit() does not report). QSaveFile gives it the old file's permissions.
FileFault saveThroughNewFile(const QString &path, QSaveFile &file, const struct stat *old,
                             const QByteArray &content)
{
    const int fd = file.handle();
    int err = writeAll(fd, content, 0);
    if (!err)
        err = syncToDisk(fd);
    if (err) {
        file.cancelWriting();
        return systemFault(err);
    }
    // A save by another account (root, through sudo) must not take the file from its owner.
    // Where the owner cannot be kept, the group may still be.
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
            [[maybe_unused]] const int group = ::fchown(fd, uid_t(-1), old->st_gid);
        }
    }
    if (!file.commit())
        return messageFault(file.errorString());
    syncFolder(path);
    return {};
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
    case Kind::TooLarge:
        return QStringLiteral("it is larger than %1").arg(sizeText(limit));
    case Kind::NotInFolder:
        return QStringLiteral("it is in something that is not a folder");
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
    case Kind::TooLarge:
        return QStringLiteral("is larger than %1").arg(sizeText(limit));
    case Kind::NotInFolder:
        return QStringLiteral("is in something that is not a folder");
    case Kind::None:
    case Kind::System:
    case Kind::Message:
        break;
    }
    return describe();
}

FileFault ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data,
                          const DataEnd &endOf)
{
    data.clear();
    const QByteArray name = NativePath(path);
    // Looked at before it is opened: opening a pipe waits for a writer, and a device may
    // answer an open by doing something.
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return systemFault(errno);
    if (!S_ISREG(info.st_mode))
        return notRegularFault(path, info);
    // Non-blocking all the same, for what takes the name between the look and the open.
    const Descriptor fd(openNoWait(name, O_RDONLY));
    if (const FileFault fault = openedRegular(path, fd.get(), info))
        return fault;

    QByteArray buffer;
    for (;;) {
        const qsizetype room = qsizetype(std::min<qint64>(kReadChunk, maxBytes - buffer.size()));
        // One byte past the limit tells a file that ends there from one that goes on.
        const qsizetype want = room > 0 ? room : 1;
        const qsizetype start = buffer.size();
        buffer.resize(start + want);
        ssize_t n;
        do {
            n = ::read(fd.get(), buffer.data() + start, std::size_t(want));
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

namespace {

// A new file that takes the old one's place is made by QSaveFile, which would make it under
// another name than one that is not UTF-8.
FileFault nameNotText()
{
    return messageFault(QStringLiteral("cannot be saved: its name is not UTF-8 text"));
}

} // namespace

FileFault ReplaceableReason(const QString &path)
{
    if (!PathIsText(path))
        return nameNotText();
    struct stat old;
    bool exists = false;
    if (const FileFault fault = whatStands(path, old, exists))
        return fault;
    const QByteArray folder = NativePath(holdingFolder(path));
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
    // A file that may not be written is not replaced either (see ReplaceRegularFile).
    if (exists && ::access(NativePath(path).constData(), W_OK) != 0)
        return systemFault(errno);
    return {};
}

FileFault ReplaceRegularFile(const QString &path, const QByteArray &data, InPlace inPlace)
{
    if (!PathIsText(path))
        return nameNotText();
    struct stat old;
    bool exists = false;
    if (const FileFault fault = whatStands(path, old, exists))
        return fault;

    const Descriptor fd(exists ? openNoWait(NativePath(path), O_WRONLY) : -1);
    if (exists) {
        if (const FileFault fault = openedRegular(path, fd.get(), old))
            return fault;
    }

    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return saveThroughNewFile(path, file, exists ? &old : nullptr, data);
    if (exists && inPlace == InPlace::WhenFolderRefuses)
        return saveInPlace(fd.get(), old.st_size, data);
    return messageFault(file.errorString());
}
