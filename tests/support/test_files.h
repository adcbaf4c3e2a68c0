#pragma once
// Whole-file reads and writes for tests that set up or inspect real files.

#include <QByteArray>
#include <QFile>
#include <QString>

// True when the file was made (or emptied) and now holds exactly `bytes`.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the file holds; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
