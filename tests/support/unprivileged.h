// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work done as an ordinary user, for cases about permissions: the suite often runs as root,
// which reads and writes past them. A forked child drops its real and effective ids to
// "nobody" (65534, which needs no passwd entry) when it is root, or stays the tester it
// already is, does the work and hands back its result, so the test process keeps its own.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t kUnprivilegedId = 65534;
// Another member of a shared station folder: neither that account nor root.
inline constexpr uid_t kOtherMemberId = 65533;

// Gives a file or folder made by the test to the account the work runs as.
inline bool giveToUnprivileged(const QString &path)
{
    if (::geteuid() != 0)
        return true;
    return ::lchown(path.toLocal8Bit().constData(), kUnprivilegedId, kUnprivilegedId) == 0;
}

// Starts `program` in `process` as that account: through setpriv as "nobody", without
// supplementary groups, when the test is root; as the tester itself otherwise.
inline void startUnprivileged(QProcess &process, const QString &program,
                              const QStringList &arguments = {})
{
    if (::geteuid() != 0) {
        process.start(program, arguments);
        return;
    }
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=%1").arg(kUnprivilegedId),
                              QStringLiteral("--regid=%1").arg(kUnprivilegedId),
                              QStringLiteral("--clear-groups"), program} +
                      arguments);
}

// A device that account may not open, as a serial adapter of a group it is not in: under
// root the device goes to root and the group dialout (or root, with rootGroup), mode 0660;
// a tester who is no root has its mode taken away. Gives the names the advice on it uses:
// the device's group and that account's user name; the group is empty on failure.
struct RefusedDevice
{
    QString group;
    QString user;
};

inline RefusedDevice refuseToUnprivileged(const QString &device, bool rootGroup = false)
{
    const QByteArray path = QFile::encodeName(device);
    if (::geteuid() == 0) {
        const group *dialout = ::getgrnam("dialout");
        if (!dialout || ::chown(path.constData(), 0, rootGroup ? 0 : dialout->gr_gid) != 0 ||
            ::chmod(path.constData(), 0660) != 0)
            return {};
    } else if (::chmod(path.constData(), 0) != 0) {
        return {};
    }
    struct stat info;
    const group *owner = ::stat(path.constData(), &info) == 0 ? ::getgrgid(info.st_gid) : nullptr;
    if (!owner)
        return {};
    const passwd *user = ::getpwuid(::geteuid() == 0 ? kUnprivilegedId : ::geteuid());
    return {QString::fromLocal8Bit(owner->gr_name),
            user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("$USER")};
}

// Lets that account write `file` but make no new file beside it: the file may be written by
// anyone, its folder (which all may enter) by its owner only.
inline bool onlyFileWritable(const QString &folder, const QString &file)
{
    return ::chmod(QFile::encodeName(folder).constData(), 0705) == 0 &&
           ::chmod(QFile::encodeName(file).constData(), 0606) == 0;
}

// Makes a link at `path` to `target` that belongs to `owner`, as if that account had made
// it. Only root can give a link to someone else: false when the test is not root.
inline bool plantLink(const QString &target, const QString &path, uid_t owner)
{
    return ::geteuid() == 0 &&
           ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) ==
               0 &&
           ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

struct UnprivilegedLimits
{
    // RLIMIT_FSIZE for the child, with SIGXFSZ ignored so a write past it fails with EFBIG.
    std::optional<rlim_t> fileSize;
    // System calls the kernel fails with `failWith` for the child (a seccomp filter): a disk
    // that takes the bytes but cannot flush them, which no file system here can be made to be.
    std::vector<long> failingCalls;
    int failWith = EIO;
};

#if defined(__x86_64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "the failing system calls need this machine's audit architecture"
#endif

// For the calling process from now on: each of `calls` fails with `error` and does nothing.
inline bool failSystemCalls(const std::vector<long> &calls, int error)
{
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
        program.push_back(
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Runs `work` in the child; nullopt when the child could not become unprivileged or died.
inline std::optional<QByteArray> runUnprivileged(const std::function<QByteArray()> &work,
                                                 UnprivilegedLimits limits = {})
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 ||
             ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
             ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0))
            ::_exit(3);
        if (limits.fileSize) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = *limits.fileSize;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(4);
        }
        if (!limits.failingCalls.empty() && !failSystemCalls(limits.failingCalls, limits.failWith))
            ::_exit(6);
        const QByteArray result = work();
        qsizetype done = 0;
        while (done < result.size()) {
            const ssize_t n =
                ::write(channel[1], result.constData() + done, std::size_t(result.size() - done));
            if (n <= 0 && errno != EINTR)
                ::_exit(5);
            done += n > 0 ? n : 0;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}
