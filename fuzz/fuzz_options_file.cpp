// SPDX-License-Identifier: GPL-3.0-or-later
// Read_Options_File takes whatever stands in Dulcavel.cfg: hand-edited, cut short, from an
// older system. The promises: the file means what a plain reading of its seven lines says
// (a reference reader below, written apart from the monitor's); the file reads as its bytes
// parse; a refusal names the line as an integer error; whatever was read is written back
// as seven CR LF lines and read back unchanged; and what the writer writes for any options,
// the reader gives back.
// Real files in a temporary folder: the reader and the writer are exercised as the monitor
// calls them.

#include "contract.h"
#include "options_file.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// In memory where the system offers it: the writer syncs every save to disk, which would
// otherwise make each run wait on the disk.
QTemporaryDir &folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/zentrova-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/zentrova-fuzz-XXXXXX"));
    return dir;
}

// The reference reader: the rules of the file, one at a time, in the plainest code.
struct Reading
{
    MonitorConfig config;
    bool refused = false;
    std::string refusedLine;
};

// Decimal digits with at most one sign in front, nothing else, within 32 bits.
std::optional<qint32> referenceInteger(const std::string &line)
{
    std::string digits = line;
    const bool plus = !digits.empty() && digits[0] == '+';
    if (plus)
        digits.erase(0, 1);
    if (digits.empty() || !((digits[0] >= '0' && digits[0] <= '9') || (!plus && digits[0] == '-')))
        return std::nullopt;
    long long value = 0;
    const char *end = digits.data() + digits.size();
    const auto [stop, fault] = std::from_chars(digits.data(), end, value);
    if (fault != std::errc() || stop != end || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return qint32(value);
}

// The characters of `text` when it is well-formed UTF-8, else nothing.
std::optional<QString> fromUtf8(const std::string &text)
{
    QString out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > text.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        if (code < 0x10000) {
            out += QChar(char16_t(code));
        } else {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        }
        i += length;
    }
    return out;
}

// UTF-8 as it stands, a byte-order mark included; anything else is Windows-1252, one byte a
// character.
QString referenceText(const std::string &bytes)
{
    if (const std::optional<QString> text = fromUtf8(bytes))
        return *text;
    static const QString high =
        QString::fromUtf8("€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ"
                          "\u009DžŸ");
    QString text;
    for (const char c : bytes) {
        const int byte = static_cast<unsigned char>(c);
        text += byte >= 0x80 && byte < 0xA0 ? high.at(byte - 0x80) : QChar(byte);
    }
    return text;
}

Reading referenceRead(const QByteArray &file)
{
    std::string data(file.constData(), std::size_t(file.size()));
    data = data.substr(0, data.find('\x1a')); // Ctrl+Z ends the data
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (lines.size() < 7) {
        if (at >= data.size()) {
            lines.emplace_back(); // past the end: empty
            continue;
        }
        const std::size_t cr = data.find('\r', at);
        const std::size_t end = cr == std::string::npos ? data.size() : cr;
        lines.push_back(data.substr(at, end - at));
        at = end + 1;
        if (at < data.size() && data[at] == '\n')
            ++at; // the LF after a CR is part of the line end
    }

    Reading reading;
    qint32 *integers[] = {nullptr, nullptr, &reading.config.Port_Number,        nullptr,
                          nullptr, nullptr, &reading.config.Timeout_Delay_Index};
    for (std::size_t n = 0; n < 7; ++n) {
        const std::string &line = lines[n];
        if (n == 0 || n == 1 || n == 2 || n == 6) {
            const std::optional<qint32> value = referenceInteger(line);
            if (!value) {
                reading.refused = true;
                reading.refusedLine = line;
                return reading;
            }
            if (n == 0)
                reading.config.Window_Left = *value;
            else if (n == 1)
                reading.config.Window_Top = *value;
            else
                *integers[n] = *value;
        } else if (n == 3) {
            reading.config.Banner_Text = referenceText(line);
        } else {
            (n == 4 ? reading.config.Sequence_Tones : reading.config.Timeout_Tone) = line == "True";
        }
    }
    return reading;
}

// Options that come from the user rather than the file: any numbers, any banner text.
MonitorConfig optionsFrom(const QByteArray &input)
{
    QByteArray bytes = input;
    bytes.append(QByteArray(14, '\0'));
    qint32 numbers[3];
    std::memcpy(numbers, bytes.constData(), sizeof numbers);
    MonitorConfig config;
    config.Window_Left = numbers[0];
    config.Window_Top = numbers[1];
    config.Port_Number = numbers[2];
    config.Sequence_Tones = (bytes.at(12) & 1) != 0;
    config.Timeout_Tone = (bytes.at(12) & 2) != 0;
    config.Timeout_Delay_Index = qint32(static_cast<signed char>(bytes.at(13)));
    config.Banner_Text = QString::fromUtf8(input.mid(14));
    return config;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString cfg = QDir(folder().path()).filePath(QStringLiteral("Dulcavel.cfg"));
    const QString copy = QDir(folder().path()).filePath(QStringLiteral("copy.cfg"));
    CONTRACT(writeFile(cfg, input), input);

    // The file means what the reference reading says, field for field.
    MonitorConfig fromFile;
    const QString fileError = Read_Options_File(cfg, fromFile);
    const Reading reference = referenceRead(input);
    CONTRACT(fromFile == reference.config, input);
    CONTRACT(fileError.isEmpty() == !reference.refused, input);
    if (reference.refused) {
        const QString quoted = referenceText(reference.refusedLine).left(60);
        CONTRACT(fileError == "'" + quoted + "' is not a valid integer value.", input);
    }

    // The file reads as its bytes parse, field for field and word for word.
    MonitorConfig fromBytes;
    const QString parseError = ParseOptionsText(input, fromBytes);
    CONTRACT(fileError == parseError, input);
    CONTRACT(fromFile == fromBytes, input);

    if (!fileError.isEmpty()) {
        CONTRACT(fileError.startsWith(QLatin1Char('\'')), input);
        CONTRACT(fileError.endsWith(QLatin1String("' is not a valid integer value.")), input);
        // A refusal leaves the fields from its line on as they were.
        CONTRACT(fromFile.Timeout_Delay_Index == MonitorConfig{}.Timeout_Delay_Index, input);
    } else {
        CONTRACT(fromFile.Window_Left && fromFile.Window_Top, input);
        // Read, saved, read again: the same options, in exactly seven CR LF lines.
        CONTRACT(Write_Options_File(copy, fromFile).isEmpty(), input);
        const QByteArray saved = readFile(copy);
        CONTRACT(saved == FormatOptionsText(fromFile), input);
        CONTRACT(saved.count("\r\n") == 7 && saved.endsWith("\r\n"), input);
        MonitorConfig reread;
        CONTRACT(Read_Options_File(copy, reread).isEmpty(), input);
        CONTRACT(reread == fromFile, input);
    }

    // Whatever the user set, the writer writes and the reader gives back. A CR or Ctrl+Z in
    // the banner would end the line or the data, so the writer puts a blank in their place.
    const MonitorConfig options = optionsFrom(input);
    CONTRACT(Write_Options_File(copy, options).isEmpty(), input);
    MonitorConfig back;
    const QString backError = Read_Options_File(copy, back);
    CONTRACT(backError.isEmpty(), input);
    MonitorConfig expected = options;
    expected.Banner_Text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    expected.Banner_Text.replace(QChar(26), QLatin1Char(' '));
    CONTRACT(back == expected, input);
    return 0;
}
