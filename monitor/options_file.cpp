#include "options_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kEndOfData = 26; // Ctrl+Z
constexpr int kLineCount = 7;
// "-2147483648": an integer line longer than this can hold no 32-bit value.
constexpr qsizetype kLongestInteger = 11;
constexpr qsizetype kReadChunk = 64 * 1024;

// Bytes 0x80 to 0x9F of Windows-1252; the five it leaves unassigned keep their C1 codes, as
// the system's own conversion gives them. From 0xA0 on it is Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One line as the reader hands it out. `cut` marks a line that runs into the end of what
// was read while the file goes on: its true end is unknown.
struct Line
{
    QByteArray text;
    bool cut = false;
};

// Hands out the lines of the data one at a time, by the reading rules in the header.
class LineReader
{
public:
    LineReader(const QByteArray &data, bool cutShort)
        : m_data(data)
        , m_cutShort(cutShort)
    {
        const qsizetype end = m_data.indexOf(kEndOfData);
        if (end >= 0) {
            m_data.truncate(end);
            m_cutShort = false;
        }
    }

    Line next()
    {
        if (m_pos >= m_data.size())
            return {QByteArray(), m_cutShort};
        qsizetype end = m_data.indexOf('\r', m_pos);
        const bool unterminated = end < 0;
        if (unterminated)
            end = m_data.size();
        Line line{m_data.mid(m_pos, end - m_pos), unterminated && m_cutShort};
        m_pos = end + 1;
        if (m_pos < m_data.size() && m_data.at(m_pos) == '\n')
            ++m_pos;
        return line;
    }

private:
    QByteArray m_data;
    bool m_cutShort;
    qsizetype m_pos = 0;
};

QString decodeText(const QByteArray &bytes)
{
    // A byte-order mark at the start of a line is part of the text the user typed.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QString old;
    old.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        old += byte >= 0x80 && byte <= 0x9F ? QChar(kWindows1252High[byte - 0x80]) : QChar(byte);
    }
    return old;
}

// Decimal with an optional sign, nothing around it, within the signed 32-bit range.
std::optional<qint32> parseInteger(const QByteArray &line)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < line.size() && (line.at(i) == '-' || line.at(i) == '+')) {
        negative = line.at(i) == '-';
        ++i;
    }
    if (i == line.size())
        return std::nullopt;
    qint64 magnitude = 0;
    const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min())
                                  : qint64(std::numeric_limits<qint32>::max());
    for (; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -magnitude : magnitude);
}

QString notAnInteger(const QByteArray &line)
{
    // The whole line decides its code page; the reader never hands over more than its limit.
    const QString quoted = decodeText(line).left(kQuotedLineLength);
    return QStringLiteral("'") + quoted + QStringLiteral("' is not a valid integer value.");
}

QString withFullStop(const QString &reason)
{
    return reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotRead(const QString &path, const QString &reason)
{
    return withFullStop(QStringLiteral("Cannot read %1: %2").arg(path, reason));
}

QString cannotSave(const QString &path, const QString &reason)
{
    return withFullStop(QStringLiteral("Cannot save %1: %2").arg(path, reason));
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

// Names what stands at `path` in place of a regular file; `target` is what stat() found
// through any link.
QString notRegular(const QString &path, const struct stat &target)
{
    const QString link = QFile::symLinkTarget(path);
    if (!link.isEmpty())
        return QStringLiteral("it is a link to %1, %2, not a regular file")
            .arg(link, QLatin1String(kindOf(target.st_mode)));
    return QStringLiteral("it is %1, not a regular file")
        .arg(QLatin1String(kindOf(target.st_mode)));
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

// The folder refuses a new file: the content goes into the file itself. The room for it is
// reserved first, so a full disk or a size limit is met before a single old byte changes.
QString saveInPlace(const QString &path, int fd, off_t oldSize, const QByteArray &content)
{
    const off_t newSize = off_t(content.size());
    if (::fallocate(fd, 0, 0, newSize) != 0) {
        const int err = errno;
        if (err != EOPNOTSUPP && err != ENOSYS) {
            // A partly made reservation may have grown the file; give back what it added.
            [[maybe_unused]] const int cut = ::ftruncate(fd, oldSize);
            return cannotSave(path, systemText(err));
        }
    }
    if (const int err = writeAll(fd, content, 0))
        return cannotSave(path, systemText(err));
    if (::ftruncate(fd, newSize) != 0)
        return cannotSave(path, systemText(errno));
    if (const int err = syncToDisk(fd))
        return cannotSave(path, systemText(err));
    return {};
}

// The new file that takes the old one's place. Written straight to its descriptor, so each
// failure is seen with its reason before the rename (a buffered write would only fail in a
// flush that commit() does not report).
QString saveThroughNewFile(const QString &path, QSaveFile &file, const struct stat *old,
                           const QByteArray &content)
{
    const int fd = file.handle();
    int err = writeAll(fd, content, 0);
    if (!err)
        err = syncToDisk(fd);
    if (err) {
        file.cancelWriting();
        return cannotSave(path, systemText(err));
    }
    // A save by another account (root, through sudo) must not take the file from its owner.
    // Where the owner cannot be kept, the group may still be.
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
            [[maybe_unused]] const int group = ::fchown(fd, uid_t(-1), old->st_gid);
        }
    }
    if (!file.commit())
        return cannotSave(path, file.errorString());
    return {};
}

} // namespace

void ApplyNoFileDefaults(MonitorConfig &config)
{
    config.Port_Number = 1;
    config.Timeout_Tone = false;
    config.Timeout_Delay_Index = 5;
}

namespace {

struct ParseResult
{
    QString error;
    // The lines needed ran past what was read: nothing from the data may be applied.
    bool tooLong = false;
};

ParseResult parseOptions(const QByteArray &data, bool cutShort, MonitorConfig &config)
{
    LineReader reader(data, cutShort);
    ParseResult result;

    const auto readInteger = [&](auto assign) {
        const Line line = reader.next();
        if (line.cut && line.text.size() <= kLongestInteger) {
            result.tooLong = true;
            return false;
        }
        const std::optional<qint32> value = line.cut ? std::nullopt : parseInteger(line.text);
        if (value)
            assign(*value);
        else
            result.error = notAnInteger(line.text);
        return value.has_value();
    };
    const auto readText = [&](QByteArray &text) {
        Line line = reader.next();
        result.tooLong = line.cut;
        text = std::move(line.text);
        return !line.cut;
    };

    if (!readInteger([&](qint32 v) { config.Window_Left = v; }))
        return result;
    if (!readInteger([&](qint32 v) { config.Window_Top = v; }))
        return result;
    if (!readInteger([&](qint32 v) { config.Port_Number = v; }))
        return result;
    QByteArray text;
    if (!readText(text))
        return result;
    config.Banner_Text = decodeText(text);
    if (!readText(text))
        return result;
    config.Sequence_Tones = text == "True";
    if (!readText(text))
        return result;
    config.Timeout_Tone = text == "True";
    readInteger([&](qint32 v) { config.Timeout_Delay_Index = v; });
    return result;
}

} // namespace

QString ParseOptionsText(const QByteArray &data, MonitorConfig &config)
{
    return parseOptions(data, false, config).error;
}

QByteArray FormatOptionsText(const MonitorConfig &config)
{
    const QByteArray lineEnd("\r\n");
    QByteArray banner = config.Banner_Text.toUtf8();
    banner.replace('\r', ' ');
    banner.replace(kEndOfData, ' ');
    QByteArray out;
    out += QByteArray::number(config.Window_Left.value_or(0)) + lineEnd;
    out += QByteArray::number(config.Window_Top.value_or(0)) + lineEnd;
    out += QByteArray::number(config.Port_Number) + lineEnd;
    out += banner + lineEnd;
    out += QByteArray(config.Sequence_Tones ? "True" : "False") + lineEnd;
    out += QByteArray(config.Timeout_Tone ? "True" : "False") + lineEnd;
    out += QByteArray::number(config.Timeout_Delay_Index) + lineEnd;
    return out;
}

QString Read_Options_File(const QString &path, MonitorConfig &config)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a pipe waits for a writer, and a device may
    // answer an open by doing something.
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return cannotRead(path, systemText(errno));
    if (!S_ISREG(info.st_mode))
        return cannotRead(path, notRegular(path, info));
    const Descriptor fd(openNoWait(name, O_RDONLY));
    if (fd.get() < 0)
        return cannotRead(path, systemText(errno));
    if (::fstat(fd.get(), &info) != 0)
        return cannotRead(path, systemText(errno));
    if (!S_ISREG(info.st_mode))
        return cannotRead(path, notRegular(path, info));

    // Read until the seventh line end or a Ctrl+Z is in, looking at each byte once.
    QByteArray data;
    int lineEnds = 0;
    bool complete = false;
    while (!complete) {
        const qsizetype room = std::min(kReadChunk, kOptionsReadLimit - data.size());
        // One byte past the limit tells a file that ends there from one that goes on.
        const qsizetype want = room > 0 ? room : 1;
        const qsizetype start = data.size();
        data.resize(start + want);
        ssize_t n;
        do {
            n = ::read(fd.get(), data.data() + start, std::size_t(want));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return cannotRead(path, systemText(errno));
        data.truncate(start + n);
        if (n == 0) {
            complete = true;
            break;
        }
        if (room == 0) {
            data.truncate(start);
            break;
        }
        for (qsizetype i = start; i < data.size(); ++i) {
            const char c = data.at(i);
            if (c == kEndOfData || (c == '\r' && ++lineEnds == kLineCount)) {
                data.truncate(i + 1);
                complete = true;
                break;
            }
        }
    }

    MonitorConfig read = config;
    const ParseResult result = parseOptions(data, !complete, read);
    if (result.tooLong)
        return cannotRead(path, QStringLiteral("its seven lines run past %1 MiB, far more than any "
                                               "options file holds")
                                    .arg(kOptionsReadLimit / (1024 * 1024)));
    config = read;
    return result.error;
}

QString Write_Options_File(const QString &path, const MonitorConfig &config)
{
    const QByteArray content = FormatOptionsText(config);
    const QByteArray name = QFile::encodeName(path);

    struct stat old;
    bool exists = ::stat(name.constData(), &old) == 0;
    if (!exists) {
        const int err = errno;
        struct stat link;
        if (err == ENOENT && ::lstat(name.constData(), &link) == 0)
            return cannotSave(path, QStringLiteral("it is a link to %1, which does not exist")
                                        .arg(QFile::symLinkTarget(path)));
        if (err != ENOENT)
            return cannotSave(path, systemText(err));
    } else if (!S_ISREG(old.st_mode)) {
        return cannotSave(path, notRegular(path, old));
    }

    // A file that may not be written is not replaced either, whatever the folder allows.
    const Descriptor fd(exists ? openNoWait(name, O_WRONLY) : -1);
    if (exists) {
        if (fd.get() < 0)
            return cannotSave(path, systemText(errno));
        if (::fstat(fd.get(), &old) != 0)
            return cannotSave(path, systemText(errno));
        if (!S_ISREG(old.st_mode))
            return cannotSave(path, notRegular(path, old));
    }

    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return saveThroughNewFile(path, file, exists ? &old : nullptr, content);
    if (exists)
        return saveInPlace(path, fd.get(), old.st_size, content);
    return cannotSave(path, file.errorString());
}
