// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the monitor's poll benchmark: the least a Qt window can do to poll the
// box every 100 ms over the same serial component, with nothing else on screen but the
// last report.

#include "qccom32.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("waiting"));
    label.resize(311, 78);
    label.show();

    TQCCom32 com;
    com.setPort(1);
    if (com.Open())
        com.Purge();

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!com.Opened())
            return;
        if (com.InCount() == 11)
            label.setText(QString::fromLatin1(com.Receive().left(10)));
        else
            com.Purge();
        com.Send(QByteArrayLiteral("M\r\n"));
    });
    timer.start();
    return QApplication::exec();
}
