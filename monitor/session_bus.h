// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session bus, reached without ever holding up the monitor: a desktop whose bus stalls
// (its socket takes the connection and never answers) must cost the poll nothing, and a
// request to end must still end the program.
//
// Responsibilities:
//  - on a thread of our own, greet the bus at once (the first step of its own handshake,
//    so a bus that never answers is never handed to Qt), then connect through Qt, and tell
//    whether that is done, refused, or not yet;
//  - a bus not reached in the moment the start can spare is closed to Qt's own users of it
//    (the accessibility bridge, a desktop theme) for this run, since they would wait on it
//    for ever on the window thread;
//  - once connected, later too, hand the connection to the owner's thread (connected);
//  - never wait for the thread: one still greeting is let go at the end, and stuck() tells
//    that Qt's connection is under way, so the process must end without waiting for it.
// Made before the QApplication, so its verdict comes before anything of Qt's asks the bus.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class SessionBus : public QObject
{
    Q_OBJECT
public:
    // address: a bus address ("unix:path=/run/user/1000/bus"); empty: the session bus, as
    // the environment gives it. Greeting starts at once.
    explicit SessionBus(const QString &address = QString(), QObject *parent = nullptr);
    // Returns at once, whatever the thread is doing.
    ~SessionBus() override;

    // True once the connection is made or refused; false when it is still under way after
    // timeoutMs.
    bool waitUntilSettled(int timeoutMs);
    // Keeps Qt's own users of the session bus off it for this run: they fail at once.
    static void closeToQt();
    // Hands the connection over, once there is one: connected() on this object's thread.
    void connectWhenAnswered();
    // Qt's connection to the bus is under way and may never return.
    bool stuck() const;

    // The address greeted and connected to.
    QString address() const;

signals:
    void connected(const QDBusConnection &bus);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
