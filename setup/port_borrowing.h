// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening the setup tool's port while the monitor holds it: a port refused as busy (EBUSY)
// is asked of the monitor that holds the same device on the session bus, which closes it
// for the length of the transfer. No bus, no such monitor, or no answer within the
// borrower's bound leaves the port as it was, and the transfer meets the busy port as it
// always has. The caller gives the port back (PortBorrower::giveBack, or by destroying the
// borrower) once its transfer has closed the port.

#include <functional>

class PortBorrower;
class SerialLine;

// One quiet try at opening `line`, then, when it was busy, the borrow; `done(opened)` runs
// once on the caller's thread, at once when no borrow was tried.
void OpenBorrowing(SerialLine &line, PortBorrower &borrower, std::function<void(bool opened)> done);

// The same, waiting for the answer (an event loop runs meanwhile): for the command line.
bool OpenBorrowingAndWait(SerialLine &line, PortBorrower &borrower);
