// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session bus, reached without ever holding up the program: a desktop whose bus stalls
// (its socket takes the connection and never answers) must cost the monitor's poll and the
// setup tool's window nothing, and a request to end must still end the program.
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

#include <functional>
#include <memory>

// The session bus's address as the desktop announced it (the environment, else the runtime
// folder's socket), also once closeToQt has closed it to Qt; empty: there is none, and
// nothing is launched.
QString SessionBusAddress();

enum class BusGreeting
{
    Answered, // it answered Hello: alive
    Refused,  // no socket, refused, or hung up
    NotOurs,  // an address we do not greet ourselves (no unix socket): Qt tries it as ever
};
// The bus's handshake up to its answer to Hello, waiting as long as that takes: for a
// thread of its own. holding: told the socket while it waits (so another thread can shut it
// down), then -1.
BusGreeting GreetBus(const QString &address, const std::function<void(int)> &holding = {});

// QDBusConnection::connectToBus, counted: Qt makes every connection on one thread of its
// own, which a bus that stalls past the greeting holds for good, and with it Qt's end.
QDBusConnection ConnectToBusCounted(const QString &address, const QString &name);
// A counted connection is under way: the process must end without Qt's end.
bool BusConnectUnderWay();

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
    // A connection to the bus (this one's or another's) is under way and may never return.
    bool stuck() const;

    // The address greeted and connected to.
    QString address() const;

signals:
    void connected(const QDBusConnection &bus);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
