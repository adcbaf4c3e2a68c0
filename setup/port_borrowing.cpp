// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_borrowing.h"

#include "port_lend.h"
#include "serial_line.h"

#include <QEventLoop>

#include <cerrno>

// Opens a port directly or, if it is busy, after borrowing it; the waiting form wraps the callback
// form in a local event loop.
void OpenBorrowing(SerialLine &line, PortBorrower &borrower, std::function<void(bool)> done)
{
    if (line.OpenQuietly() || line.LastErrno() != EBUSY) {
        done(line.Opened());
        return;
    }
    borrower.borrow(line.DevicePath(), [&line, done = std::move(done)](bool lent) {
        done(lent && line.OpenQuietly());
    });
}

bool OpenBorrowingAndWait(SerialLine &line, PortBorrower &borrower)
{
    QEventLoop loop;
    bool opened = false;
    bool answered = false;
    OpenBorrowing(line, borrower, [&](bool result) {
        opened = result;
        answered = true;
        loop.quit();
    });
    // A result that came at once has already called quit(), which a loop started afterwards would
    // not notice.
    if (!answered)
        loop.exec();
    return opened;
}
