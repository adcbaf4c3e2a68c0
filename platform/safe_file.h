// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading, appending to and replacing the small files the programs keep, so that an odd
// path, a link planted by someone else, a crash or a full disk never costs the user a file.
//
// Responsibilities:
//  - read, append to and replace only regular files: a folder, a device, a pipe or a socket
//    at the path is refused with a reason and never opened (a pipe would hold the program
//    up, a device may act on an open: a serial line's DTR pulses);
//  - follow a link at the path only when the link belongs to the user running the program
//    or to root and leads to a regular file; another user's link (a shared, group-writable
//    station folder) is refused, and nothing is ever made through a link;
//  - stop reading at a size limit, so a huge file cannot take the program's memory;
//  - replace through a new file in the same folder that is written with every write
//    checked, flushed to the disk before it takes the old one's name, the folder flushed
//    after, so a crash or a power cut leaves the old file or the new one, whole; the new
//    file keeps the old one's permissions, and its owner and group on a save by root
//    (through sudo); a file root left in a folder the user may change (after one sudo run)
//    is the user's again after the user's next save;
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
        Message,      // `message` is the reason
        NotRegular,   // `mode` is what stands there (through any link), `linkTarget` the link
        DanglingLink, // `linkTarget` names what does not exist
        ForeignLink,  // a link of user `owner` (neither the user nor root) to `linkTarget`
        TooLarge,     // the file goes on past `limit` bytes
        NotInFolder,  // what should hold the file is no folder
        NotOwn,       // a secret's file belongs to another user
        OpenToOthers, // a secret's file may be read by others: `mode` holds its bits
    };
    Kind kind = Kind::None;
    int error = 0;
    QString message;
    unsigned mode = 0;
    QString linkTarget;
    unsigned owner = 0;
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
// other fault leaves `data` empty. Nothing at the path (a link to nothing included) is the
// system's ENOENT.
FileFault ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data,
                          const DataEnd &endOf = {});

// Reads a secret (a password) as ReadRegularFile reads any file, and only when the regular
// file it comes to is the user's own and neither its group nor others may read it. Anything
// else gives its fault and leaves `data` empty, so a secret that others could have read or
// planted is never used.
FileFault ReadPrivateFile(const QString &path, qint64 maxBytes, QByteArray &data);

enum class OpenFor
{
    Reading,
    // Writing at the end only; where nothing stands (and no link), a new file is made. A
    // file of root's that the user may not write, in a folder the user may change, is
    // first copied into a new file of the user's that takes its place.
    Appending,
};

// Opens the regular file at `path` under the rules above and gives its descriptor in `fd`
// (the caller closes it; -1 on a fault). For a caller that reads or writes as it goes.
FileFault OpenRegularFile(const QString &path, OpenFor purpose, int &fd);

// None when ReplaceRegularFile(path, ...) can be tried: at the path stands nothing or a
// regular file that may be replaced, in a folder that exists and may be written; else the
// reason it would fail. For a caller that must know before it starts something long.
FileFault ReplaceableReason(const QString &path);

enum class InPlace
{
    Never,
    // When the folder refuses a new file but the file itself may be written.
    WhenFolderRefuses,
};

// Puts `data` at `path` in place of what was there (nothing or a regular file). A file that
// may not be written is not replaced either, whatever its folder allows, unless it is
// root's and the user is not. On a fault the old file is as it was and no new file is left
// behind.
FileFault ReplaceRegularFile(const QString &path, const QByteArray &data,
                             InPlace inPlace = InPlace::Never);
