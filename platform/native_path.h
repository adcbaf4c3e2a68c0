// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names as the system has them: bytes, which need not be UTF-8.
//
// A name from the command line becomes text through PathFromNative: its UTF-8 is decoded as
// usual, and each byte that is not UTF-8 is kept as one of U+DC80..U+DCFF, code points no
// UTF-8 text holds, so NativePath gives the very bytes back for the system's calls. Qt's own
// file classes would turn such a byte into U+FFFD and name another file: a path that holds
// one (PathIsText false) goes to the system only through NativePath.

#include <QByteArray>
#include <QString>

QString PathFromNative(const QByteArray &name);
QByteArray NativePath(const QString &path);
// True when `path` keeps no byte that is not UTF-8.
bool PathIsText(const QString &path);
