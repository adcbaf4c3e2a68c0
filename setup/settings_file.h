// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings files: the box's settings kept as a small UTF-8 text that a person can read and
// a program can check, so a box can be copied, restored and compared.
//
//   Zentrova TR Sequencer settings, version 1
//   # Lines starting with "#" and blank lines are for people.
//   Image = 00080808080808080808082001000705
//   Checksum = 5F
//   OUT-1 Rx = N.O.
//   ...
//   TX delay OUT-1 to OUT-2 = 100 ms
//   ...
//   Timeout delay = 3 mins
//
// The first line names the format and its version. The image (the 32 hexadecimal digits the
// box exchanges, either case) and its checksum (the write command's: the character codes of
// the image in upper case, summed modulo 256) are the record that counts; every other line
// is the window's readable line for one setting (see setting_texts.h), written for people
// and checked on reading: one that says other than the image is an error, and so is a
// second line for one setting. Names and values are read without regard to case or to
// blanks around "=", and a readable line may be left out. A file written by hand may leave
// out the image and the checksum both: its readable lines are then the settings, every one
// given, and must be what the window would show. A line ends at LF; a CR before it is
// dropped.
//
// The image is read by the rules of the box's answer, and only one the window can show
// whole is taken: every delay and the timeout within their lists, and nothing the window
// would write otherwise (no receive-state bit for an OFF output, no unused bit, one
// outputs-in-use code). The timeout delay is always taken, also with the timeout tone off.
// The text forms are pure; the two file functions at the end read and replace real files.

#include "settings_image.h"

#include <QByteArray>
#include <QString>

#include <optional>

inline constexpr char kSettingsFileSuffix[] = "zts";
inline constexpr char kSettingsFileMimeType[] = "application/x-zentrova-settings";
inline constexpr int kSettingsFileVersion = 1;
// Far more than any settings file needs; a larger file is refused unread.
inline constexpr qint64 kSettingsFileMaxBytes = 64 * 1024;

struct SettingsFileResult
{
    // Set when the text passed every check.
    std::optional<SequencerSettings> settings;
    // Otherwise: the line the fault is on (1 = first; 0 = the file as a whole, e.g. a
    // missing image) and what is wrong, as a sentence.
    int line = 0;
    QString error;

    // "<file>, line <n>: <error>" (without the line part for line 0).
    QString message(const QString &fileName) const;
};

// The file's text for `settings`: the image EncodeSettingsImage gives, its checksum, and
// the readable lines of the settings that image stands for.
QByteArray FormatSettingsFile(const SequencerSettings &settings);

// Checks and reads a file's text. The settings always carry a TimeoutDelay.
SettingsFileResult ParseSettingsFile(const QByteArray &text);

// The settings a read of the window would give after loading `image` (see above); nullopt
// with `why` set when it is not such an image.
std::optional<SequencerSettings> SettingsFromFileImage(const QByteArray &image,
                                                       QString *why = nullptr);

// Reads and checks the file at `path`; on failure, message(path) says what is wrong where.
SettingsFileResult ReadSettingsFile(const QString &path);
// Replaces (or makes) the file at `path` without ever leaving half a file. Returns an empty
// text on success, else the message to show, naming the file; settings whose file the
// reader would refuse (an index no list holds) are not saved.
QString WriteSettingsFile(const QString &path, const SequencerSettings &settings);
