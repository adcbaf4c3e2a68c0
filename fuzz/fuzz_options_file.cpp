// Read_Options_File takes whatever stands in Dulcavel.cfg: hand-edited, cut short, from an
// older system. The promises: the file reads as its bytes parse; a refusal names the line
// as an integer error; whatever was read is written back as seven CR LF lines and read back
// unchanged; and what the writer writes for any options, the reader gives back.
// Real files in a temporary folder: the reader and the writer are exercised as the monitor
// calls them.

#include "contract.h"
#include "options_file.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

    // The file reads as its bytes parse, field for field and word for word.
    MonitorConfig fromFile;
    const QString fileError = Read_Options_File(cfg, fromFile);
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
