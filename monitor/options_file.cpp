// SPDX-License-Identifier: GPL-3.0-or-later
#include "options_file.h"

#include "safe_file.h"

#include <QStringDecoder>

#include <array>
#include <limits>

namespace {

constexpr char kEndOfData = 26; // Ctrl+Z
constexpr int kLineCount = 7;
// "-2147483648": an integer line longer than this can hold no 32-bit value.
constexpr qsizetype kLongestInteger = 11;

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

QString cannotRead(const QString &path, const QString &reason)
{
    return withFullStop(QStringLiteral("Cannot read %1: %2").arg(path, reason));
}

QString cannotSave(const QString &path, const QString &reason)
{
    return withFullStop(QStringLiteral("Cannot save %1: %2").arg(path, reason));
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
    // Read until the seventh line end or a Ctrl+Z is in, looking at each byte once.
    int lineEnds = 0;
    const auto endOfOptions = [&lineEnds](QByteArrayView piece) -> qsizetype {
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const char c = piece.at(i);
            if (c == kEndOfData || (c == '\r' && ++lineEnds == kLineCount))
                return i + 1;
        }
        return -1;
    };
    QByteArray data;
    const FileFault fault = ReadRegularFile(path, kOptionsReadLimit, data, endOfOptions);
    const bool complete = !fault;
    if (fault && fault.kind != FileFault::Kind::TooLarge)
        return cannotRead(path, fault.describe());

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
    const FileFault fault =
        ReplaceRegularFile(path, FormatOptionsText(config), InPlace::WhenFolderRefuses);
    return fault ? cannotSave(path, fault.describe()) : QString();
}
