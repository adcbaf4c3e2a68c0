// SPDX-License-Identifier: GPL-3.0-or-later
// What reading the monitor's options file costs when the file at its path is far from one:
// seven good lines and then 100 MB without a line end, one 50 MB line, a 2 MiB banner.
// Prints the time of each read (best of five) and the peak memory of the whole run.
//   options_read_bench

#include "options_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

bool writeCase(const QString &path, const QByteArray &head, qsizetype fill, char byte)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    const QByteArray block(1024 * 1024, byte);
    for (qsizetype left = fill; left > 0; left -= block.size()) {
        const QByteArray piece = block.left(std::min(left, block.size()));
        if (file.write(piece) != piece.size())
            return false;
    }
    return true;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QString::fromLatin1(kOptionsFileName));
    struct Case
    {
        const char *name;
        QByteArray head;
        qsizetype fill;
        char byte;
    };
    const Case cases[] = {
        {"7 lines + 100 MB without CR", "1\r\n2\r\n3\r\nB\r\nTrue\r\nFalse\r\n4\r\n",
         100 * 1024 * 1024, 'z'},
        {"one 50 MB line", "", 50 * 1024 * 1024, '7'},
        {"2 MiB banner", "1\r\n2\r\n3\r\n", 2 * 1024 * 1024, 'b'},
    };
    std::printf("%-30s %10s  %s\n", "file", "read ms", "result");
    for (const Case &c : cases) {
        if (!writeCase(path, c.head, c.fill, c.byte))
            return 1;
        double best = 1e9;
        QString result;
        for (int run = 0; run < 5; ++run) {
            MonitorConfig config;
            QElapsedTimer timer;
            timer.start();
            result = Read_Options_File(path, config);
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("%-30s %10.2f  %s\n", c.name, best,
                    qPrintable(result.isEmpty() ? QStringLiteral("read") : result.left(70)));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the run: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
