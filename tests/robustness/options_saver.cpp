// SPDX-License-Identifier: GPL-3.0-or-later
// options_saver PATH: saves the old and the new options to PATH in turn, for ever, through
// the monitor's own writer. It says "saving" once the first save is under way, so the test
// knows any kill from then on lands among saves. Exits only when killed, or with 1 when a
// save fails.

#include "options_file.h"
#include "saved_options.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: options_saver PATH\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const MonitorConfig options[2] = {NewOptions(), OldOptions()};
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (unsigned turn = 0;; ++turn) {
        const QString error = Write_Options_File(path, options[turn % 2]);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "options_saver: %s\n", qPrintable(error));
            return 1;
        }
    }
}
