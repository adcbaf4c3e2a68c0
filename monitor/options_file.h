// SPDX-License-Identifier: GPL-3.0-or-later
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
// Text is 8-bit: written as UTF-8; a line that is not valid UTF-8 is read as Windows-1252,
// the code page older stations wrote it in. What the writer writes, the reader gives back,
// a leading byte-order mark included.
//
// Only a regular file (or the user's own link to one) is ever read or replaced: a folder, a
// pipe, a device, another user's link or a link to nothing at the path is left alone and
// named in the error.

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
// Far above any real options file; a file whose seven lines run past it is not one, and
// reading never takes more than this, whatever stands at the path.
inline constexpr qsizetype kOptionsReadLimit = 1024 * 1024;
// A bad line is quoted in its error box up to this many characters.
inline constexpr qsizetype kQuotedLineLength = 60;

// What start-up uses when there is no file at all: COM1, timeout tone off, 3.0 minutes.
void ApplyNoFileDefaults(MonitorConfig &config);

// Reads the seven lines of `data` into `config` in order. Returns an empty text on success,
// else the error to show ("'abc' is not a valid integer value."); fields before the failing
// line keep what was read, that one and the later ones keep their old values.
QString ParseOptionsText(const QByteArray &data, MonitorConfig &config);
// The file content for `config`: seven lines, each ending in CR LF. A CR or Ctrl+Z in the
// banner would end it early and shift every later line, so each is written as a blank.
QByteArray FormatOptionsText(const MonitorConfig &config);

// Reads the file at `path` (which must exist) into `config`, at most kOptionsReadLimit bytes
// and never past the seventh line end. Returns an empty text on success, else the text to
// show: the parse error, or why the file could not be read ("Cannot read /st/Dulcavel.cfg:
// Permission denied.") with nothing applied.
QString Read_Options_File(const QString &path, MonitorConfig &config);
// Saves `config` at `path`: through a new file that takes the old one's place, or, when the
// folder refuses a new file but the file itself may be written, into the file in place.
// Every write is checked before the new content counts, so a full disk or a size limit
// leaves the old file as it was. Returns an empty text on success, else why not ("Cannot
// save /st/Dulcavel.cfg: No space left on device.").
QString Write_Options_File(const QString &path, const MonitorConfig &config);
