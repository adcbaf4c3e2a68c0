// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private PulseAudio server with a null sink, for the sound tests and the sound benchmark:
// a real sound device that plays into nothing and needs no card. It keeps its runtime files
// and cookie in the scratch folder, never in a real user's session, and answers on the
// native socket `socket` only. The caller chooses where its output goes and how to wait for
// it to be ready.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

inline void startPrivateSoundServer(QProcess &process, const QString &folder,
                                    const QString &socket)
{
    QDir().mkpath(folder + QStringLiteral("/home"));
    QDir().mkpath(folder + QStringLiteral("/runtime"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--load=module-null-sink sink_name=zsink"),
                   QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1")
                       .arg(socket)});
}
