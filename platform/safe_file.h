// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and replacing the small files the programs keep, so that an odd path, a crash or
// a full disk never costs the user a file.
//
// Responsibilities:
//  - read and replace only regular files (or links to one): a folder, a device, a pipe,
//    a socket or a link to nothing at the path is refused with a reason, never opened for
//    reading (a pipe would hold the program up) nor replaced;
//  - stop reading at a size limit, so a huge file cannot take the program's memory;
//  - replace through a new file in the same folder that is flushed to the disk before it
//    takes the old one's name, and flush the folder after, so a crash or a power cut leaves
//    the old file or the new one, whole;
//  - give the system's reason for every failure, as the sentence the caller shows.

#include <QByteArray>
#include <QString>

// Reads the file at `path` into `data`. Returns an empty text on success, else the reason
// ("No such file or directory", "is a folder, not a file", "is larger than 64 KiB").
QString ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &data);

// Empty when ReplaceRegularFile(path, ...) can be tried: at the path stands nothing or a
// regular file (or a link to one), in a folder that exists and may be written; else the
// reason it would fail. For a caller that must know before it starts something long.
QString ReplaceableReason(const QString &path);

// Puts `data` at `path` in place of what was there (nothing or a regular file, whose
// permissions the new one keeps). Returns an empty text on success, else the reason; the old
// file is then as it was and no new file is left behind.
QString ReplaceRegularFile(const QString &path, const QByteArray &data);
