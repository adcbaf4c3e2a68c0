// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EndSignals: SIGTERM, SIGHUP, SIGINT and SIGQUIT turned into a signal of the event loop, for
// every program that must end cleanly when asked from outside (a system shutdown or `kill`,
// a closed terminal, Ctrl+C, Ctrl+\): a core dump on Ctrl+\ would leave a serial line raw
// and its exclusive flag up.
//
// Responsibilities:
//  - while an object lives, the four signals only write their number into a socket pair,
//    which the event loop reads: the handler does nothing that is not safe in a handler;
//  - each one read is handed on as endRequested(signal, its name) on the object's thread;
//  - the handlers found when it was made are put back when it goes, and SIGXFSZ is
//    ignored while it lives (a file-size limit then fails a write with its reason instead
//    of killing the program). One object at a time.

#include <QObject>
#include <QString>

#include <csignal>
#include <memory>

class QSocketNotifier;

class EndSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

    // False when the socket pair could not be made: the signals keep their old handlers.
    bool isValid() const { return m_notifier != nullptr; }

    // "SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", else "signal <n>".
    static QString signalName(int sig);

signals:
    void endRequested(int sig, const QString &name);

private:
    void readOne();

    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[4] = {};
    struct sigaction m_previousFileSize = {};
};
