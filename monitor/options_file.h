#pragma once
// The monitor's options and the seven-line file that keeps them between runs.
//
// The file holds one value a line, nothing else, each line followed by CR LF:
//   1 Window_Left   2 Window_Top   3 Port_Number      (decimal, signed 32-bit)
//   4 Banner_Text   (the whole line, blanks included)
//   5 Sequence_Tones   6 Timeout_Tone                 ("True" exactly means on)
//   7 Timeout_Delay_Index                             (decimal, -1 when no delay is chosen)
// Reading: a line ends at CR, and an LF right after it belongs to that end; an LF alone is
// part of the line. Ctrl+Z or the end of the file ends the data, and any line asked for
// after that is empty. Lines after the seventh are never read. Reading stops at the first
// integer line that does not hold one, keeping what was read before it.
// Text is 8-bit: written as UTF-8; a line that is not valid UTF-8 is read as Latin-1, so a
// file from an older 8-bit system still opens. What the writer writes, the reader gives back.

#include <QByteArray>
#include <QString>

#include <optional>

struct MonitorConfig
{
    // Unset until a file gives them: the window system then places the window.
    std::optional<qint32> Window_Left;
    std::optional<qint32> Window_Top;
    qint32 Port_Number = 1;
    QString Banner_Text = QStringLiteral("Default Banner Text");
    bool Sequence_Tones = false;
    bool Timeout_Tone = false;
    qint32 Timeout_Delay_Index = 0;

    friend bool operator==(const MonitorConfig &, const MonitorConfig &) = default;
};

inline constexpr char kOptionsFileName[] = "Dulcavel.cfg";

// What start-up uses when there is no file at all: COM1, timeout tone off, 3.0 minutes.
void ApplyNoFileDefaults(MonitorConfig &config);

// Reads the seven lines of `data` into `config` in order. Returns an empty text on success,
// else the error to show ("'abc' is not a valid integer value."); fields before the failing
// line keep what was read, that one and the later ones keep their old values.
QString ParseOptionsText(const QByteArray &data, MonitorConfig &config);
// The file content for `config`: seven lines, each ending in CR LF. A CR or Ctrl+Z in the
// banner would end it early and shift every later line, so each is written as a blank.
QByteArray FormatOptionsText(const MonitorConfig &config);

// Reads the file at `path` (which must exist) into `config`. Returns an empty text on
// success, else the text to show: the parse error, or the system's reason the file could
// not be read, with a full stop ("Permission denied.") and nothing applied.
QString Read_Options_File(const QString &path, MonitorConfig &config);
// Replaces the file at `path` with `config` through a new file that takes its place, so a
// crash mid-save leaves the old file or the new one. Returns an empty text on success, else
// the system's reason with a full stop; the old file is then left as it was.
QString Write_Options_File(const QString &path, const MonitorConfig &config);
