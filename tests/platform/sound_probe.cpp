// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny program that plays sounds through the real player and exits, so tests can watch
// what a whole process does: whether it writes to stderr and whether it exits promptly.
//   sound_probe <milliseconds to run> <name>...
// Each name is played in turn, a tenth of a second apart; the program then returns from
// main with the player still holding whatever it was doing.

#include "sound.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int runMs = args.isEmpty() ? 0 : args.takeFirst().toInt();
    int delay = 0;
    for (const QString &name : args) {
        QTimer::singleShot(delay, &app, [name] { systemSoundPlayer().play(name); });
        delay += 100;
    }
    QTimer::singleShot(std::max(runMs, delay), &app, &QCoreApplication::quit);
    return app.exec();
}
