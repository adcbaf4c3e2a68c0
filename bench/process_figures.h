// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a benchmark reads of a live process it started: CPU time and peak memory, from /proc.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// utime + stime of a live process, in seconds; 0 when it cannot be read.
inline double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may hold blanks: count fields after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The process's peak resident memory so far, in MiB; 0 when it cannot be read.
inline double peakMiBOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}
