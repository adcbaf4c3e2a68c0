// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// WindowRaiser: the running monitor window of a station, reachable on the session bus, so
// that a second start of the window program for the same station brings the first one to
// the front instead of showing its refusal in a box.
//
// Responsibilities:
//  - a name of its own for each station on the bus (StationBusName), held by the window
//    program while it runs, with one call, Raise, that brings the window to the front;
//  - raiseRunning(): asks the holder of the station's name to raise its window; true only
//    when it answered. A bus that is missing or slow costs at most a second, once, at the
//    start of a program that is about to end anyway.

#include "station.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// "org.zentrova.Dulcavel.Station_1a2b3c4d5e6f7a8b": from the station folder's path.
QString StationBusName(const Station &station);

class WindowRaiser : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zentrova.Dulcavel.Window")
public:
    // raise: brings the window to the front. Takes the station's name on `bus`.
    WindowRaiser(const QDBusConnection &bus, const Station &station, std::function<void()> raise,
                 QObject *parent = nullptr);
    ~WindowRaiser() override;

    static bool raiseRunning(const QDBusConnection &bus, const Station &station);

public slots:
    Q_SCRIPTABLE void Raise();

private:
    QDBusConnection m_bus;
    QString m_name;
    std::function<void()> m_raise;
    bool m_registered = false;
};
