// SPDX-License-Identifier: GPL-3.0-or-later
// A second program that opens a port, for checks that need another process or another user
// (run through setpriv). Usage: serial_open_probe FOLDER PORT
// Prints "opened" or "refused", then one "box: <title>|<text>" line per warning shown,
// and exits 0 when the port opened, 1 when it did not, 2 on bad usage.

#include "message_boxes.h"
#include "prompting_line.h"
#include "qccom32.h"

#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

class PrintingBoxes final : public MessageBoxes
{
public:
    QStringList shown;
    WarningAnswer warningAbortRetry(const QString &title, const QString &text) override
    {
        shown << title + QLatin1Char('|') + text;
        return WarningAnswer::Abort;
    }
    void stopWait(const QString &, const QString &) override {}
    bool stopNoWait(const QString &, const QString &) override { return true; }
    void information(const QString &, const QString &) override {}
    SaveFailedAnswer saveFailed(const QString &, const QString &) override
    {
        return SaveFailedAnswer::Stay;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 2;
    PrintingBoxes boxes;
    TQCCom32 component;
    PromptingLine port(component, &boxes);
    port.setPort(std::atoi(argv[2]));
    const bool opened = port.Open();
    QTextStream out(stdout);
    out << (opened ? "opened" : "refused") << '\n';
    for (const QString &box : boxes.shown)
        out << "box: " << box << '\n';
    out.flush();
    port.Close();
    return opened ? 0 : 1;
}
