#include "options_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

constexpr char kEndOfData = 26; // Ctrl+Z
constexpr int kLineCount = 7;

// Hands out the lines of the data one at a time, by the reading rules in the header.
class LineReader
{
public:
    explicit LineReader(const QByteArray &data)
        : m_data(data.left(data.indexOf(kEndOfData) < 0 ? data.size() : data.indexOf(kEndOfData)))
    {
    }

    QByteArray next()
    {
        if (m_pos >= m_data.size())
            return {};
        qsizetype end = m_data.indexOf('\r', m_pos);
        if (end < 0)
            end = m_data.size();
        const QByteArray line = m_data.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        if (m_pos < m_data.size() && m_data.at(m_pos) == '\n')
            ++m_pos;
        return line;
    }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
};

QString decodeText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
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
    return QStringLiteral("'") + decodeText(line) +
           QStringLiteral("' is not a valid integer value.");
}

QByteArray bannerLine(const QString &banner)
{
    QByteArray bytes = banner.toUtf8();
    bytes.replace('\r', ' ');
    bytes.replace(kEndOfData, ' ');
    return bytes;
}

QString withFullStop(const QString &reason)
{
    return reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
}

// The system's reason, as the user would see it from any other program. Qt words a folder
// standing where the file should be in its own way, so that one case is named here.
QString failureText(const QFileDevice &file, const QString &path)
{
    if (QFileInfo(path).isDir())
        return withFullStop(QString::fromLocal8Bit(std::strerror(EISDIR)));
    return withFullStop(file.errorString());
}

} // namespace

void ApplyNoFileDefaults(MonitorConfig &config)
{
    config.Port_Number = 1;
    config.Timeout_Tone = false;
    config.Timeout_Delay_Index = 5;
}

QString ParseOptionsText(const QByteArray &data, MonitorConfig &config)
{
    LineReader reader(data);
    QByteArray line;

    const auto readInteger = [&](auto assign) {
        line = reader.next();
        const std::optional<qint32> value = parseInteger(line);
        if (value)
            assign(*value);
        return value.has_value();
    };

    if (!readInteger([&](qint32 v) { config.Window_Left = v; }))
        return notAnInteger(line);
    if (!readInteger([&](qint32 v) { config.Window_Top = v; }))
        return notAnInteger(line);
    if (!readInteger([&](qint32 v) { config.Port_Number = v; }))
        return notAnInteger(line);
    config.Banner_Text = decodeText(reader.next());
    config.Sequence_Tones = reader.next() == "True";
    config.Timeout_Tone = reader.next() == "True";
    if (!readInteger([&](qint32 v) { config.Timeout_Delay_Index = v; }))
        return notAnInteger(line);
    return {};
}

QByteArray FormatOptionsText(const MonitorConfig &config)
{
    const QByteArray lineEnd("\r\n");
    QByteArray out;
    out += QByteArray::number(config.Window_Left.value_or(0)) + lineEnd;
    out += QByteArray::number(config.Window_Top.value_or(0)) + lineEnd;
    out += QByteArray::number(config.Port_Number) + lineEnd;
    out += bannerLine(config.Banner_Text) + lineEnd;
    out += QByteArray(config.Sequence_Tones ? "True" : "False") + lineEnd;
    out += QByteArray(config.Timeout_Tone ? "True" : "False") + lineEnd;
    out += QByteArray::number(config.Timeout_Delay_Index) + lineEnd;
    return out;
}

QString Read_Options_File(const QString &path, MonitorConfig &config)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failureText(file, path);

    // Only the first seven lines matter, however large the file: read until they are in.
    QByteArray data;
    for (;;) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return failureText(file, path);
            break;
        }
        data += chunk;
        if (data.contains(kEndOfData) || data.count('\r') > kLineCount)
            break;
    }
    file.close();

    return ParseOptionsText(data, config);
}

QString Write_Options_File(const QString &path, const MonitorConfig &config)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failureText(file, path);
    const QByteArray content = FormatOptionsText(config);
    if (file.write(content) != content.size()) {
        const QString reason = failureText(file, path);
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return failureText(file, path);
    return {};
}
