// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The environment for a program that must run without any display: none named, and the X11
// platform asked for, so a program that made a window's application object would abort.

#include <QProcessEnvironment>

inline QProcessEnvironment noDisplayEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}
