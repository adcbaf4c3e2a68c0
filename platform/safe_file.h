// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and replacing the small files the programs keep, so that an odd path, a crash or
// a full disk never costs the user a file.
//
// Responsibilities:
//  - read and replace only regular files (or links to one): a folder, a device, a pipe,
//    a socket or a link to nothing at the path is refused with a reason, never opened for
//    reading (a pipe would hold the program up, a device may act on an open) nor replaced;
//  - stop reading at a size limit, so a huge file cannot take the program's memory;
//  - replace through a new file in the same folder that is written with every write
//    checked, flushed to the disk before it takes the old one's name, the folder flushed
//    after, so a crash or a power cut leaves the old file or the new one, whole; the new
//    file keeps the old one's permissions, and its owner and group on a save by another
//    account (root, through sudo);
//  - where the caller allows it, write into the file itself when its folder refuses a new
//    file, with the room reserved first so that a full disk changes no old byte;
//  - say why, for every failure, in the words either program shows.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Why a file could not be read or replaced; `kind` None means it could.
struct FileFault
{
    enum class Kind
    {
        None,
        System,       // `error` is the system's errno
        Message,      // `message` is the reason Qt gave
        NotRegular,   // `mode` is what stands there (through any link), `linkTarget` the link
        DanglingLink, // `linkTarget` names what does not exist
        TooLarge,     // the file goes on past `limit` bytes
        NotInFolder,  // what should hold the file is no folder
    };
    Kind kind = Kind::None;
    int error = 0;
    QString message;
    unsigned mode = 0;
    QString linkTarget;
    qint64 limit = 0;

    explicit operator bool() const { return kind != Kind::None; }

    // The reason as the clause after "Cannot save <path>: " ("it is a link to /dev/null,
    // a character device, not a regular file").
    QString describe() const;
    // The reason as the clause after "<path>: " ("is a device, not a file").
    QString brief() const;
};

// Says, for each piece read in turn, where the wanted data ends in it: the count of the
// piece's bytes to keep, or -1 to read on.
using DataEnd = std::function<qsizetype(QByteArrayView piece)>;

// Reads the file at `path` into `data`, until its end or the end `endOf` finds. A file that
// goes on past `maxBytes` gives TooLarge, with its first `maxBytes` bytes in `data`; any
// other fault leaves `data` empty.
FileFault ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data,
                          const DataEnd &endOf = {});

// None when ReplaceRegularFile(path, ...) can be tried: at the path stands nothing or a
// regular file (or a link to one) that may be written, in a folder that exists and may be
// written; else the reason it would fail. For a caller that must know before it starts
// something long.
FileFault ReplaceableReason(const QString &path);

enum class InPlace
{
    Never,
    // When the folder refuses a new file but the file itself may be written.
    WhenFolderRefuses,
};

// Puts `data` at `path` in place of what was there (nothing or a regular file). A file that
// may not be written is not replaced either, whatever its folder allows. On a fault the old
// file is as it was and no new file is left behind.
FileFault ReplaceRegularFile(const QString &path, const QByteArray &data,
                             InPlace inPlace = InPlace::Never);
