// SPDX-License-Identifier: GPL-3.0-or-later
// A setup tool in small, for checks that need the borrower in a process of its own (one
// that is killed while it holds the port). Usage: port_borrow_probe DEVICE
// Borrows the port of DEVICE from the monitor on the session bus, prints "lent" and keeps
// it until killed; prints "refused: <why>" and exits 1 when it gets none.

#include "port_lend.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    PortBorrower borrower;
    if (!borrower.borrowAndWait(QString::fromLocal8Bit(argv[1]))) {
        std::printf("refused: %s\n", borrower.failure().toLocal8Bit().constData());
        return 1;
    }
    std::printf("lent\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
