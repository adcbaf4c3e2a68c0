// SPDX-License-Identifier: GPL-3.0-or-later
#include "safe_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What stands at a path that is not a regular file, in words; empty for a regular file.
QString notRegularReason(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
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

QString kibText(qint64 bytes)
{
    return QStringLiteral("is larger than %1 KiB").arg(bytes / 1024);
}

} // namespace

QString ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data)
{
    data.clear();
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a pipe returns at once and is then refused.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    struct stat info = {};
    QString reason;
    if (::fstat(fd, &info) != 0)
        reason = systemReason(errno);
    else
        reason = notRegularReason(info.st_mode);
    if (reason.isEmpty()) {
        QByteArray buffer;
        for (;;) {
            char chunk[16 * 1024];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                reason = systemReason(errno);
                break;
            }
            if (n == 0)
                break;
            buffer.append(chunk, n);
            if (buffer.size() > maxBytes) {
                reason = kibText(maxBytes);
                break;
            }
        }
        if (reason.isEmpty())
            data = buffer;
    }
    ::close(fd);
    return reason;
}

namespace {

// What stands at `path` must be nothing or a regular file, through a link or not.
QString whatStandsReason(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT ? QString() : systemReason(errno);
    if (S_ISLNK(info.st_mode)) {
        // A link is written through, as the user's own arrangement; only a link to a
        // regular file, so the save never makes a file somewhere the user did not look.
        if (::stat(native.constData(), &info) != 0)
            return errno == ENOENT ? QStringLiteral("is a link to a file that does not exist")
                                   : systemReason(errno);
    }
    return notRegularReason(info.st_mode);
}

} // namespace

QString ReplaceableReason(const QString &path)
{
    if (const QString reason = whatStandsReason(path); !reason.isEmpty())
        return reason;
    QFileInfo target(path);
    if (target.isSymLink())
        target.setFile(target.symLinkTarget());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    struct stat info = {};
    if (::stat(folder.constData(), &info) != 0)
        return systemReason(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("is in something that is not a folder");
    if (::access(folder.constData(), W_OK) != 0)
        return systemReason(errno);
    return {};
}

QString ReplaceRegularFile(const QString &path, const QByteArray &data)
{
    if (const QString reason = whatStandsReason(path); !reason.isEmpty())
        return reason;

    QSaveFile file(path);
    // Unbuffered, so every write reaches the file (and its error is seen) before the commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    auto fail = [&file](const QString &reason) {
        file.cancelWriting();
        return reason;
    };
    if (file.write(data) != data.size())
        return fail(file.errorString());
    if (::fsync(file.handle()) != 0)
        return fail(systemReason(errno));
    if (!file.commit())
        return file.errorString();

    // The new name lives in the folder: flush it too, or a power cut may bring the old file
    // back. A folder that cannot be flushed (some network file systems) is no reason to
    // report a failure: the file itself is written and renamed.
    const QString finalPath = QFileInfo(path).isSymLink() ? QFileInfo(path).symLinkTarget() : path;
    const QByteArray folder = QFile::encodeName(QFileInfo(finalPath).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}
